#pragma once
// The session's order map, the one store of orders the screen reads: one
// entry per order chain (key: orderChainId, else orderId), each in its latest
// version, with its display order and realised P&L kept beside it. Each
// entry is a ScreenOrder: what the screen shows of the order, not all of it.
//
// The display order and the P&L need a sort and a match over every order;
// they are rebuilt only when the map has changed since they were last asked
// for, not on every frame and every loop turn. Every way of changing the map
// (including non-const access to its entries) moves its change stamp on, so
// nothing can change an order behind the cached view's back.

#include <cstdint>
#include <string>
#include <utility>

#include "screen/orders_view.hpp"

namespace vornix::tui {

class SessionOrders {
 public:
  SessionOrders() = default;
  SessionOrders(const SessionOrders& other) : map_(other.map_), held_(other.held_) {}
  SessionOrders(SessionOrders&& other) noexcept : map_(std::move(other.map_)), held_(std::move(other.held_)) {
    other.touch();
  }
  SessionOrders& operator=(const SessionOrders& other) {
    held_ = other.held_;
    return *this = OrderMap(other.map_);
  }
  SessionOrders& operator=(SessionOrders&& other) noexcept {
    map_ = std::move(other.map_);
    held_ = std::move(other.held_);
    other.touch();
    touch();
    return *this;
  }
  SessionOrders& operator=(OrderMap orders) {
    map_ = std::move(orders);
    touch();
    return *this;
  }

  // --- reading: leaves the cached view alone ---
  const OrderMap& map() const { return map_; }
  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  std::size_t count(const std::string& key) const { return map_.count(key); }
  OrderMap::const_iterator find(const std::string& key) const { return map_.find(key); }
  bool contains(const std::string& key) const { return map_.contains(key); }
  const ScreenOrder& at(const std::string& key) const { return map_.at(key); }
  OrderMap::const_iterator begin() const { return map_.begin(); }
  OrderMap::const_iterator end() const { return map_.end(); }

  // Moves on each time the map may have changed.
  std::uint64_t stamp() const { return stamp_; }

  // The orders newest first and the realised P&L, as orders_view() gives
  // them for map() and holdings(); rebuilt here only when the stamp has
  // moved since the last call. The pointers and keys point into the map: valid until the
  // next change.
  const OrdersView& view() const;

  // --- changing: each moves the stamp on ---
  ScreenOrder& operator[](const std::string& key) {
    touch();
    return map_[key];
  }
  template <typename... Args>
  auto emplace(Args&&... args) {
    touch();
    return map_.emplace(std::forward<Args>(args)...);
  }
  auto insert_or_assign(std::string key, ScreenOrder order) {
    touch();
    return map_.insert_or_assign(std::move(key), std::move(order));
  }
  void erase(const std::string& key) {
    touch();
    map_.erase(key);
  }
  // Empties the map and gives its memory back.
  void clear() {
    touch();
    OrderMap().swap(map_);
  }
  OrderMap::iterator begin() {
    touch();
    return map_.begin();
  }
  OrderMap::iterator end() { return map_.end(); }

  // What the account holds, which the realised P&L starts from; a new value
  // moves the stamp on, the same one does not.
  void hold(Holdings held) {
    if (held == held_) return;
    held_ = std::move(held);
    touch();
  }
  const Holdings& holdings() const { return held_; }

  // Merges a new order list in: each order with a usable key (an empty
  // orderChainId does not fall back to the orderId) replaces its chain's
  // entry with what the screen shows of it. `orders` is emptied and its
  // memory given back: the full orders are not kept.
  void merge(std::vector<core::Order>&& orders);

 private:
  void touch() { ++stamp_; }

  OrderMap map_;
  Holdings held_;
  std::uint64_t stamp_ = 1;
  mutable std::uint64_t view_stamp_ = 0;
  mutable OrdersView view_;
};

}  // namespace vornix::tui
