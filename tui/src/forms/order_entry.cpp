/*
 * Sets the order form back to its defaults for one side.
 */
#include "forms/order_entry.hpp"

namespace vornix::tui {

void OrderEntry::reset(bool sell) {
  *this = OrderEntry{};
  is_sell = sell;
}

}  // namespace vornix::tui
