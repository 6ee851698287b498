#pragma once
// The questions asked before an order goes. A limit far through the market
// (market_check.hpp) and an order just like one sent a moment ago
// (duplicate_guard.hpp) are sent only when the key that sent them is pressed
// again within the confirmation window (confirmation.hpp); any other key
// drops them, saying "{order} — not sent". One question at a time, in that
// order. The question never hides the order: a hotkey's status line starts
// with it, the order form keeps its summary line above its message line.

#include <functional>
#include <string>

#include "keys/order_ticket.hpp"

namespace vornix::tui {

struct App;

struct OrderToSend {
  OrderTicket ticket;
  // The order in the words of the key that sends it: "Buy AAPL ×1 @ 195.41"
  // for a hotkey, the summary line for the form.
  std::string shown;
  bool from_form = false;
};

// Runs `send` for the order now, or once each question has had its second
// press of the key being handled. An order `send` queued (it returns true)
// is remembered as sent at that press's time.
void send_after_questions(App& app, OrderToSend order, std::function<bool(App&)> send);

}  // namespace vornix::tui
