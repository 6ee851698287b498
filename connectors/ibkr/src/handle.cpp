/*
 * Holds the state that the connector's threads share: the client, the current account and the
 * memory of orders by id. Each of the three has its own mutex, held just long enough to copy or
 * change a value, never during a request to TWS. Requests first take their own reference to the
 * client through client(), so a disconnect in between cannot destroy it under them. What the
 * remember methods store is later read through known_order by modify_order and the order stream.
 */
#include "vornix/ibkr/handle.hpp"

#include <charconv>
#include <utility>

#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/snapshots.hpp"

namespace vornix::ibkr {

// client_id_ reads the pointer that client_slot_ moves away, so it must be declared before
// client_slot_ in the class: members are initialised in declaration order, not in the order of
// this list.
IbkrHandle::IbkrHandle(std::shared_ptr<tws::Client> client, std::string account_id,
                       ShutdownFlag shutdown, Timings timings, std::size_t market_data_lines)
    : shutdown_(std::move(shutdown)),
      client_id_(client ? client->client_id() : 0),
      client_slot_(std::move(client)),
      account_id_(std::move(account_id)),
      timings_(timings),
      quotes_(market_data_lines) {}

core::Result<std::shared_ptr<tws::Client>> IbkrHandle::client() const {
  std::shared_ptr<tws::Client> client;
  {
    std::lock_guard lock(client_mutex_);
    client = client_slot_;
  }
  if (!client) return core::fail(core::Error::config("IBKR client disconnected"));
  return client;
}

std::string IbkrHandle::account_id() const {
  std::shared_lock lock(account_mutex_);
  return account_id_;
}

// Account and switch count are read under one lock, so they belong together. The count also
// reveals a switch away and back: from A to B to A the name is the same, but the count is two
// higher.
AccountTurn IbkrHandle::account_turn() const {
  std::shared_lock lock(account_mutex_);
  return AccountTurn{account_id_, switches_};
}

// Orders without an id, or whose id is not wholly an int, are skipped: "12x" parses as 12 but
// stops before the end, so it is not stored.
void IbkrHandle::remember_orders(const std::vector<core::Order>& orders) {
  for (const auto& order : orders) {
    if (!order.order_id) continue;
    const std::string& text = *order.order_id;
    int id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) continue;
    remember_order(id, order.account.value_or(""));
  }
}

// Sets the account alone; a sent order or TWS record already stored under the id stays.
void IbkrHandle::remember_order(int order_id, std::string account) {
  std::lock_guard lock(orders_mutex_);
  known_orders_[order_id].account = std::move(account);
}

// Replaces the whole entry, so a record left under the same id is dropped. Id and account are
// copied out before `sent` is moved into the entry.
void IbkrHandle::remember_placed(tws::OpenOrder sent) {
  std::lock_guard lock(orders_mutex_);
  const int id = sent.order_id;
  std::string account = sent.order.account;
  known_orders_.insert_or_assign(
      id, KnownOrder{.account = std::move(account), .placed = std::move(sent), .record = std::nullopt});
}

// Keeps `placed` beside the record: modify_order prefers the record, while the order stream tells
// from `placed` that this session sent the order.
void IbkrHandle::remember_record(const tws::OpenOrder& record) {
  std::lock_guard lock(orders_mutex_);
  KnownOrder& known = known_orders_[record.order_id];
  known.account = record.order.account;
  known.record = record;
}

// Returns a copy, so the caller may go on using it after another thread has changed or forgotten
// the entry.
std::optional<KnownOrder> IbkrHandle::known_order(int order_id) const {
  std::lock_guard lock(orders_mutex_);
  const auto found = known_orders_.find(order_id);
  if (found == known_orders_.end()) return std::nullopt;
  return found->second;
}

void IbkrHandle::forget_order(int order_id) {
  std::lock_guard lock(orders_mutex_);
  known_orders_.erase(order_id);
}

core::Result<void> IbkrHandle::switch_account(const std::string& account_id) {
  std::unique_lock lock(account_mutex_);
  account_id_ = account_id;
  ++switches_;
  return {};
}

core::Result<std::optional<std::vector<core::Position>>> IbkrHandle::get_positions() {
  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  auto positions = request_positions(**client, account_id(), timings_.request_limit);
  if (!positions) {
    log_fetch_failure("positions", positions.error());
    return core::fail(core::Error::config("Failed to fetch positions: " + positions.error().message));
  }
  return std::optional(std::move(*positions));
}

core::Result<std::optional<std::vector<core::Order>>> IbkrHandle::get_orders() {
  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  auto orders = request_open_orders(**client, timings_.request_limit);
  if (!orders) {
    log_fetch_failure("open orders", orders.error());
    return core::fail(core::Error::config("Failed to fetch open orders: " + orders.error().message));
  }
  // Remembering and stamping come first, because the last step moves the list away and narrows it
  // to the current account.
  remember_orders(*orders);
  for (auto& order : *orders) order_times_.stamp(order);
  return std::optional(orders_of_account(std::move(*orders), account_id()));
}

// The order matters: the flag is up before anything ends, and the quotes close while the slot
// still holds the client. A second call finds the slot empty and only logs that.
void IbkrHandle::disconnect() {
  core::diagnostic_line("[ibkr] disconnect: setting shutdown flag");
  shutdown_->store(true);
  // TWS is told to stop the quote lines while the connection still stands.
  quotes_.close();
  std::shared_ptr<tws::Client> taken;
  {
    // The pointer is taken out under the lock but released after it, so the client's teardown
    // never runs with client_mutex_ held.
    std::lock_guard lock(client_mutex_);
    taken = std::exchange(client_slot_, nullptr);
  }
  if (taken) {
    // Releasing the last reference closes the socket and ends every open
    // subscription, which wakes the P&L thread. Another thread may still
    // hold a reference for a moment; it releases it when its request ends.
    taken.reset();
    core::diagnostic_line("[ibkr] disconnect: client dropped, subscriptions will unblock");
  } else {
    core::diagnostic_line("[ibkr] disconnect: client already gone");
  }
}

}  // namespace vornix::ibkr
