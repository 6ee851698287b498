/*
 * Keeps sent orders in the order they were added, so a lookup can trim those whose age has reached
 * the window from the front and then search the rest.
 */
#include "keys/duplicate_guard.hpp"

#include <fmt/format.h>

namespace vornix::tui {

namespace {

bool same_order(const OrderTicket& a, const OrderTicket& b) {
  // Two market orders match whatever prices their tickets carry.
  return a.account == b.account && a.symbol == b.symbol && a.sell == b.sell && a.quantity == b.quantity &&
         a.market == b.market && (a.market || a.price == b.price) && a.stop_price == b.stop_price;
}

}  // namespace

std::optional<std::chrono::milliseconds> RecentOrders::sent_within(const OrderTicket& ticket,
                                                                   std::chrono::milliseconds window,
                                                                   KeyClock::time_point now) {
  while (!sent_.empty() && now - sent_.front().at >= window) sent_.pop_front();
  // Searched newest first, so the age returned is that of the latest matching order; entries
  // stamped after `now` are passed over.
  for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
    if (it->at <= now && same_order(it->ticket, ticket)) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(now - it->at);
    }
  }
  return std::nullopt;
}

void RecentOrders::sent(const OrderTicket& ticket, KeyClock::time_point at) {
  sent_.push_back({ticket, at});
  // The 65th order pushes out the oldest, even one still inside the window.
  if (sent_.size() > kKept) sent_.pop_front();
}

std::string same_order_text(std::chrono::milliseconds ago) {
  return fmt::format("Same order sent {:.1f} s ago", static_cast<double>(ago.count()) / 1000.0);
}

}  // namespace vornix::tui
