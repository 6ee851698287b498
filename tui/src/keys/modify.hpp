#pragma once
// Changing a working order ("e" on the selected order of the orders table):
// the order form opens filled with the order, titled "Modify order 1002",
// its symbol, side, type and time in force fixed, the quantity and prices
// editable, the focus on the price. Enter checks the new values as for a
// new order (the order limits, the market check) and sends the change:
//
// - IBKR changes the order in place (placeOrder under its own id): "Modified
//   1002: BUY 5 AAPL LIMIT 151.00 DAY"; a change TWS refuses leaves the
//   order as it was: "Modify of 1002 refused: {reason}; the order stands as
//   it was".
// - DXtrade has no change request, so the order is replaced: cancelled
//   first, and once it shows CANCELLED (within kCancelLimit) the new order
//   is placed for what was left of it. When the cancel ends otherwise
//   (refused, the order filled meanwhile, no CANCELLED in time), nothing new
//   is placed and the form says why.

#include <string>

#include "app/app.hpp"
#include "keys/order_ticket.hpp"

namespace vornix::tui {

// "e" in the main screen.
void open_modify(App& app);

// Whether the session changes orders in place (IBKR) or replaces them.
bool modifies_in_place(const App& app);

// Sends the change of the order the form modifies to `ticket`'s values; the
// answers show on the form. Returns whether it was queued.
bool send_modify(App& app, const std::string& order_key, const OrderTicket& ticket);

// A loop turn's look at the replaces under way: the cancel that ended in
// CANCELLED places the new order, any other end or the time running out
// stops the replace.
void follow_replaces(App& app);

}  // namespace vornix::tui
