#include "session_orders.hpp"

#include <string>

#include "app/app.hpp"
#include "program/release_memory.hpp"

namespace vornix::tui {

const OrdersView& SessionOrders::view() const {
  if (view_stamp_ != stamp_) {
    view_ = orders_view(map_, held_);
    view_stamp_ = stamp_;
  }
  return view_;
}

void SessionOrders::merge(std::vector<core::Order>&& orders) {
  touch();
  for (const core::Order& order : orders) {
    const std::string_view key = order_key(order);
    if (key.empty()) continue;
    if (const auto found = map_.find(std::string(key)); found != map_.end()) {
      found->second = ScreenOrder(order);
    } else {
      map_.emplace(std::string(key), ScreenOrder(order));
    }
  }
  std::vector<core::Order>().swap(orders);
}

void App::sync_session_orders() {
  synced_orders_stamp = state.orders_stamp;
  // Compared with what was seen of each order before it is merged.
  announce_order_news(*this, state.orders);
  const std::size_t merged = state.orders.size();
  // The list is taken over and freed: the session map is the one store of
  // orders the screen reads, and the state's list would only double it.
  session_orders.merge(std::move(state.orders));
  if (merged >= kLargeOrderList) release_freed_memory();
}

}  // namespace vornix::tui
