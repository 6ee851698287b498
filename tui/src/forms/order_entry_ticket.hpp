#pragma once
// The order the order entry form holds, read one way for both its summary
// line and its Enter: what the line shows is what Enter sends.

#include <expected>
#include <string>

#include "app/app.hpp"
#include "keys/order_ticket.hpp"

namespace vornix::tui {

// The order as it will go, or the first thing missing, in the order Enter
// checks them: "Enter symbol"; "Enter valid quantity", "Qty 2.5 is not a
// whole number of shares"; for STOP and STOP LIMIT "Enter valid stop
// price", "Stop: Price takes a number with at most 2 decimals"; for LIMIT
// and STOP LIMIT "Enter valid price", "Price takes a number with at most 2
// decimals". The symbol is the field without white
// space at its ends, in upper case; the price is the number typed, never
// rounded.
std::expected<OrderTicket, std::string> form_ticket(const App& app);

// The form's summary line: the order ("BUY 5 AAPL LIMIT 150.20 DAY  ≈
// 751.00", valued at its limit, a market order at the quote it would meet)
// and a note beside it ("no quote to check against" for a limit without a
// quote); without an order, no order and what is missing as the note.
struct FormSummary {
  std::string order;
  std::string note;
};
FormSummary form_summary(const App& app);

// "Price takes a number with at most 2 decimals".
std::string price_decimals_text(int decimals);

// The symbol field as it is sent: without white space at its ends, in upper
// case.
std::string form_symbol(const OrderEntry& form);

// The digits after the "." of a number as typed: "150.25" → 2, "7" → 0.
int decimals_typed(std::string_view number);

}  // namespace vornix::tui
