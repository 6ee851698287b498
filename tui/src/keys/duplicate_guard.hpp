#pragma once
// An order just like one sent a moment ago is most likely a key pressed
// twice: the orders sent in the last duplicate_window_ms are remembered, and
// one with the same account, symbol, side, quantity, type and price is sent
// only on a second press.

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "keys/key_press.hpp"
#include "keys/order_ticket.hpp"

namespace vornix::tui {

class RecentOrders {
 public:
  // How long ago an order like this one was sent, when that was within the
  // window; nothing otherwise (a window of 0 remembers nothing).
  std::optional<std::chrono::milliseconds> sent_within(const OrderTicket& ticket, std::chrono::milliseconds window,
                                                       KeyClock::time_point now);
  void sent(const OrderTicket& ticket, KeyClock::time_point at);

 private:
  struct Sent {
    OrderTicket ticket;
    KeyClock::time_point at;
  };
  // Oldest first; never more than kKept.
  static constexpr std::size_t kKept = 64;
  std::deque<Sent> sent_;
};

// "Same order sent 0.4 s ago".
std::string same_order_text(std::chrono::milliseconds ago);

}  // namespace vornix::tui
