#pragma once
// The order entry form: what the user has typed and chosen so far. One form
// lives for the whole run; opening it resets it, closing it keeps it. The
// keys that edit it and the sending live with the form's handler.

#include <optional>
#include <string>

namespace vornix::tui {

struct OrderEntry {
  // Focus stops. Tab goes Symbol, Qty, Price, Stop (a stop order's only),
  // Side, Type, TimeInForce. The " SEND " label is not one: Enter sends from
  // any field.
  enum Focus : int { Symbol = 0, Qty = 1, Price = 2, Side = 3, Type = 4, TimeInForce = 5, Stop = 6 };

  std::string symbol;   // as typed
  std::string qty;      // digits (and "." for an instrument that trades parts of a share)
  std::string price;    // digits and one "."
  std::string message;  // the form's message line; empty shows the help text
  bool is_sell = false;    // false BUY, true SELL
  bool is_market = false;  // false LIMIT, true MARKET
  bool is_gtc = false;     // false DAY, true GTC
  int focus = Symbol;
  // The price is the trader's (typed, or emptied by Backspace): it is never
  // changed for them, except that an emptied one is filled again from the
  // quote when they leave the symbol field with a new symbol. A price
  // filled in from a quote belongs to `priced_symbol` and goes when the
  // symbol changes; it is never filled while the cursor is in it.
  bool price_typed = false;
  std::string priced_symbol;
  // The symbol was filled in by the form (the selected row or the active
  // symbol) and not edited since. A value the form filled in, symbol or
  // price, is replaced by the first character typed into it and emptied by
  // Backspace.
  bool symbol_filled = false;
  // The symbol when the focus last came to the symbol field.
  std::string symbol_on_focus{};
  // A character typed into the field was refused and the field has not been
  // corrected since (Backspace, or emptied): Enter sends nothing meanwhile,
  // so that "-5" never goes as 5.
  bool qty_refused = false;
  bool price_refused = false;
  // On IBKR sessions the type also offers STOP and STOP LIMIT: a stop order
  // is triggered at `stop` (typed like the price); with is_market it is a
  // stop, without it a stop limit whose limit is `price`.
  bool is_stop = false;
  std::string stop{};
  bool stop_refused = false;
  // The quantity and stop the form filled in (a modify's, from the order):
  // replaced by the first character typed, emptied by Backspace, as a
  // filled-in symbol or price is.
  bool qty_filled = false;
  bool stop_filled = false;
  // The working order the form changes (opened with "e" on it), by its key;
  // its symbol, side, type and time in force stay as they are.
  std::optional<std::string> modifying = std::nullopt;

  // The empty form for the given side: texts empty, LIMIT, DAY, focus on
  // the symbol.
  void reset(bool sell);
};

}  // namespace vornix::tui
