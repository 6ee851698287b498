/*
 * Turns a key press into an order, a close or an action on the whole book. try_hotkeys finds the
 * first matching binding and asks the trading gate, then run_hotkey picks the handler by the
 * binding's action name. A limit order is priced from the stored quote, put on the tick, checked
 * against the order limits and passed to the questions before its broker call is queued. A refusal
 * made here sets the status and ends the press. Key text is parsed again on each lookup, so no
 * parsed copy has to be kept in step with the configuration.
 */
#include "keys/hotkeys.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "keys/answers.hpp"
#include "keys/cancel_all.hpp"
#include "keys/closes.hpp"
#include "keys/flatten.hpp"
#include "keys/instrument_steps.hpp"
#include "keys/order_limits.hpp"
#include "keys/order_questions.hpp"
#include "keys/order_ticket.hpp"
#include "keys/trading_gate.hpp"
#include "program/debug_log.hpp"
#include "session/broker_calls.hpp"
#include "session/reconnect.hpp"

namespace vornix::tui {

namespace {

using term::KeyCode;

// Gives back at least one piece, even for empty text, which is what lets parse_hotkey call back()
// unchecked. "Ctrl+Shift+a" gives "Ctrl", "Shift" and "a".
std::vector<std::string_view> split_at_plus(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

// Names are matched with their exact case. A named key carries character 0, while "Space" and a
// single blank both become the character ' '.
std::optional<std::pair<KeyCode, char32_t>> key_named(std::string_view name) {
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    return std::pair{KeyCode::Char, static_cast<char32_t>(c)};
  }
  static constexpr std::pair<std::string_view, KeyCode> named[] = {
      {"Enter", KeyCode::Enter}, {"Esc", KeyCode::Esc},   {"Tab", KeyCode::Tab},
      {"Backspace", KeyCode::Backspace}, {"Up", KeyCode::Up}, {"Down", KeyCode::Down},
      {"Left", KeyCode::Left},   {"Right", KeyCode::Right},
  };
  if (name == "Space") return std::pair{KeyCode::Char, U' '};
  for (const auto& [text, code] : named) {
    if (name == text) return std::pair{code, char32_t{0}};
  }
  return std::nullopt;
}

// Debug lines show the quantity in its shortest exact decimal form, never with
// an exponent: 1 → "1", 3.5 → "3.5", 0.00001 → "0.00001".
std::string shortest_decimal(double quantity) { return plain_number(quantity); }

// What the status says is what is sent: the price on the instrument's tick
// (a quote plus an offset can land between two), the quantity as it is.
void place_limit(App& app, const std::string& symbol, const std::string& side, double quantity, double price,
                 std::string_view action, std::string_view word) {
  // Rounding comes first so that the ticket, the limit check, the texts and the order sent all
  // hold the same price. With two decimals, a quote of 187.43 plus an offset of 0.004 becomes
  // 187.43 again.
  const int decimals = price_decimals(app, symbol, price);
  price = round_to_decimals(price, decimals);
  const OrderTicket ticket{.account = app.state.current_account_id().value_or(""),
                           .symbol = symbol,
                           .sell = side == "SELL",
                           .quantity = quantity,
                           .market = false,
                           .price = price,
                           .gtc = false,
                           .price_decimals = decimals};
  // Checked before any question is asked, so a second press cannot carry an order past the limits.
  if (auto refusal = order_limit_refusal(app.config.account, symbol, quantity, price)) {
    app.status = std::move(*refusal);
    return;
  }
  const std::string shown_price = price_text(ticket, price);
  const std::string order = fmt::format("{} {} ×{} @ {}", word, symbol, plain_number(quantity), shown_price);
  const std::string debug_line =
      fmt::format("hotkey {} {} x{} @ {}", action, symbol, shortest_decimal(quantity), shown_price);
  // The action may run on a later press, when this call's arguments are gone, so it holds copies;
  // `word` is a view and has to become a string for that.
  send_after_questions(app, {ticket, order, false},
                       [symbol, side, quantity, price, order, debug_line, word = std::string(word)](App& loop_app) {
                         debug_log_line(debug_line);
                         TradingCall call;
                         call.what = word + " " + symbol;
                         call.sending = "Sending " + order + "…";
                         // The broker call captures no App, only copies and the sent_orders
                         // pointer. What it has to say comes back as a function that sets the
                         // status once it is given the App.
                         call.call = [symbol, side, quantity, price, order, word, sent = loop_app.sent_orders](
                                         core::BrokerHandle& handle) -> BrokerAnswer {
                           auto placed = handle.place_order(symbol, side, quantity, "LIMIT", price, "DAY",
                                                            std::nullopt, std::nullopt);
                           // Only an accepted call has an answer to note; a failed one just yields
                           // the error text.
                           if (placed) sent->note_answer(*placed);
                           return [text = placed ? order + " → " + order_answer(*placed)
                                                 : failure_text(word + " error: ", placed.error())](
                                      App& answered) { answered.status = text; };
                         };
                         return queue_trading_call(loop_app, std::move(call));
                       });
}

// The pointer leads into app.state.positions and holds only until that list changes. A position
// without a symbol never matches.
const core::Position* position_of(const App& app, const std::string& symbol) {
  const auto found = std::ranges::find_if(app.state.positions,
                                          [&](const core::Position& p) { return p.symbol == symbol; });
  return found == app.state.positions.end() ? nullptr : &*found;
}

void limit_order(App& app, const core::HotkeyBinding& binding, const std::string& symbol, bool buy) {
  // A binding without a quantity trades 1.
  const double quantity = binding.quantity.value_or(1.0);
  if (const auto problem = quantity_step_problem(app, symbol, quantity)) {
    app.status = "Hotkey " + binding.key + ": quantity " + *problem;
    return;
  }
  // Must come before the price is read: a stale quote is still in the map and would give a price
  // that looks usable.
  if (refuse_stale_quote(app, symbol)) return;
  const auto price = get_limit_price(app, symbol, buy, binding.price_offset);
  if (!price) {
    app.status = "No quote for " + symbol + " — press r";
    return;
  }
  if (buy) {
    place_limit(app, symbol, "BUY", quantity, *price, "limit_buy", "Buy");
  } else {
    place_limit(app, symbol, "SELL", quantity, *price, "limit_sell", "Sell");
  }
}

// The close hotkeys act on the first position in the active symbol.
void close_hotkey(App& app, const std::string& symbol, const term::KeyEvent& pressed, bool half) {
  const core::Position* position = position_of(app, symbol);
  if (position == nullptr) {
    app.status = "No open position in " + symbol;
    return;
  }
  if (half) {
    close_half(app, *position, pressed);
  } else {
    debug_log_line("hotkey close_position " + symbol);
    close_whole(app, *position, pressed);
  }
}

}  // namespace

// The last piece is the key and those before it are modifiers, whose order does not matter:
// "Ctrl+Shift+a" and "Shift+Ctrl+a" parse alike. Nothing is returned when the last piece names no
// key.
std::optional<ParsedHotkey> parse_hotkey(std::string_view text) {
  const auto pieces = split_at_plus(text);
  const auto key = key_named(pieces.back());
  if (!key) return std::nullopt;
  ParsedHotkey parsed{key->first, key->second, {}};
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (pieces[i] == "Shift") parsed.modifiers.shift = true;
    if (pieces[i] == "Alt") parsed.modifiers.alt = true;
    if (pieces[i] == "Ctrl") parsed.modifiers.ctrl = true;
  }
  return parsed;
}

