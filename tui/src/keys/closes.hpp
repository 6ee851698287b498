#pragma once
// Closing a position: whole ("x" on a position, the close_position hotkey)
// or half (the close_half hotkey), in the current account.
//
// - A close never sends more than the position less its closes still
//   working: the closes this session sent (CloseUnderWay: until their order
//   shows finished) and the orders the broker marks CLOSING. Plain limit
//   orders from the hotkeys or the form are not closes and are not
//   affected. With nothing left: "Close AAPL: a close for 100 is already
//   working". A whole close with part of the position already closing is a
//   market order for the rest.
// - Half is |position| / 2 rounded toward zero to the instrument's quantity
//   step (143 → 71, −5 → 2), as a limit at the quote; 0 is refused
//   ("Nothing to close: half of 1 share is less than one").
// - Above max_order_quantity or max_order_value a close is not refused (a
//   trader must always be able to get out) but waits for the same key again
//   within 5 s: "Close 100 AAPL is above max_order_quantity 10 — press again
//   to close". The second press works the close out afresh: when the
//   quantity has changed meanwhile, it asks again.
//
// What the status says is what was sent.

#include <string>

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

void close_whole(App& app, const core::Position& position, const term::KeyEvent& pressed);
void close_half(App& app, const core::Position& position, const term::KeyEvent& pressed);

// A whole close as one step of a flatten (by its BookAction id), by the same
// rules and requests, except that the flatten's own second press has
// confirmed it (its prompt named the limits it passes). What it says goes to
// the message log; a close that ends unsent tells the flatten why.
void close_for_flatten(App& app, const core::Position& position, std::uint64_t flatten);

// How much of the position in `symbol` the closes working or under way on
// `side` ("SELL" for a long, "BUY" for a short) close already.
double closing_quantity(const App& app, const std::string& symbol, const std::string& side);

}  // namespace vornix::tui
