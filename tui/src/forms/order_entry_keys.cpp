#include "forms/order_entry_keys.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "broker_calls.hpp"
#include "keys/answers.hpp"
#include "keys/order_limits.hpp"
#include "keys/text.hpp"
#include "keys/trading_gate.hpp"
#include "selection.hpp"

namespace vornix::tui {

namespace {

// The price a new order starts from: the ask (buy) or bid (sell), else the
// last price; nothing without a quote.
std::optional<double> prefill_price(const App& app, const std::string& symbol, bool sell) {
  const auto found = app.state.quotes.find(symbol);
  if (found == app.state.quotes.end()) return std::nullopt;
  const core::PriceQuote& quote = found->second;
  const std::optional<double>& side_price = sell ? quote.bid : quote.ask;
  return side_price ? side_price : quote.last;
}

// A price the user typed is never changed. A price filled in for the user
// follows the symbol: when the symbol changes it is filled again from the
// new symbol's quote, or emptied when there is none; an empty price is
// filled whenever a quote is known.
void follow_symbol_price(App& app) {
  OrderEntry& form = app.order_entry;
  if (form.price.empty()) form.price_typed = false;
  if (form.price_typed) return;
  if (form.priced_symbol != form.symbol) {
    form.price.clear();
    form.priced_symbol = form.symbol;
  }
  if (!form.price.empty() || form.symbol.empty()) return;
  if (const auto price = prefill_price(app, form.symbol, form.is_sell)) form.price = fmt::format("{:.2f}", *price);
}

std::string selected_symbol(const App& app) {
  if (app.watchlist_focused) return selected_watch_symbol(app).value_or("");
  if (app.orders_focused) {
    const ScreenOrder* order = selected_order(app);
    return order ? order->instrument.value_or("") : "";
  }
  const core::Position* position = selected_position(app);
  return position ? position->symbol.value_or("") : "";
}

// A positive number typed with digits and "." only; nothing otherwise.
std::optional<double> positive_number(const std::string& text) {
  const std::string trimmed = trim_unicode(text);
  double value = 0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
  if (trimmed.empty() || ec != std::errc{} || ptr != end || !(value > 0)) return std::nullopt;
  return value;
}

void send(App& app) {
  OrderEntry& form = app.order_entry;
  if (auto refusal = trading_refusal(app)) {
    form.message = std::move(*refusal);
    return;
  }
  const std::string symbol = to_upper_unicode(trim_unicode(form.symbol));
  if (symbol.empty()) {
    form.message = "Enter symbol";
    return;
  }
  const auto quantity = positive_number(form.qty);
  if (!quantity) {
    form.message = "Enter valid quantity";
    return;
  }
  std::optional<double> price;
  if (!form.is_market) {
    price = positive_number(form.price);
    if (!price) {
      form.message = "Enter valid price";
      return;
    }
  }
  const std::optional<double> value_price =
      form.is_market ? prefill_price(app, symbol, form.is_sell) : price;
  if (auto refusal = order_limit_refusal(app.config.account, symbol, *quantity, value_price)) {
    form.message = std::move(*refusal);
    app.status.log_only(form.message);
    return;
  }
  const std::string side = form.is_sell ? "SELL" : "BUY";
  const std::string order_type = form.is_market ? "MARKET" : "LIMIT";
  const std::string time_in_force = form.is_gtc ? "GTC" : "DAY";
  form.message = fmt::format("Sending {} {} ×{} @ {}…", form.is_sell ? "Sell" : "Buy", symbol, plain_number(*quantity),
                             price ? plain_number(*price) : "market");
  queue_broker_call(app, "", [symbol, side, quantity = *quantity, order_type, price, time_in_force](
                                 core::BrokerHandle& handle) -> BrokerAnswer {
    auto placed = handle.place_order(symbol, side, quantity, order_type, price, time_in_force, std::nullopt,
                                     std::nullopt);
    return [text = placed ? "Sent: " + order_answer(*placed) : "Error: " + error_text(placed.error())](App& loop_app) {
      // The form shows the answer while it is open; once closed, the status
      // line does, so that it is never missed.
      if (loop_app.mode == Mode::OrderEntry) {
        loop_app.order_entry.message = text;
        loop_app.status.log_only(text);
      } else {
        loop_app.status = text;
      }
    };
  });
}

void type_character(App& app, char32_t ch) {
  OrderEntry& form = app.order_entry;
  switch (form.focus) {
    case OrderEntry::Symbol:
      append_utf8(form.symbol, (ch >= U'a' && ch <= U'z') ? ch - 32 : ch);
      break;
    case OrderEntry::Qty:
    case OrderEntry::Price:
      if ((ch >= U'0' && ch <= U'9') || ch == U'.') {
        (form.focus == OrderEntry::Qty ? form.qty : form.price).push_back(static_cast<char>(ch));
        if (form.focus == OrderEntry::Price) form.price_typed = true;
      }
      break;
    default:
      if (ch == U' ') toggle_oe_field(app);
      break;
  }
}

void backspace(OrderEntry& form) {
  if (form.focus == OrderEntry::Symbol) pop_utf8(form.symbol);
  if (form.focus == OrderEntry::Qty && !form.qty.empty()) form.qty.pop_back();
  if (form.focus == OrderEntry::Price && !form.price.empty()) {
    form.price.pop_back();
    form.price_typed = true;
  }
}

void tab(App& app, bool backward) {
  OrderEntry& form = app.order_entry;
  if (form.focus == OrderEntry::Symbol && !form.symbol.empty() && app.connected()) subscribe_quotes(app, form.symbol);
  form.focus = (form.focus + (backward ? OrderEntry::kFieldCount - 1 : 1)) % OrderEntry::kFieldCount;
}

}  // namespace

void open_order_entry(App& app, OrderSide side) {
  if (!app.connected()) {
    app.status = "Not connected — press c to connect";
    return;
  }
  std::string symbol = selected_symbol(app);
  if (symbol.empty()) symbol = app.active_symbol.value_or("");

  OrderEntry& form = app.order_entry;
  form.reset(side == OrderSide::Sell);
  if (!symbol.empty()) {
    form.symbol = symbol;
    form.focus = OrderEntry::Qty;
    follow_symbol_price(app);
    subscribe_quotes(app, symbol);
  }
  app.mode = Mode::OrderEntry;
}

void toggle_oe_field(App& app) {
  OrderEntry& form = app.order_entry;
  if (form.focus == OrderEntry::Side) form.is_sell = !form.is_sell;
  if (form.focus == OrderEntry::Type) form.is_market = !form.is_market;
  if (form.focus == OrderEntry::TimeInForce) form.is_gtc = !form.is_gtc;
}

void order_entry_key(App& app, const term::KeyEvent& key) {
  switch (key.code) {
    case term::KeyCode::Enter: send(app); return;
    case term::KeyCode::Esc: app.mode = Mode::Normal; return;
    case term::KeyCode::Char: type_character(app, key.ch); break;
    case term::KeyCode::Backspace: backspace(app.order_entry); break;
    case term::KeyCode::Left:
    case term::KeyCode::Right: toggle_oe_field(app); break;
    case term::KeyCode::Tab: tab(app, key.modifiers.shift); break;
    default: break;
  }
  follow_symbol_price(app);
}

}  // namespace vornix::tui
