/*
 * Turns repeated order lists into one-time events and words them for the status line. take
 * compares each order with the fill and end remembered under its key, emits what is new, then
 * updates that memory, so the same list given twice yields nothing the second time. A first-seen
 * order is held against the start time, and a cancel asked for beforehand is swallowed.
 * order_event_text only formats an event.
 */
#include "order_news.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "keys/order_limits.hpp"
#include "screen/screen_order.hpp"

namespace vornix::tui {

namespace {

// A sliver below a whole unit, so that 9.9999999 filled of 10 is the whole.
constexpr double kQuantityEpsilon = 1e-9;

bool ended(const core::Order& order) {
  if (!order.status) return false;
  const std::string& status = *order.status;
  return status == "REJECTED" || status == "CANCELLED" || status == "CANCELED" || status == "EXPIRED";
}

double filled_of(const core::Order& order) {
  // A missing or NaN quantity counts as nothing filled, and the sign is dropped, so -5 compares as
  // 5.
  const double filled = std::fabs(order.filled_quantity.value_or(0.0));
  return std::isnan(filled) ? 0.0 : filled;
}

// "YYYY-MM-DDTHH:MM:SS" of the order's time, which sorts as the time does.
std::string_view time_of(const core::Order& order) {
  const auto& time = order.transaction_time ? order.transaction_time : order.issue_time;
  return time ? std::string_view(*time).substr(0, 19) : std::string_view();
}

OrderEvent event_of(const core::Order& order, OrderEvent::Kind kind, std::optional<double> price) {
  const double quantity = std::fabs(order.quantity.value_or(0.0));
  return OrderEvent{.kind = kind,
                    .key = std::string(order_key(order)),
                    .symbol = order.instrument.value_or(""),
                    .side = order.side.value_or(""),
                    .quantity = std::isnan(quantity) ? 0.0 : quantity,
                    .filled = filled_of(order),
                    .price = price};
}

}  // namespace

std::vector<OrderEvent> OrderNews::take(const std::vector<core::Order>& orders) {
  std::vector<OrderEvent> news;
  for (const core::Order& order : orders) {
    const std::string_view key = order_key(order);
    if (key.empty()) continue;
    const auto [found, first_seen] = seen_.try_emplace(std::string(key));
    Seen& seen = found->second;
    // An order seen before may always speak; a new one only when its time is not before a start
    // that was set. A missing time gives an empty text, which sorts before any start, so that
    // order stays silent but is still remembered below: 3 filled now is quiet, 5 filled later is
    // news.
    const bool told = !first_seen || (!since_.empty() && time_of(order) >= since_);
    const double filled = filled_of(order);
    const bool ends = ended(order);

    if (told && filled > seen.filled + kQuantityEpsilon) {
      const double quantity = std::fabs(order.quantity.value_or(0.0));
      // The negated comparison makes a fill whole also when the ordered quantity is absent, zero
      // or NaN; 3 of 10 is partial unless the status says FILLED.
      const bool whole = order.status == "FILLED" || !(filled + kQuantityEpsilon < quantity);
      news.push_back(event_of(order, whole ? OrderEvent::Kind::Filled : OrderEvent::Kind::PartlyFilled,
                              order.average_price));
    }
    // The erase uses up the request for a cancel, and it silences an expiry of that order too; a
    // reject is told regardless and leaves the request in place.
    if (told && ends && !seen.ended) {
      const std::string_view status = *order.status;
      if (status == "REJECTED") {
        news.push_back(event_of(order, OrderEvent::Kind::Rejected, order.limit_price));
      } else if (cancels_asked_.erase(std::string(key)) == 0) {
        news.push_back(event_of(order, status == "EXPIRED" ? OrderEvent::Kind::Expired : OrderEvent::Kind::Cancelled,
                                order.limit_price));
      }
    }
    // Never lowered: after 5, a list saying 3 and then 5 again brings no second fill.
    seen.filled = std::max(seen.filled, filled);
    seen.ended = seen.ended || ends;
  }
  return news;
}

std::string order_event_text(const OrderEvent& event, int decimals) {
  const std::string price = event.price ? fmt::format(" @ {:.{}f}", *event.price, decimals) : "";
  const std::string order = " (order " + event.key + ")";
  const std::string side = event.side.empty() ? "" : event.side + " ";
  const std::string ordered = event.quantity > 0 ? plain_number(event.quantity) + " " : "";
  switch (event.kind) {
    case OrderEvent::Kind::Filled:
      return "Filled " + side + plain_number(event.filled) + " " + event.symbol + price + order;
    case OrderEvent::Kind::PartlyFilled: {
      // The filled number is the running total, not the latest part: 3 and then 2 more of 10 reads
      // 5 of 10.
      const std::string of = event.quantity > 0 ? " of " + plain_number(event.quantity) : "";
      return "Partly filled " + plain_number(event.filled) + of + " " + side + event.symbol + price + order;
    }
    case OrderEvent::Kind::Rejected:
      return "Rejected " + side + ordered + event.symbol + price + order;
    case OrderEvent::Kind::Cancelled:
    case OrderEvent::Kind::Expired: {
      const std::string word = event.kind == OrderEvent::Kind::Expired ? "Expired " : "Cancelled ";
      const std::string filled = event.filled > 0 ? ", " + plain_number(event.filled) + " filled" : "";
      return word + side + ordered + event.symbol + price + order + filled;
    }
  }
  return {};
}

}  // namespace vornix::tui