bool hotkey_matches(const ParsedHotkey& hotkey, const term::KeyEvent& key) {
  if (hotkey.code != key.code) return false;
  if (hotkey.code == KeyCode::Char && hotkey.ch != key.ch) return false;
  // A capital letter can arrive without its Shift flag, so a binding for Shift+F also accepts F
  // reported without Shift. The allowance goes one way: a binding for plain F does not match a
  // press with Shift. covers() in hotkey_check.cpp relies on this.
  term::Modifiers with_shift = key.modifiers;
  with_shift.shift = true;
  return hotkey.modifiers == key.modifiers || hotkey.modifiers == with_shift;
}

// List order decides between bindings that match the same press, and those that do not parse are
// skipped. The result points into `bindings`, so it must not outlive that vector.
const core::HotkeyBinding* find_hotkey(const std::vector<core::HotkeyBinding>& bindings,
                                       const term::KeyEvent& key) {
  for (const auto& binding : bindings) {
    const auto parsed = parse_hotkey(binding.key);
    if (parsed && hotkey_matches(*parsed, key)) return &binding;
  }
  return nullptr;
}

std::optional<double> get_limit_price(const App& app, const std::string& symbol, bool buy,
                                      std::optional<double> offset) {
  const auto found = app.state.quotes.find(symbol);
  if (found == app.state.quotes.end()) return std::nullopt;
  const core::PriceQuote& quote = found->second;
  // A buy is priced at the ask and a sell at the bid, so that it meets the other side of the
  // market; the last price stands in when that side is missing.
  const std::optional<double> base = buy ? (quote.ask ? quote.ask : quote.last) : (quote.bid ? quote.bid : quote.last);
  if (!base) return std::nullopt;
  // The offset is added with its own sign for both sides. With a bid of 10.00 and an ask of 10.02,
  // a buy with 0.01 gives 10.03 and a sell with -0.01 gives 9.99. The sum is not on the tick yet;
  // place_limit rounds it.
  return *base + offset.value_or(0.0);
}

