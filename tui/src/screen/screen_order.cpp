/*
 * Packs a broker order into the smaller record the session map keeps. The constructor copies the
 * shared texts, marks which numbers are present and joins key and time in one string, which key()
 * and time() later cut apart at key_size_.
 */
#include "screen/screen_order.hpp"

namespace vornix::tui {

namespace {

const std::optional<std::string>& time_of(const core::Order& order) {
  return order.transaction_time ? order.transaction_time : order.issue_time;
}

}  // namespace

// The view points into `order` and must not outlive it.
std::string_view order_key(const core::Order& order) {
  const std::optional<std::string>& key = order.order_chain_id ? order.order_chain_id : order.order_id;
  return key ? std::string_view(*key) : std::string_view();
}

ScreenOrder::ScreenOrder(const core::Order& order)
    : instrument(order.instrument),
      side(order.side),
      type(order.type),
      status(order.status),
      position_effect(order.legs && !order.legs->empty() ? SharedText(order.legs->front().position_effect)
                                                         : SharedText()),
      time_in_force(order.tif ? order.tif : order.time_in_force) {
  set_number(kQuantity, order.quantity);
  set_number(kStopPrice, order.stop_price);
  set_number(kLimitPrice, order.limit_price);
  set_number(kAveragePrice, order.average_price);
  set_number(kFilledQuantity, order.filled_quantity);
  const std::string_view key_text = order_key(order);
  const std::optional<std::string>& time = time_of(order);
  texts_.reserve(key_text.size() + (time ? time->size() : 0));
  texts_ = key_text;
  key_size_ = static_cast<std::uint32_t>(key_text.size());
  // Key "A7" and time "10:30" are stored as "A710:30" with key_size_ 2. has_time_ tells an empty
  // time from none.
  if (time) {
    texts_ += *time;
    has_time_ = true;
  }
}

// An absent number leaves its bit clear; kAveragePrice, the third, sets bit 2 (value 4).
void ScreenOrder::set_number(Number which, const std::optional<double>& value) {
  if (!value) return;
  numbers_[which] = *value;
  present_ |= static_cast<std::uint8_t>(1U << which);
}

}  // namespace vornix::tui
