/*
 * Drives the order form kept in App, from opening it to the request that goes to the broker. A key
 * edits the field under form.focus, after which follow_symbol_price refills or empties a price the
 * trader did not type. Enter builds a ticket, passes it through the checks and questions, and then
 * queues a new order or a modify. Flags on the form tell filled-in values from typed ones and
 * record refused characters, so code that changes a field must keep its flags in step.
 */
#include "forms/order_entry_keys.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/selection.hpp"
#include "forms/order_entry_ticket.hpp"
#include "keys/answers.hpp"
#include "keys/instrument_steps.hpp"
#include "keys/market_check.hpp"
#include "keys/modify.hpp"
#include "keys/order_limits.hpp"
#include "keys/order_questions.hpp"
#include "keys/text.hpp"
#include "keys/trading_gate.hpp"
#include "session/book_quotes.hpp"
#include "session/broker_calls.hpp"

namespace vornix::tui {

namespace {

bool is_digit(char32_t ch) { return ch >= U'0' && ch <= U'9'; }

// The stop types are TWS's; the DXtrade requests have no stop price.
bool offers_stops(const App& app) { return app.broker_name == "ibkr"; }

// "Order 1002 keeps its symbol, side, type and time in force".
std::string fixed_for_modify(const OrderEntry& form) {
  return "Order " + form.modifying.value_or("") + " keeps its symbol, side, type and time in force";
}

// A price the form filled in (not the trader's), which typing replaces.
bool price_filled(const OrderEntry& form) { return !form.price_typed && !form.price.empty(); }

// The trader's price is never changed for them, and nothing is filled in
// under the cursor. A price filled in for the trader follows the symbol:
// when the symbol changes it is filled again from the new symbol's quote,
// or emptied when there is none; an empty one is filled once a quote is
// known.
void follow_symbol_price(App& app) {
  OrderEntry& form = app.order_entry;
  if (form.price_typed || form.focus == OrderEntry::Price || form.modifying) return;
  if (form.priced_symbol != form.symbol) {
    form.price.clear();
    form.priced_symbol = form.symbol;
  }
  // Only an empty price is looked up, so one already filled in for this symbol stays as it is
  // while the quote moves. With no quote yet the field stays empty and the next key tries again.
  if (!form.price.empty() || form.symbol.empty()) return;
  const std::string symbol = form_symbol(form);
  if (const auto side = market_side(app, symbol, form.is_sell)) {
    form.price = fmt::format("{:.{}f}", side->price, price_decimals(app, symbol, side->price));
  }
}

// The watchlist's focus is tested first, then the orders table's, and positions are what is left.
// The result is empty when no row is selected or the row has no symbol.
std::string selected_symbol(const App& app) {
  if (app.watchlist_focused) return selected_watch_symbol(app).value_or("");
  if (app.orders_focused) {
    const ScreenOrder* order = selected_order(app);
    return order ? order->instrument.value_or("") : "";
  }
  const core::Position* position = selected_position(app);
  return position ? position->symbol.value_or("") : "";
}

// Each failed check leaves a message and returns with the typed fields intact, so the trader can
// correct them and press Enter again. The refused flags are tested before the ticket is built,
// because what is left in a field can be a valid number that was not meant.
void send(App& app) {
  OrderEntry& form = app.order_entry;
  if (auto refusal = trading_refusal(app)) {
    form.message = std::move(*refusal);
    return;
  }
  if (form.qty_refused || form.price_refused || form.stop_refused) {
    form.message = std::string("Not sent: a character typed into ") +
                   (form.qty_refused ? "Qty" : form.price_refused ? "Price" : "Stop") +
                   " was refused — check it (Backspace) and press Enter again";
    return;
  }
  auto ticket = form_ticket(app);
  if (!ticket) {
    form.message = std::move(ticket.error());
    return;
  }
  const auto valued_at = value_price(app, *ticket);
  if (auto refusal = order_limit_refusal(app.config.account, ticket->symbol, ticket->quantity, valued_at)) {
    show_answer(app, AnswerPlace::OrderForm, std::move(*refusal));
    return;
  }
  const std::string line = ticket_line(*ticket);
  // The closure owns copies of the ticket, its line and the modified order's key, so what goes out
  // is what the questions were about, whatever the form holds by then. With a key it changes that
  // order; without one it places a new order.
  send_after_questions(app, {*ticket, line, true}, [t = *ticket, line, modifying = form.modifying](App& loop_app) {
    if (modifying) return send_modify(loop_app, *modifying, t);
    loop_app.order_entry.message = "Sending " + line + "…";
    return queue_trading_call(loop_app, order_call(t, loop_app.sent_orders));
  });
}

// Why the quantity field cannot take `ch` after what it holds; nothing when
// it can. Whole shares take digits only, never a leading 0; an instrument
// that trades parts of a share takes one "." too, and as many decimals as
// its step has.
std::optional<std::string> qty_refusal(const App& app, const std::string& qty, char32_t ch) {
  const double step = quantity_step(app, form_symbol(app.order_entry));
  if (step == 1.0) {
    if (is_digit(ch) && !(ch == U'0' && qty.empty())) return std::nullopt;
    return "Qty takes a whole number above 0";
  }
  const std::string step_text = plain_number(step);
  const bool has_dot = qty.find('.') != std::string::npos;
  // Digits before the dot are not limited; those after it are counted. With two decimals allowed,
  // "1.2" still takes a 5, while "1.25" takes neither another digit nor a second dot.
  const bool fits = is_digit(ch) ? decimals_typed(qty) < decimals_typed(step_text) || !has_dot
                                 : ch == U'.' && !has_dot;
  if (fits) return std::nullopt;
  return "Qty takes a multiple of " + step_text + " above 0";
}

// Why the price field cannot take `ch` after `price`; nothing when it can:
// digits and one ".", with no more decimals than the instrument's tick.
std::optional<std::string> price_refusal(const App& app, const std::string& price, char32_t ch) {
  const int decimals = price_decimals(app, form_symbol(app.order_entry), std::strtod(price.c_str(), nullptr));
  const bool has_dot = price.find('.') != std::string::npos;
  // When the instrument allows no decimals the dot itself is refused, which leaves whole numbers
  // only.
  const bool fits = is_digit(ch) ? decimals_typed(price) < decimals || !has_dot : ch == U'.' && !has_dot && decimals > 0;
  if (fits) return std::nullopt;
  return price_decimals_text(decimals);
}

void type_character(App& app, char32_t ch) {
  OrderEntry& form = app.order_entry;
  switch (form.focus) {
    case OrderEntry::Symbol:
      if (form.modifying) return show_answer(app, AnswerPlace::OrderForm, fixed_for_modify(form));
      if (form.symbol_filled) form.symbol.clear();
      form.symbol_filled = false;
      // Subtracting 32 makes a small ASCII letter a capital, as 97 for "a" becomes 65 for "A";
      // other characters go in unchanged.
      append_utf8(form.symbol, (ch >= U'a' && ch <= U'z') ? ch - 32 : ch);
      break;
    case OrderEntry::Qty: {
      // A filled-in quantity counts as empty, so 5 typed over a filled 100 gives "5", not "1005".
      // A refused character leaves the old text in place, and a later accepted one does not clear
      // qty_refused; backspace() does.
      const std::string kept = form.qty_filled ? "" : form.qty;
      if (auto refusal = qty_refusal(app, kept, ch)) {
        form.qty_refused = true;
        return show_answer(app, AnswerPlace::OrderForm, std::move(*refusal));
      }
      form.qty = kept + static_cast<char>(ch);
      form.qty_filled = false;
      break;
    }
    case OrderEntry::Price: {
      const std::string kept = price_filled(form) ? "" : form.price;
      if (auto refusal = price_refusal(app, kept, ch)) {
        form.price_refused = true;
        return show_answer(app, AnswerPlace::OrderForm, std::move(*refusal));
      }
      form.price = kept + static_cast<char>(ch);
      form.price_typed = true;
      break;
    }
    case OrderEntry::Stop: {
      const std::string kept = form.stop_filled ? "" : form.stop;
      if (auto refusal = price_refusal(app, kept, ch)) {
        form.stop_refused = true;
        return show_answer(app, AnswerPlace::OrderForm, "Stop: " + *refusal);
      }
      form.stop = kept + static_cast<char>(ch);
      form.stop_filled = false;
      break;
    }
    default:
      if (ch == U' ') {
        toggle_oe_field(app);
      } else {
        show_answer(app, AnswerPlace::OrderForm, "Space, ← or → changes the " +
                      std::string(form.focus == OrderEntry::Side   ? "side"
                                  : form.focus == OrderEntry::Type ? "order type"
                                                                   : "time in force"));
      }
      break;
  }
}

void backspace(OrderEntry& form) {
  switch (form.focus) {
    case OrderEntry::Symbol:
      if (form.modifying) break;
      if (form.symbol_filled) {
        form.symbol.clear();
      } else {
        pop_utf8(form.symbol);
      }
      form.symbol_filled = false;
      break;
    case OrderEntry::Qty:
      // A filled quantity is cleared whole, and the test on the next line then keeps pop_back off
      // an empty string, where its behaviour is undefined.
      if (std::exchange(form.qty_filled, false)) form.qty.clear();
      if (!form.qty.empty()) form.qty.pop_back();
      if (std::exchange(form.qty_refused, false)) form.message.clear();
      break;
    case OrderEntry::Price:
      if (price_filled(form)) {
        form.price.clear();
      } else if (!form.price.empty()) {
        form.price.pop_back();
      }
      // Emptied by the trader, it stays empty: never refilled under the cursor.
      form.price_typed = true;
      if (std::exchange(form.price_refused, false)) form.message.clear();
      break;
    case OrderEntry::Stop:
      if (std::exchange(form.stop_filled, false)) form.stop.clear();
      if (!form.stop.empty()) form.stop.pop_back();
      if (std::exchange(form.stop_refused, false)) form.message.clear();
      break;
    default: break;
  }
}

void tab(App& app, bool backward) {
  OrderEntry& form = app.order_entry;
  if (form.focus == OrderEntry::Symbol) {
    // The quote is asked for on leaving the field, not at each letter. The price is filled
    // afterwards by follow_symbol_price, which order_entry_key calls once the focus has moved.
    if (!form.symbol.empty()) quote_form_symbol(app, form.symbol);
    // A new symbol brings an emptied price back from its quote.
    if (form.symbol != form.symbol_on_focus && form.price_typed && form.price.empty()) form.price_typed = false;
  }
  std::vector<int> stops = {OrderEntry::Symbol, OrderEntry::Qty, OrderEntry::Price, OrderEntry::Side,
                            OrderEntry::Type, OrderEntry::TimeInForce};
  // Position 3 is just after Price, so a stop order goes Price, Stop, Side.
  if (form.is_stop) stops.insert(stops.begin() + 3, OrderEntry::Stop);
  const auto at = std::ranges::find(stops, form.focus);
  const auto here = at == stops.end() ? 0 : at - stops.begin();
  const auto count = static_cast<std::ptrdiff_t>(stops.size());
  // Going back adds count - 1 instead of subtracting 1, which keeps the sum from turning negative:
  // with six stops, back from Symbol gives (0 + 5) % 6 = 5, TimeInForce.
  form.focus = stops[static_cast<std::size_t>((here + (backward ? count - 1 : 1)) % count)];
  if (form.focus == OrderEntry::Symbol) form.symbol_on_focus = form.symbol;
}

}  // namespace

void open_order_entry(App& app, OrderSide side) {
  if (!app.connected()) {
    app.status = app.connecting ? trading_refusal(app).value_or("") : "Not connected — press c to connect";
    return;
  }
  std::string symbol = selected_symbol(app);
  if (symbol.empty()) symbol = app.active_symbol.value_or("");

  OrderEntry& form = app.order_entry;
  form.reset(side == OrderSide::Sell);
  quote_form_symbol(app, symbol);
  // With a symbol known the cursor starts at Qty, and marking the symbol as filled lets the first
  // character typed into it replace it. Without one the focus stays where reset put it.
  if (!symbol.empty()) {
    form.symbol = symbol;
    form.symbol_filled = true;
    form.focus = OrderEntry::Qty;
    follow_symbol_price(app);
  }
  app.mode = Mode::OrderEntry;
}

void toggle_oe_field(App& app, bool back) {
  OrderEntry& form = app.order_entry;
  const bool toggle = form.focus == OrderEntry::Side || form.focus == OrderEntry::Type ||
                      form.focus == OrderEntry::TimeInForce;
  if (toggle && form.modifying) return show_answer(app, AnswerPlace::OrderForm, fixed_for_modify(form));
  if (form.focus == OrderEntry::Side) form.is_sell = !form.is_sell;
  if (form.focus == OrderEntry::TimeInForce) form.is_gtc = !form.is_gtc;
  if (form.focus != OrderEntry::Type) return;
  // With only two types, back and forward are the same flip, and is_stop is left alone.
  if (!offers_stops(app)) {
    form.is_market = !form.is_market;
    return;
  }
  // LIMIT, MARKET, STOP, STOP LIMIT: (is_market, is_stop) in that order.
  static constexpr std::pair<bool, bool> kTypes[] = {{false, false}, {true, false}, {true, true}, {false, true}};
  // The table holds all four combinations of the two flags, so the search finds one. Back is three
  // steps forward modulo 4: from LIMIT at 0 it gives 3, STOP LIMIT, while forward gives 1, MARKET.
  const auto at = std::ranges::find(kTypes, std::pair{form.is_market, form.is_stop}) - std::begin(kTypes);
  const auto next = kTypes[(at + (back ? 3 : 1)) % 4];
  form.is_market = next.first;
  form.is_stop = next.second;
}

TradingCall order_call(const OrderTicket& ticket, std::shared_ptr<SentOrders> sent_orders, std::string sent,
                       std::string failed) {
  TradingCall order;
  order.what = fmt::format("{} {}", ticket.sell ? "Sell" : "Buy", ticket.symbol);
  order.place = AnswerPlace::OrderForm;
  // The call runs later against the handle, so it owns copies of what it needs and does not touch
  // App. Showing the result is left to the function it returns, which carries only the finished
  // text.
  order.call = [t = ticket, sent_orders = std::move(sent_orders), sent = std::move(sent), failed = std::move(failed)](
                   core::BrokerHandle& handle) -> BrokerAnswer {
    const std::string side(side_word(t));
    const std::string tif(tif_word(t));
    // A stop price on the ticket selects the stop request. A market stop passes no limit there; a
    // stop limit passes the ticket's price.
    auto placed = t.stop_price
                      ? handle.place_stop_order(t.symbol, side, t.quantity, *t.stop_price,
                                                t.market ? std::nullopt : t.price, tif)
                      : handle.place_order(t.symbol, side, t.quantity, std::string(type_word(t)), t.price, tif,
                                           std::nullopt, std::nullopt);
    // Noted before the answer is handed back, so the order is already on sent_orders when its text
    // is shown. A failed request notes nothing.
    if (placed) sent_orders->note_answer(*placed);
    return [text = placed ? sent + order_answer(*placed) : failure_text(failed, placed.error())](App& a) {
      show_answer(a, AnswerPlace::OrderForm, text);
    };
  };
  return order;
}

void order_entry_key(App& app, const term::KeyEvent& key) {
  switch (key.code) {
    case term::KeyCode::Enter: send(app); return;
    case term::KeyCode::Esc: app.mode = Mode::Normal; return;
    case term::KeyCode::Char: type_character(app, key.ch); break;
    case term::KeyCode::Backspace: backspace(app.order_entry); break;
    case term::KeyCode::Left: toggle_oe_field(app, true); break;
    case term::KeyCode::Right: toggle_oe_field(app); break;
    case term::KeyCode::Tab: tab(app, key.modifiers.shift); break;
    default: break;
  }
  // Enter and Esc return before this and leave the price alone. Other keys reach it even when they
  // changed nothing, so a quote that came in since the last key can still fill an empty price.
  follow_symbol_price(app);
}

}  // namespace vornix::tui