// True means the order was refused and the status already says so, so the caller must simply
// return. Staleness is judged for the app's data as a whole; the symbol only goes into the text.
bool refuse_stale_quote(App& app, const std::string& symbol) {
  if (!data_stale(app)) return false;
  app.status = "Quote for " + symbol + " is stale — reconnecting";
  return true;
}

void run_hotkey(App& app, const core::HotkeyBinding& binding, const term::KeyEvent& pressed) {
  // The actions on the whole book need no symbol.
  if (binding.action == "cancel_all") {
    cancel_all(app, binding, pressed);
    return;
  }
  if (binding.action == "flatten") {
    flatten(app, binding, pressed);
    return;
  }
  if (!app.active_symbol) {
    app.status = "No active symbol — navigate to a position or order first";
    return;
  }
  // A copy, so the handlers' references stay valid even if active_symbol changes while they run.
  const std::string symbol = *app.active_symbol;
  if (binding.action == "limit_buy") {
    limit_order(app, binding, symbol, true);
  } else if (binding.action == "limit_sell") {
    limit_order(app, binding, symbol, false);
  } else if (binding.action == "close_position") {
    close_hotkey(app, symbol, pressed, false);
  } else if (binding.action == "close_half") {
    close_hotkey(app, symbol, pressed, true);
  } else {
    app.status = "Unknown hotkey action: " + binding.action;
  }
}

void try_hotkeys(App& app, const term::KeyEvent& key) {
  // With no session and none being set up, hotkeys do nothing and say nothing. While connecting,
  // the press goes on so that the trading gate can answer it.
  if (!app.connected() && !app.connecting) return;
  const core::HotkeyBinding* binding = find_hotkey(app.config.hotkeys, key);
  if (binding == nullptr) return;
  // Asked only after a binding was found, so a key bound to nothing never replaces the status with
  // a refusal.
  if (auto refusal = trading_refusal(app)) {
    app.status = std::move(*refusal);
    return;
  }
  run_hotkey(app, *binding, key);
}

}  // namespace vornix::tui
