#pragma once
// How the accumulated order map is shown: its display order and the
// realised P&L of each closing order, both rebuilt from the map every frame.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "screen/screen_order.hpp"
#include "vornix/core/types.hpp"

namespace vornix::tui {

using OrderMap = std::unordered_map<std::string, ScreenOrder>;

// transactionTime, else issueTime, else the empty text.
std::string_view order_time_key(const ScreenOrder& order);

// orderChainId when present (even empty), else orderId, else the empty text.
// (order_key of a core::Order is declared with ScreenOrder.)
std::string_view order_key(const ScreenOrder& order);

// FILLED, COMPLETED, CANCELLED, CANCELED, REJECTED or EXPIRED, exactly.
bool is_finished(const ScreenOrder& order);

// The orders of the map by time key compared as text, newest (greatest)
// first; orders with equal keys keep the map's iteration order. The
// pointers point into the map.
std::vector<const ScreenOrder*> newest_first(const OrderMap& orders);

// The same, oldest (smallest) first; equal keys again in map order.
std::vector<const ScreenOrder*> oldest_first(const OrderMap& orders);

// Copies of all orders in display order (newest first).
std::vector<ScreenOrder> sorted_orders(const OrderMap& orders);

// The realised P&L per order key: every finished CLOSING order (first leg's
// position effect) is matched first-in first-out against the lots of its
// instrument that finished OPENING orders built up; a later closing order of
// the same key replaces the figure. `oldest` must be in oldest-first order;
// the keys view into those orders.
std::unordered_map<std::string_view, double> realised_pnl(const std::vector<const ScreenOrder*>& oldest);

// Both orders and the P&L at once, sorting the map only once.
struct OrdersView {
  std::vector<const ScreenOrder*> rows;  // newest first
  std::unordered_map<std::string_view, double> pnl_by_key;
};
OrdersView orders_view(const OrderMap& orders);

}  // namespace vornix::tui
