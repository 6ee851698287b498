#pragma once
// The orders this session sent that have had no update yet: learned from
// the broker's answers to placing an order or closing a position (the order
// id the answer names), and crossed off as each order's first version is
// handed to the journal. A disconnect waits, bounded, until the list is
// empty, so that an order sent just before "q" is journaled like any other
// (order_update_wait.hpp).
//
// Thread-safe: the answers are noted on the broker worker's thread, the
// updates on the main thread.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vornix/core/types.hpp"

namespace vornix::tui {

// The order id a JSON answer names (DXtrade): its "orderId", else its
// "orderChainId", as text or a whole number; none when it names no order.
std::optional<std::string> json_order_id(std::string_view answer);

// The order id a place or close answer names: json_order_id, or the id of
// IBKR's "Order {id} submitted".
std::optional<std::string> answer_order_id(std::string_view answer);

class SentOrders {
 public:
  // Notes the order a successful place or close answer names, if any.
  void note_answer(std::string_view answer);
  // Crosses off the orders of the list (by orderId or orderChainId).
  void note_update(const std::vector<core::Order>& orders);
  // The orders still without an update, in the order they were sent.
  std::vector<std::string> awaited() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> awaited_;
};

}  // namespace vornix::tui
