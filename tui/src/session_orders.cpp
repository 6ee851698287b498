#include <string>

#include "app.hpp"
#include "screen/orders_view.hpp"

namespace vornix::tui {

void App::sync_session_orders() {
  synced_orders_stamp = state.orders_stamp;
  for (const core::Order& order : state.orders) {
    // An order without a usable key cannot be told apart from others; an
    // empty orderChainId does not fall back to the orderId.
    const std::string_view key = order_key(order);
    if (key.empty()) continue;
    session_orders.insert_or_assign(std::string(key), order);
  }
}

}  // namespace vornix::tui
