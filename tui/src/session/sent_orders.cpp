/*
 * Extracts order ids from broker answers and keeps those still awaiting an update in one list
 * guarded by a mutex. Answers are parsed before the lock is taken, so it covers only work on the
 * list.
 */
#include "sent_orders.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vornix::tui {

std::optional<std::string> json_order_id(std::string_view answer) {
  // With exceptions off, text that is not JSON gives a discarded value, which is no object, so
  // plain answers end here without a throw.
  const auto json = nlohmann::json::parse(answer, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  for (const char* field : {"orderId", "orderChainId"}) {
    const auto found = json.find(field);
    if (found == json.end()) continue;
    if (found->is_string() && !found->get<std::string>().empty()) return found->get<std::string>();
    if (found->is_number_integer()) return found->dump();
  }
  return std::nullopt;
}

std::optional<std::string> answer_order_id(std::string_view answer) {
  if (auto id = json_order_id(answer)) return id;
  constexpr std::string_view kBefore = "Order ";
  constexpr std::string_view kAfter = " submitted";
  if (!answer.starts_with(kBefore) || !answer.ends_with(kAfter)) return std::nullopt;
  // "Order submitted" (15 characters) passes both tests by sharing its space; without this check
  // the length below, 15 - 6 - 10, would wrap around.
  if (answer.size() <= kBefore.size() + kAfter.size()) return std::nullopt;
  return std::string(answer.substr(kBefore.size(), answer.size() - kBefore.size() - kAfter.size()));
}

void SentOrders::note_answer(std::string_view answer) {
  auto id = answer_order_id(answer);
  if (!id) return;
  std::lock_guard lock(mutex_);
  if (std::ranges::find(awaited_, *id) == awaited_.end()) awaited_.push_back(std::move(*id));
}

void SentOrders::note_update(const std::vector<core::Order>& orders) {
  std::lock_guard lock(mutex_);
  if (awaited_.empty()) return;
  // The noted id may be of either kind, so both are compared.
  std::erase_if(awaited_, [&](const std::string& id) {
    return std::ranges::any_of(orders, [&](const core::Order& order) {
      return order.order_id == id || order.order_chain_id == id;
    });
  });
}

std::vector<std::string> SentOrders::awaited() const {
  std::lock_guard lock(mutex_);
  return awaited_;
}

void SentOrders::clear() {
  std::lock_guard lock(mutex_);
  awaited_.clear();
}

}  // namespace vornix::tui
