// Changing a working order: TWS's way is placeOrder again under the order's
// own id, with every field as before but the quantity and prices.

#include "new_order.hpp"
#include "vornix/ibkr/handle.hpp"

namespace vornix::ibkr {

core::Result<std::string> IbkrHandle::modify_order(const std::string& order_id_text,
                                                   const core::OrderChange& change) {
  const auto order_id = parse_order_id(order_id_text);
  if (!order_id) return core::fail(core::Error::config("Invalid order ID: " + order_id_text));
  const std::string id = std::to_string(*order_id);

  const auto known = known_order(*order_id);
  const tws::OpenOrder* base = nullptr;
  if (known) base = known->record ? &*known->record : known->placed ? &*known->placed : nullptr;
  if (base == nullptr) {
    return core::fail(core::Error::config("Modify of " + id + ": this session has no record of the order"));
  }
  const std::string current = account_id();
  if (!known->account.empty() && known->account != current) {
    return core::fail(core::Error::config("Order " + id + " belongs to account " + known->account +
                              ", not to the current account " + current));
  }
  if (base->contract.sec_type != "STK") {
    return core::fail(core::Error::config("Modify of " + id + ": only stock orders can be changed here"));
  }
  const std::string& type = base->order.order_type;
  const bool limit = type == "LMT" || type == "STP LMT";
  const bool stop = type == "STP" || type == "STP LMT";
  if (!limit && !stop && type != "MKT") {
    return core::fail(core::Error::config("Modify of " + id + ": a " + type + " order cannot be changed here"));
  }
  if (limit && !change.limit_price) {
    return core::fail(core::Error::config("Modify of " + id + " needs a limit price"));
  }
  if (stop && !change.stop_price) return core::fail(core::Error::config("Modify of " + id + " needs a stop price"));
  if (auto checked = core::check_order_values(change.quantity, limit ? change.limit_price : std::nullopt); !checked) {
    return core::fail(std::move(checked.error()));
  }
  if (stop) {
    if (auto checked = core::check_stop_price(*change.stop_price); !checked) {
      return core::fail(std::move(checked.error()));
    }
  }

  // A stock on SMART in USD, as every order of this connector: another
  // contract would be another order.
  const tws::Contract& contract = base->contract;
  if ((!contract.exchange.empty() && contract.exchange != "SMART") ||
      (!contract.currency.empty() && contract.currency != "USD")) {
    return core::fail(core::Error::config("Modify of " + id + ": only orders on SMART in USD can be changed here"));
  }

  // The order as TWS holds it (its group, parent, reference, hours and the
  // rest kept), with the new quantity and prices.
  tws::Order order = base->order;
  order.total_quantity = change.quantity;
  if (limit) order.lmt_price = change.limit_price;
  if (stop) order.aux_price = change.stop_price;
  if (order.account.empty()) order.account = current;

  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  // Expected before it is sent: TWS may answer before the send returns.
  modify_verdicts_.expect(*order_id, order);
  if (auto sent = (*client)->place_order(*order_id, tws::stock_contract(base->contract.symbol), order); !sent) {
    modify_verdicts_.forget(*order_id);
    return core::fail(core::Error::config("Modify of " + id + " not sent: " + sent.error().message));
  }
  const auto verdict = modify_verdicts_.wait(*order_id, timings_.cancel_confirm_limit);
  if (!verdict) return "Modify of " + id + " sent; TWS has not confirmed it yet";
  if (*verdict) return core::fail(core::Error::config(modify_refused(id, **verdict)));
  return "Order " + id + " modified";
}

}  // namespace vornix::ibkr
