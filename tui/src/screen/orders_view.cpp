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
  // Times are compared as text, which follows the clock only while all timestamps share one format
  // and zone. An order without a time has an empty key and sorts as the oldest. The sort must be
  // stable, since reversed_runs relies on equal keys being in map order.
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

// An opening fill, with the quantity that no closing order has used up yet.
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

namespace {

// One order's fill as the matching sees it.
struct Fill {
  const ScreenOrder* order;
  std::string_view instrument;
  std::string_view effect;  // "OPENING", "CLOSING" or anything else
  double price;
  double quantity;  // signed: a buy adds, a sell takes away
};

// The order's fill, when it has one that can be placed: a price, a filled
// quantity that is a number other than 0, an instrument and a side (BUY or
// SELL, else the sign of the ordered quantity).
std::optional<Fill> fill_of(const ScreenOrder& order) {
  const auto average = order.average_price();
  const auto filled = order.filled_quantity();
  if (!average || !filled || *filled == 0.0 || std::isnan(*filled)) return std::nullopt;
  if (!order.instrument || order.instrument->empty()) return std::nullopt;
  double direction = 0.0;
  if (order.side == "BUY") {
    direction = 1.0;
  } else if (order.side == "SELL") {
    direction = -1.0;
  } else if (const auto quantity = order.quantity(); quantity && *quantity != 0.0) {
    direction = *quantity > 0.0 ? 1.0 : -1.0;
  }
  if (direction == 0.0) return std::nullopt;
  return Fill{&order, *order.instrument, text_or_empty(order.position_effect), *average,
              direction * std::fabs(*filled)};
}

// Matches `quantity` of a closing fill against the front lots; the P&L of
// what it matched.
double match_lots(std::deque<Lot>& lots, double quantity, double price, bool closes_short) {
  double total = 0.0;
  double remaining = quantity;
  while (remaining > 0.0 && !lots.empty()) {
    Lot& lot = lots.front();
    const double matched = std::min(remaining, lot.quantity);
    total += closes_short ? (lot.price - price) * matched : (price - lot.price) * matched;
    lot.quantity -= matched;
    remaining -= matched;
    if (lot.quantity < 0.0001) lots.pop_front();
  }
  return total;
}

}  // namespace

std::unordered_map<std::string_view, double> realised_pnl(const std::vector<const ScreenOrder*>& oldest,
                                                          const Holdings& held) {
  std::vector<Fill> fills;
  fills.reserve(oldest.size());
  std::unordered_map<std::string_view, double> filled_sum;  // per instrument, signed
  for (const ScreenOrder* order : oldest) {
    if (auto fill = fill_of(*order)) {
      filled_sum[fill->instrument] += fill->quantity;
      fills.push_back(*fill);
    }
  }

  // Before the first fill the map knows of, the account held what it holds
  // now less those fills.
  std::unordered_map<std::string_view, std::deque<Lot>> lots;
  std::unordered_map<std::string_view, double> position;
  for (const auto& [instrument, sum] : filled_sum) {
    const auto holding = held.find(std::string(instrument));
    const double before = (holding == held.end() ? 0.0 : holding->second.quantity) - sum;
    position[instrument] = before;
    if (before != 0.0 && holding != held.end() && holding->second.first_cost_basis) {
      lots[instrument].push_back({*holding->second.first_cost_basis, std::fabs(before)});
    }
  }
  // Every OPENING lot is there before any closing is matched, so that lots
  // are matched in time order among themselves whatever a closing's own time.
  for (const Fill& fill : fills) {
    if (fill.effect == "OPENING") lots[fill.instrument].push_back({fill.price, std::fabs(fill.quantity)});
  }

  std::unordered_map<std::string_view, double> pnl;
  for (const Fill& fill : fills) {
    double& held_before = position[fill.instrument];
    const double before = held_before;
    held_before += fill.quantity;
    if (fill.effect == "OPENING") continue;
    const double size = std::fabs(fill.quantity);
    // What the fill closes: all of it when it says so, else what it goes
    // against of the position held before it; the rest of it opens a lot,
    // after the closing part has been matched.
    double closing = size;
    if (fill.effect != "CLOSING") {
      const bool against = before != 0.0 && (before > 0.0) != (fill.quantity > 0.0);
      closing = against ? std::min(size, std::fabs(before)) : 0.0;
    }
    const std::string_view key = order_key(*fill.order);
    if (const auto list = lots.find(fill.instrument); closing > 0.0 && !key.empty() && list != lots.end()) {
      pnl[key] = match_lots(list->second, closing, fill.price, fill.quantity > 0.0);
    }
    if (fill.effect != "CLOSING" && size > closing) lots[fill.instrument].push_back({fill.price, size - closing});
  }
  return pnl;
}

OrdersView orders_view(const OrderMap& orders, const Holdings& held) {
  const auto keyed = keyed_oldest_first(orders);
  OrdersView view{reversed_runs(keyed), {}, realised_pnl(pointers(keyed), held)};
  for (const ScreenOrder* order : view.rows) {
    if (!is_finished(*order)) view.working.push_back(order);
  }
  return view;
}

}  // namespace vornix::tui
