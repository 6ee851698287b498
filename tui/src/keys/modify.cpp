/*
 * Changes a working order through the order form, by one modify request or by a cancel followed by
 * a new order. open_modify vets the selected order and fills the form; send_modify then queues a
 * broker call, which returns a closure that puts the answer on the form. For a replace that
 * closure also records the order, the new ticket and a deadline in app.under_way.replaces.
 * follow_replaces watches those records against app.session_orders and queues the new order only
 * once the old one is cancelled with no further fills.
 */
#include "keys/modify.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "app/selection.hpp"
#include "forms/order_entry_keys.hpp"
#include "keys/answers.hpp"
#include "keys/instrument_steps.hpp"
#include "keys/order_limits.hpp"
#include "session/book_quotes.hpp"
#include "session/broker_calls.hpp"

namespace vornix::tui {

namespace {

std::string price_field(const App& app, const std::string& symbol, std::optional<double> price) {
  if (!price) return "";
  return fmt::format("{:.{}f}", *price, price_decimals(app, symbol, *price));
}

// "Replace of 7001 stopped: {why}; nothing new was placed".
std::string replace_stopped(const std::string& key, const std::string& why) {
  return "Replace of " + key + " stopped: " + why + "; nothing new was placed";
}

// Both spellings of the status are accepted; a missed one would stop a replace whose cancel had
// worked.
bool is_cancelled(const std::string& status) { return status == "CANCELLED" || status == "CANCELED"; }

// How much of the order has filled, as the orders table has it.
double filled_of(const App& app, const std::string& key) {
  // An order absent from the table, or without a filled quantity, counts as 0 filled.
  const auto found = app.session_orders.find(key);
  return found == app.session_orders.end() ? 0.0 : std::fabs(found->second.filled_quantity().value_or(0.0));
}

// Why the selected order cannot be changed here; nothing when it can.
std::optional<std::string> unchangeable(const App& app, const ScreenOrder& order, const std::string& key) {
  if (is_finished(order)) return "Order " + key + " is already " + *order.status;
  // fill_form dereferences both fields unchecked, so this test has to come before it.
  if (!order.instrument || !order.side) return "Order " + key + " names no symbol or side";
  const std::string type = order.type.value_or("");
  const bool stop = type == "STOP" || type == "STOP_LIMIT";
  if (type != "LIMIT" && type != "MARKET" && !stop) return "Order " + key + " is a " + type + " order";
  // Stops pass only where the order is changed in place, since a replace would have to place them
  // anew.
  if (stop && !modifies_in_place(app)) {
    return "Order " + key + " is a " + type + " order: it cannot be placed again here";
  }
  return std::nullopt;
}

// The order as the form shows it for the change.
void fill_form(App& app, const ScreenOrder& order, const std::string& key) {
  OrderEntry& form = app.order_entry;
  const std::string symbol = *order.instrument;
  const std::string type = order.type.value_or("LIMIT");
  // Any side other than "BUY" is taken as a sell. The reset comes first so that the values set
  // below survive it.
  form.reset(*order.side != "BUY");
  form.modifying = key;
  form.symbol = symbol;
  form.priced_symbol = symbol;
  // A replace places what is left of the order; a change in place sets the
  // order's whole quantity, the part filled included.
  double quantity = std::fabs(order.quantity().value_or(0.0));
  // For an order of 10 with 4 filled the form shows 6 for a replace and 10 for a change in place.
  // The floor of 0 covers a filled quantity above the order's own.
  if (!modifies_in_place(app)) quantity = std::max(quantity - std::fabs(order.filled_quantity().value_or(0.0)), 0.0);
  form.qty = plain_number(quantity);
  // The type becomes two flags: STOP sets both, STOP_LIMIT only is_stop, MARKET only is_market and
  // LIMIT neither.
  form.is_market = type == "MARKET" || type == "STOP";
  form.is_stop = type == "STOP" || type == "STOP_LIMIT";
  form.is_gtc = order.time_in_force.value_or("") == "GTC";
  form.price = form.is_market ? "" : price_field(app, symbol, order.limit_price());
  form.stop = price_field(app, symbol, order.stop_price());
  // The order's values are filled in: the first character typed replaces
  // one. (A modify's price is never refilled from the quote.)
  form.qty_filled = true;
  form.stop_filled = true;
  form.price_typed = false;
  // The focus goes to the limit price if the order has one, else to the stop price, else to the
  // quantity.
  form.focus = !form.is_market ? OrderEntry::Price : form.is_stop ? OrderEntry::Stop : OrderEntry::Qty;
}

// The answer to a change in place.
std::string modify_answer(const std::string& key, const OrderTicket& ticket,
                          const core::Result<std::string>& modified) {
  if (!modified) {
    // The connector's own words say what became of the order.
    if (modified.error().message.starts_with("Modify of ")) return modified.error().message;
    return failure_text("Modify of " + key + " failed: ", modified.error()) + "; the order stands as it was";
  }
  // The plain confirmation is swapped for one that lists the new values; any other success text is
  // shown unaltered.
  if (*modified == "Order " + key + " modified") return "Modified " + key + ": " + ticket_line(ticket);
  return *modified;
}

// Queues only the cancel. The new order waits for follow_replaces, because an accepted cancel
// request does not yet mean the order is cancelled.
bool send_replace(App& app, const std::string& key, const OrderTicket& ticket) {
  // The cancel is a step of the replace, not news of the order's.
  app.book.news.cancel_asked(key);
  TradingCall cancel;
  cancel.what = "Replace of " + key;
  cancel.place = AnswerPlace::OrderForm;
  app.order_entry.message = "Replace: cancelling " + key + "…";
  // Read before the cancel is queued, so that fills arriving during the cancel show up as an
  // increase over this figure.
  const double filled = filled_of(app, key);
  // The call works on its own copies of the account, key and ticket; app is touched only in the
  // answers it returns.
  cancel.call = [account = ticket.account, key, ticket, filled](core::BrokerHandle& handle) -> BrokerAnswer {
    auto cancelled = handle.cancel_order(account, key);
    // On a refusal no replace is recorded, so nothing can later place the new order.
    if (!cancelled) {
      return [text = replace_stopped(key, failure_text("the cancel was refused: ", cancelled.error()))](App& a) {
        show_answer(a, AnswerPlace::OrderForm, text);
      };
    }
    return [key, ticket, filled](App& a) {
      // The time allowed runs from this answer, not from the key press.
      a.under_way.replaces.push_back({.order_key = key,
                                      .ticket = ticket,
                                      .deadline = std::chrono::steady_clock::now() + kCancelLimit,
                                      .filled = filled});
      show_answer(a, AnswerPlace::OrderForm,
                  "Replace: cancelling " + key + ", then placing " + ticket_line(ticket) + "…");
      // The order may already show as finished by now, so the record is looked at straight away.
      follow_replaces(a);
    };
  };
  return queue_trading_call(app, std::move(cancel));
}

}  // namespace

// Every broker name but this one takes the cancel-and-place route.
bool modifies_in_place(const App& app) { return app.broker_name == "ibkr"; }

void open_modify(App& app) {
  if (!app.connected()) {
    app.status = "Not connected — press c to connect";
    return;
  }
  if (!app.orders_focused) {
    app.status = "Select a working order in the orders table (Tab) to change it";
    return;
  }
  const ScreenOrder* order = selected_order(app);
  if (order == nullptr) {
    app.status = "No order selected — use ↑↓ to select";
    return;
  }
  const std::string key(order_key(*order));
  if (key.empty()) {
    app.status = "No order ID";
    return;
  }
  if (auto why = unchangeable(app, *order, key)) {
    app.status = std::move(*why);
    return;
  }
  // Each refusal above returns with only a status set, so the form and the mode change only for an
  // order that can be modified.
  fill_form(app, *order, key);
  quote_form_symbol(app, app.order_entry.symbol);
  app.mode = Mode::OrderEntry;
}

bool send_modify(App& app, const std::string& key, const OrderTicket& ticket) {
  if (!modifies_in_place(app)) return send_replace(app, key, ticket);
  app.order_entry.message = "Sending the change of " + key + ": " + ticket_line(ticket) + "…";
  TradingCall change;
  change.what = "Modify of " + key;
  change.place = AnswerPlace::OrderForm;
  change.call = [key, ticket](core::BrokerHandle& handle) -> BrokerAnswer {
    // A market ticket sends no limit price even if it carries one; a stop price goes along
    // whenever the ticket has it.
    const core::OrderChange values{.quantity = ticket.quantity,
                                   .limit_price = ticket.market ? std::nullopt : ticket.price,
                                   .stop_price = ticket.stop_price};
    return [text = modify_answer(key, ticket, handle.modify_order(key, values))](App& a) {
      show_answer(a, AnswerPlace::OrderForm, text);
    };
  };
  return queue_trading_call(app, std::move(change));
}

void follow_replaces(App& app) {
  const auto now = std::chrono::steady_clock::now();
  auto& replaces = app.under_way.replaces;
  for (std::size_t i = 0; i < replaces.size();) {
    // A copy, since the erase below removes the element while its key and ticket are still needed.
    const ReplaceUnderWay replace = replaces[i];
    const std::string& key = replace.order_key;
    const auto found = app.session_orders.find(key);
    // An order missing from the table counts as unfinished and is waited for until the deadline.
    const bool finished = found != app.session_orders.end() && is_finished(found->second);
    // A finished order is dealt with even past the deadline. The index advances only here, because
    // erasing moves the next record into the current slot.
    if (!finished && now < replace.deadline) {
      ++i;
      continue;
    }
    // Removed before the outcome is handled, so one record can never place two orders.
    replaces.erase(replaces.begin() + static_cast<std::ptrdiff_t>(i));
    if (!finished) {
      show_answer(app, AnswerPlace::OrderForm,
                  replace_stopped(key, fmt::format("no CANCELLED within {} s", kCancelLimit.count())));
    } else if (const std::string& status = *found->second.status; !is_cancelled(status)) {
      // Finished some other way, for instance filled: a new order would come on top of it.
      show_answer(app, AnswerPlace::OrderForm, replace_stopped(key, "the order is " + status));
    } else if (const double more = filled_of(app, key) - replace.filled; more > 0) {
      // The ticket was sized before these fills. With 4 of 10 filled it asks for 6; had 2 more
      // filled meanwhile, placing it would bring the total to 12.
      show_answer(app, AnswerPlace::OrderForm,
                  replace_stopped(key, "it filled " + plain_number(more) + " more before it was cancelled"));
    } else {
      show_answer(app, AnswerPlace::OrderForm,
                  "Replace: " + key + " cancelled; sending " + ticket_line(replace.ticket) + "…");
      TradingCall place = order_call(replace.ticket, app.sent_orders, "Replaced " + key + ": ",
                                     "Replace of " + key + ": cancelled, but the new order failed: ");
      // Replaces the name order_call gave the call, so both halves of the replace go by the same
      // one.
      place.what = "Replace of " + key;
      queue_trading_call(app, std::move(place));
    }
  }
}

}  // namespace vornix::tui
