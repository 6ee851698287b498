#pragma once
// The order entry form: what the user has typed and chosen so far. One form
// lives for the whole run; opening it resets it, closing it keeps it. The
// keys that edit it and the sending live with the form's handler.

#include <string>

namespace vornix::tui {

struct OrderEntry {
  // Focus stops, in Tab order. The " SEND " label is not one: Enter sends
  // from any field.
  enum Focus : int { Symbol = 0, Qty = 1, Price = 2, Side = 3, Type = 4, TimeInForce = 5 };
  static constexpr int kFieldCount = 6;

  std::string symbol;   // as typed
  std::string qty;      // digits and "." only
  std::string price;    // digits and "." only
  std::string message;  // the form's message line; empty shows the help text
  bool is_sell = false;    // false BUY, true SELL
  bool is_market = false;  // false LIMIT, true MARKET
  bool is_gtc = false;     // false DAY, true GTC
  int focus = Symbol;
  // The price was typed by the user: it is never changed for them. A price
  // filled in from a quote belongs to `priced_symbol` and goes when the
  // symbol changes.
  bool price_typed = false;
  std::string priced_symbol;

  // The empty form for the given side: texts empty, LIMIT, DAY, focus on
  // the symbol.
  void reset(bool sell);
};

}  // namespace vornix::tui
