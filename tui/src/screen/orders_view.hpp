#pragma once
// How the accumulated order map is shown: its display order and the
// realised P&L of each closing order, both rebuilt from the map every frame.

#include <optional>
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

// What the account holds of an instrument, as the realised P&L needs it: the
// signed quantity held now, and the cost basis the session first saw it held
// at (kept after the position is gone, so that its close still has a price
// to be matched against).
struct Holding {
  double quantity = 0;
  std::optional<double> first_cost_basis;
  bool operator==(const Holding&) const = default;
};
using Holdings = std::unordered_map<std::string, Holding>;

// The realised P&L per order key, from every order with a fill (finished or
// still working), in time order, matched first-in first-out against lots:
//   - the lots of an instrument start with what was held before the first
//     fill the map knows of (the quantity held now less those fills), at the
//     first cost basis, when `held` gives one; then every OPENING order
//     (first leg's position effect) adds a lot;
//   - a CLOSING order is matched against them;
//   - an order without either effect (IBKR's, or legs without one) closes
//     what it goes against of the position held before it, and opens a lot
//     with the rest.
// A closing order of an instrument without lots gets no figure; a later
// closing order of the same key replaces the figure. `oldest` must be in
// oldest-first order; the keys view into those orders.
std::unordered_map<std::string_view, double> realised_pnl(const std::vector<const ScreenOrder*>& oldest,
                                                          const Holdings& held = {});

// Both orders and the P&L at once, sorting the map only once.
struct OrdersView {
  std::vector<const ScreenOrder*> rows;     // newest first
  std::vector<const ScreenOrder*> working;  // the rows not finished, newest first
  std::unordered_map<std::string_view, double> pnl_by_key;
};
OrdersView orders_view(const OrderMap& orders, const Holdings& held = {});

}  // namespace vornix::tui
