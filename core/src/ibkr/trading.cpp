#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "drain.hpp"
#include "vornix/ibkr/handle.hpp"

namespace vornix::ibkr {

namespace {

// An optional sign and one or more decimal digits, within 32 bits; nothing else.
std::optional<std::int32_t> parse_order_id(std::string_view text) {
  const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
  const std::string_view digits = signed_text ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // from_chars takes a minus sign but no plus sign.
  const std::string_view number = text.front() == '+' ? digits : text;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

bool is_cancelled_status(const std::string& status) {
  return status == "Cancelled" || status == "ApiCancelled";
}

}  // namespace

core::Result<std::string> IbkrHandle::place_order(const std::string& symbol, const std::string& side,
                                                  double quantity, const std::string& order_type,
                                                  std::optional<double> limit_price,
                                                  const std::string& time_in_force,
                                                  std::optional<std::string>,
                                                  std::optional<std::string>) {
  // NaN would travel as an empty field and infinity as "Infinity".
  if (auto checked = core::check_order_values(quantity, limit_price); !checked) {
    return core::fail(std::move(checked.error()));
  }
  const tws::Contract contract = tws::stock_contract(symbol);
  tws::Order order;
  if (order_type == "MARKET") {
    order.order_type = "MKT";
  } else if (order_type == "LIMIT") {
    if (!limit_price) return core::fail(core::Error::config("Limit price required for LIMIT orders"));
    order.order_type = "LMT";
    order.lmt_price = limit_price;
  } else {
    return core::fail(core::Error::config("Unsupported order type: " + order_type));
  }
  order.action = side == "BUY" ? "BUY" : "SELL";
  order.total_quantity = quantity;
  order.tif = (time_in_force == "GTC" || time_in_force == "IOC") ? time_in_force : "DAY";
  order.account = account_id();

  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  return submit(**client, contract, order);
}

core::Result<std::string> IbkrHandle::submit(tws::Client& client, const tws::Contract& contract,
                                             const tws::Order& order) {
  // The client refuses an id that would meet its request ids, which sit at
  // the top of the 32-bit range.
  const auto taken = client.next_order_id();
  if (!taken) return core::fail(core::Error::config(taken.error().message + "; the order was not sent"));
  const int order_id = *taken;
  // Known before TWS can answer, so a reject that comes without TWS's
  // record of the order still finds what was sent.
  tws::OpenOrder sent_record;
  sent_record.order_id = order_id;
  sent_record.contract = contract;
  sent_record.order = order;
  sent_record.state.status = "PendingSubmit";
  remember_placed(std::move(sent_record));
  if (auto sent = client.place_order(order_id, contract, order); !sent) {
    forget_order(order_id);
    return core::fail(core::Error::config("Failed to place order: " + sent.error().message));
  }
  return "Order " + std::to_string(order_id) + " submitted";
}

core::Result<std::string> IbkrHandle::cancel_order(const std::string& account_id,
                                                   const std::string& order_id_text) {
  const auto order_id = parse_order_id(order_id_text);
  if (!order_id) return core::fail(core::Error::config("Invalid order ID: " + order_id_text));
  const std::string id = std::to_string(*order_id);

  // TWS cancels any order of the login, whichever account it belongs to.
  const auto known = known_order(*order_id);
  const std::string owner = known ? known->account : account_id;
  if (const std::string current = this->account_id(); !owner.empty() && owner != current) {
    return core::fail(core::Error::config("Order " + id + " belongs to account " + owner +
                                          ", not to the current account " + current));
  }

  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));

  const std::string unconfirmed = "Cancel requested for order " + id + " (not yet confirmed)";
  auto answer = (*client)->cancel_order(*order_id, timings_.cancel_confirm_limit);
  if (!answer) return core::fail(core::Error::config("Failed to cancel order: " + answer.error().message));

  // The answer carries the order's statuses and TWS's notices about it, and
  // ends at a final status, at TWS's confirmation or refusal, or when the
  // confirmation limit passes; waiting is bounded by that limit either way.
  std::optional<std::string> final_status;
  bool confirmed = false;
  const auto failed = detail::drain(*answer, timings_.cancel_confirm_limit, [&](tws::CancelAnswer item) {
    if (const auto* status = std::get_if<tws::OrderStatus>(&item)) {
      if (is_cancelled_status(status->status)) confirmed = true;
      else final_status = status->status;
    } else if (const auto* notice = std::get_if<tws::Notice>(&item)) {
      // TWS's confirmation, sent beside (sometimes instead of, before the
      // client sees it) the Cancelled status.
      if (tws::code_class(notice->code) == tws::CodeClass::CancelConfirmed) confirmed = true;
    }
    return !confirmed;
  });
  if (confirmed) return "Order " + id + " cancelled";
  if (failed) {
    if (failed->kind == tws::Error::Kind::Timeout) return unconfirmed;
    return core::fail(core::Error::config("Failed to cancel order: " + failed->message));
  }
  // Complete without a confirmation: the order reached another final state
  // (Filled, Inactive) before the cancel took effect.
  if (final_status == "Filled" || final_status == "Inactive") {
    return core::fail(core::Error::config("Failed to cancel order: order " + id + " is already " +
                                          *final_status));
  }
  return unconfirmed;
}

}  // namespace vornix::ibkr
