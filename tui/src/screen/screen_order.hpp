#pragma once
// One order as the session map keeps it for the screen: only what the orders
// table shows, what its keys and the realised P&L need, and no more. The
// full order (legs, raw instrument JSON, ids and times the screen never
// shows) goes to the journal, which writes every version; the screen holds
// its latest version of each chain in about a sixth of the room.
//
// Texts of which there are few (instrument, side, type, status, position
// effect) are shared between records; the order's key and time, new with
// every order, are kept in one string of the record's own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/shared_text.hpp"
#include "vornix/core/types.hpp"

namespace vornix::tui {

// orderChainId when present (even empty), else orderId, else the empty text.
std::string_view order_key(const core::Order& order);

class ScreenOrder {
 public:
  ScreenOrder() = default;
  // Takes from `order` what the screen uses (implicit: the session map is
  // filled with broker orders).
  ScreenOrder(const core::Order& order);  // NOLINT(google-explicit-constructor)

  SharedText instrument;
  SharedText side;
  SharedText type;
  SharedText status;
  SharedText position_effect;  // the first leg's positionEffect
  SharedText time_in_force;    // tif, else timeInForce

  std::optional<double> quantity() const { return number(kQuantity); }
  std::optional<double> limit_price() const { return number(kLimitPrice); }
  std::optional<double> average_price() const { return number(kAveragePrice); }
  std::optional<double> filled_quantity() const { return number(kFilledQuantity); }
  std::optional<double> stop_price() const { return number(kStopPrice); }

  // The order's order_key().
  std::string_view key() const { return std::string_view(texts_).substr(0, key_size_); }
  // transactionTime, else issueTime; nothing without either.
  std::optional<std::string_view> time() const {
    if (!has_time_) return std::nullopt;
    return std::string_view(texts_).substr(key_size_);
  }

 private:
  enum Number : std::uint8_t { kQuantity, kLimitPrice, kAveragePrice, kFilledQuantity, kStopPrice, kNumbers };

  std::optional<double> number(Number which) const {
    if ((present_ & (1U << which)) == 0) return std::nullopt;
    return numbers_[which];
  }
  void set_number(Number which, const std::optional<double>& value);

  double numbers_[kNumbers] = {};
  std::string texts_;  // the key, then the time
  std::uint32_t key_size_ = 0;
  std::uint8_t present_ = 0;  // one bit per number that is present
  bool has_time_ = false;
};

}  // namespace vornix::tui
