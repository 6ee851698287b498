/*
 * Answers position and order requests through a shared TWS client until disconnect() empties the
 * client slot. Each request copies the shared pointer under the mutex and works on its copy with
 * the lock released, so a slow request does not hold up disconnect() or other requests at that
 * lock. The account id has a separate reader-writer lock.
 */
#include "vornix/ibkr/handle.hpp"

#include <utility>

#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/snapshots.hpp"

namespace vornix::ibkr {

IbkrHandle::IbkrHandle(std::shared_ptr<tws::Client> client, std::string account_id,
                       ShutdownFlag shutdown, Timings timings)
    : shutdown_(std::move(shutdown)),
      client_slot_(std::move(client)),
      account_id_(std::move(account_id)),
      timings_(timings) {}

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

// A get_positions() call that has already copied the old id finishes with it; later calls use the
// new one.
core::Result<void> IbkrHandle::switch_account(const std::string& account_id) {
  std::unique_lock lock(account_mutex_);
  account_id_ = account_id;
  return {};
}

core::Result<std::optional<std::vector<core::Position>>> IbkrHandle::get_positions() {
  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  // The first star unwraps the result, the second the shared pointer. The local copy keeps the
  // client alive until the request returns, even if disconnect() runs meanwhile.
  auto positions = request_positions(**client, account_id(), timings_.request_limit);
  if (!positions) {
    core::diagnostic_line("[ibkr] failed to fetch positions: " + positions.error().message);
    return core::fail(core::Error::config("Failed to fetch positions: " + positions.error().message));
  }
  return std::optional(std::move(*positions));
}

core::Result<std::optional<std::vector<core::Order>>> IbkrHandle::get_orders() {
  auto client = this->client();
  if (!client) return core::fail(std::move(client.error()));
  auto orders = request_open_orders(**client, timings_.request_limit);
  if (!orders) {
    core::diagnostic_line("[ibkr] failed to fetch open orders: " + orders.error().message);
    return core::fail(core::Error::config("Failed to fetch open orders: " + orders.error().message));
  }
  for (auto& order : *orders) order_times_.stamp(order);
  return std::optional(std::move(*orders));
}

void IbkrHandle::disconnect() {
  core::diagnostic_line("[ibkr] disconnect: setting shutdown flag");
  // Set before the client is released, so a thread woken by the closing connection can already see
  // the flag.
  shutdown_->store(true);
  // TWS is told to stop the quote line while the connection still stands.
  quotes_.close();
  std::shared_ptr<tws::Client> taken;
  {
    std::lock_guard lock(client_mutex_);
    // Only the swap happens under the lock; the reference is released after it. A second
    // disconnect() finds the slot null and takes the "already gone" branch.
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
