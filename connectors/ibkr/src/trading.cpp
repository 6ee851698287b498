#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

#include "drain.hpp"
#include "new_order.hpp"
#include "vornix/ibkr/handle.hpp"

namespace vornix::ibkr {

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

namespace {

bool is_cancelled_status(const std::string& status) {
  return status == "Cancelled" || status == "ApiCancelled";
}

}  // namespace

tws::Order new_order(const std::string& side, double quantity, const std::string& time_in_force,
                     std::string account) {
  tws::Order order;
  order.action = side == "BUY" ? "BUY" : "SELL";
  order.total_quantity = quantity;
  order.tif = (time_in_force == "GTC" || time_in_force == "IOC") ? time_in_force : "DAY";
  order.account = std::move(account);
  return order;
}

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
  tws::Order order = new_order(side, quantity, time_in_force, account_id());
  if (order_type == "MARKET") {
    order.order_type = "MKT";
  } else if (order_type == "LIMIT") {
    if (!limit_price) return core::fail(core::Error::config("Limit price required for LIMIT orders"));
    order.order_type = "LMT";
    order.lmt_price = limit_price;
  } else {
    return core::fail(core::Error::config("Unsupported order type: " + order_type));
  }

  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  return submit(**client, tws::stock_contract(symbol), order);
}

core::Result<std::string> IbkrHandle::place_stop_order(const std::string& symbol, const std::string& side,
                                                       double quantity, double stop_price,
                                                       std::optional<double> limit_price,
                                                       const std::string& time_in_force) {
  if (auto checked = core::check_order_values(quantity, limit_price); !checked) {
    return core::fail(std::move(checked.error()));
  }
  if (auto checked = core::check_stop_price(stop_price); !checked) return core::fail(std::move(checked.error()));
  tws::Order order = new_order(side, quantity, time_in_force, account_id());
  order.order_type = limit_price ? "STP LMT" : "STP";
  order.lmt_price = limit_price;
  order.aux_price = stop_price;

  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  return submit(**client, tws::stock_contract(symbol), order);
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

namespace {

// A cancel on its way: its answers still to be read.
struct SentCancel {
  std::string id;
  tws::Subscription<tws::CancelAnswer> answers;
};

// Checks the cancel and sends it; nothing is awaited yet.
core::Result<SentCancel> send_cancel(const IbkrHandle& handle, const std::string& account_id,
                                     const std::string& order_id_text) {
  const auto order_id = parse_order_id(order_id_text);
  if (!order_id) return core::fail(core::Error::config("Invalid order ID: " + order_id_text));
  std::string id = std::to_string(*order_id);

  // TWS cancels any order of the login, whichever account it belongs to.
  const auto known = handle.known_order(*order_id);
  const std::string owner = known ? known->account : account_id;
  if (const std::string current = handle.account_id(); !owner.empty() && owner != current) {
    return core::fail(core::Error::config("Order " + id + " belongs to account " + owner +
                                          ", not to the current account " + current));
  }

  auto client = handle.client();
  if (!client) return core::fail(std::move(client.error()));
  auto answer = (*client)->cancel_order(*order_id, handle.timings().cancel_confirm_limit);
  if (!answer) return core::fail(core::Error::config("Failed to cancel order: " + answer.error().message));
  return SentCancel{std::move(id), std::move(*answer)};
}

// Reads the cancel's answers to their end: they carry the order's statuses
// and TWS's notices about it, and end at a final status, at TWS's
// confirmation or refusal, or when the confirmation limit passes; waiting is
// bounded by that limit either way.
core::Result<std::string> settle_cancel(SentCancel& sent, std::chrono::milliseconds limit) {
  const std::string& id = sent.id;
  const std::string unconfirmed = "Cancel requested for order " + id + " (not yet confirmed)";
  std::optional<std::string> final_status;
  bool confirmed = false;
  const auto failed = detail::drain(sent.answers, limit, [&](tws::CancelAnswer item) {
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

}  // namespace

core::Result<std::string> IbkrHandle::cancel_order(const std::string& account_id,
                                                   const std::string& order_id_text) {
  auto sent = send_cancel(*this, account_id, order_id_text);
  if (!sent) return core::fail(std::move(sent.error()));
  return settle_cancel(*sent, timings_.cancel_confirm_limit);
}

std::vector<core::Result<std::string>> IbkrHandle::cancel_orders(const std::string& account_id,
                                                                 const std::vector<std::string>& order_ids) {
  std::vector<core::Result<SentCancel>> sent;
  sent.reserve(order_ids.size());
  for (const std::string& id : order_ids) sent.push_back(send_cancel(*this, account_id, id));
  // Each answer ends within the limit from its own sending, so reading them
  // one after the other waits about one limit in all.
  std::vector<core::Result<std::string>> results;
  results.reserve(sent.size());
  for (auto& cancel : sent) {
    if (!cancel) {
      results.push_back(core::fail(std::move(cancel.error())));
    } else {
      results.push_back(settle_cancel(*cancel, timings_.cancel_confirm_limit));
    }
  }
  return results;
}

}  // namespace vornix::ibkr
