#include "screen/orders_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

namespace vornix::tui {

namespace {

constexpr std::array<std::string_view, 6> kFinishedStatuses = {"FILLED",   "COMPLETED", "CANCELLED",
                                                               "CANCELED", "REJECTED",  "EXPIRED"};

std::string_view text_or_empty(const SharedText& text) { return text ? std::string_view(*text) : std::string_view(); }

struct Keyed {
  std::string_view time;
  const ScreenOrder* order;
};

std::vector<Keyed> keyed_oldest_first(const OrderMap& orders) {
  std::vector<Keyed> keyed;
  keyed.reserve(orders.size());
  for (const auto& [key, order] : orders) keyed.push_back({order_time_key(order), &order});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.time < b.time; });
  return keyed;
}

std::vector<const ScreenOrder*> pointers(const std::vector<Keyed>& keyed) {
  std::vector<const ScreenOrder*> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(k.order);
  return out;
}

// Newest first from oldest first: the runs of equal keys in reverse, each
// run keeping its own (map) order, which is what a stable descending sort
// gives.
std::vector<const ScreenOrder*> reversed_runs(const std::vector<Keyed>& oldest) {
  std::vector<const ScreenOrder*> out;
  out.reserve(oldest.size());
  std::size_t end = oldest.size();
  while (end > 0) {
    std::size_t begin = end - 1;
    while (begin > 0 && oldest[begin - 1].time == oldest[end - 1].time) --begin;
    for (std::size_t i = begin; i < end; ++i) out.push_back(oldest[i].order);
    end = begin;
  }
  return out;
}

struct Lot {
  double price;
  double quantity;
};

}  // namespace

std::string_view order_time_key(const ScreenOrder& order) { return order.time().value_or(std::string_view()); }

std::string_view order_key(const ScreenOrder& order) { return order.key(); }

bool is_finished(const ScreenOrder& order) {
  if (!order.status) return false;
  return std::ranges::find(kFinishedStatuses, std::string_view(*order.status)) != kFinishedStatuses.end();
}

std::vector<const ScreenOrder*> newest_first(const OrderMap& orders) {
  return reversed_runs(keyed_oldest_first(orders));
}

std::vector<const ScreenOrder*> oldest_first(const OrderMap& orders) {
  return pointers(keyed_oldest_first(orders));
}

std::vector<ScreenOrder> sorted_orders(const OrderMap& orders) {
  std::vector<ScreenOrder> out;
  out.reserve(orders.size());
  for (const ScreenOrder* order : newest_first(orders)) out.push_back(*order);
  return out;
}

std::unordered_map<std::string_view, double> realised_pnl(const std::vector<const ScreenOrder*>& oldest) {
  std::unordered_map<std::string_view, std::deque<Lot>> lots;
  for (const ScreenOrder* order : oldest) {
    if (text_or_empty(order->position_effect) != "OPENING" || !is_finished(*order)) continue;
    const auto average = order->average_price();
    const auto filled_quantity = order->filled_quantity();
    if (!average || !filled_quantity) continue;
    const double filled = *filled_quantity;
    if (filled == 0.0 || std::isnan(filled)) continue;
    if (!order->instrument || order->instrument->empty()) continue;
    lots[*order->instrument].push_back({*average, std::fabs(filled)});
  }

  std::unordered_map<std::string_view, double> pnl;
  if (lots.empty()) return pnl;
  for (const ScreenOrder* order : oldest) {
    if (text_or_empty(order->position_effect) != "CLOSING" || !is_finished(*order)) continue;
    const auto average = order->average_price();
    if (!average) continue;
    const double closing_quantity = std::fabs(order->filled_quantity().value_or(0.0));
    if (closing_quantity <= 0.0) continue;
    const std::string_view key = order_key(*order);
    if (key.empty()) continue;
    const auto list = lots.find(text_or_empty(order->instrument));
    if (list == lots.end()) continue;

    const double closing_price = *average;
    const bool closes_short = order->side && *order->side == "BUY";
    double total = 0.0;
    double remaining = closing_quantity;
    auto& queue = list->second;
    while (remaining > 0.0 && !queue.empty()) {
      Lot& lot = queue.front();
      const double matched = std::min(remaining, lot.quantity);
      total += closes_short ? (lot.price - closing_price) * matched : (closing_price - lot.price) * matched;
      lot.quantity -= matched;
      remaining -= matched;
      if (lot.quantity < 0.0001) queue.pop_front();
    }
    pnl[key] = total;
  }
  return pnl;
}

OrdersView orders_view(const OrderMap& orders) {
  const auto keyed = keyed_oldest_first(orders);
  return OrdersView{reversed_runs(keyed), realised_pnl(pointers(keyed))};
}

}  // namespace vornix::tui
