#pragma once
// One order as it will go to the broker, and how it reads: the form's
// summary line, the hotkeys' statuses and the questions asked before an
// order goes all read the same record that is sent, so that what the screen
// says is what was sent.

#include <optional>
#include <string>
#include <string_view>

namespace vornix::tui {

struct App;

struct OrderTicket {
  std::string account;  // the current account's id, empty without one
  std::string symbol;
  bool sell = false;
  double quantity = 0;
  bool market = false;          // else LIMIT
  std::optional<double> price;  // LIMIT only
  bool gtc = false;             // else DAY
  // Decimals the price is written with: the instrument's tick.
  int price_decimals = 2;
  // A stop order (IBKR) is triggered at this price: with `market` a stop,
  // else a stop limit whose limit is `price`.
  std::optional<double> stop_price = std::nullopt;
};

std::string_view side_word(const OrderTicket& ticket);   // "BUY", "SELL"
// "LIMIT", "MARKET", "STOP", "STOP_LIMIT" (the broker's words).
std::string_view type_word(const OrderTicket& ticket);
std::string_view tif_word(const OrderTicket& ticket);    // "DAY", "GTC"

// The price with the ticket's decimals: "150.20".
std::string price_text(const OrderTicket& ticket, double price);

// "BUY 5 AAPL LIMIT 150.20 DAY", "SELL 2 MSFT MARKET GTC", "SELL 5 AAPL STOP
// 148.50 DAY", "SELL 5 AAPL STOP 148.50 LIMIT 148.00 DAY".
std::string ticket_line(const OrderTicket& ticket);

// The price rounded to that many decimals (a quote plus an offset lands
// between ticks).
double round_to_decimals(double price, int decimals);

// Why a quantity cannot be sent for this symbol, or nothing: it must be a
// whole number of the instrument's quantity steps, above 0. The quantity
// comes first, for the caller to name: "2.5 is not a whole number of
// shares", "0.015 is not a whole number of steps of 0.01", "-3 is not
// above 0".
std::optional<std::string> quantity_step_problem(const App& app, std::string_view symbol, double quantity);

}  // namespace vornix::tui
