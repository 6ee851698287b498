/*
 * Opens a TWS session and assembles what the application needs to run it: a filled state, a handle
 * for requests and a streamer for pushed events. Control runs in one line through connect: client,
 * managed accounts, choice of account, live-trading guard, snapshots, subscriptions, then the
 * objects that own them. Failure to connect, list accounts, pass the guard or subscribe ends the
 * attempt with an error, while a failed snapshot merely leaves its part of the state unfilled. The
 * order matters: the guard needs the account in the state, and the handle takes over the client
 * only after the last direct request on it.
 */
#include "vornix/ibkr/connect.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/handle.hpp"
#include "vornix/ibkr/snapshots.hpp"
#include "vornix/ibkr/types.hpp"

namespace vornix::ibkr {

namespace {

// Wraps around instead of overflowing for ids near the 32-bit limit.
std::int32_t next_client_id(std::int32_t client_id) {
  // The sum is done unsigned because signed overflow is undefined: 2147483647 becomes 2147483648
  // unsigned, which converts back to -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(client_id) + 1U);
}

bool client_id_in_use(const tws::Error& error) { return error.code == 326; }

// The configured client id, and only when TWS answers that it is in use
// (326) the ones after it, at most client_id_tries in all. The failure of
// the last try when none connects.
tws::Result<std::shared_ptr<tws::Client>> connect_client(const std::string& address, std::int32_t configured,
                                                         const tws::ConnectOptions& options) {
  std::int32_t client_id = configured;
  for (int attempt = 1;; ++attempt) {
    core::diagnostic_line("[ibkr] connecting to " + address + " with client_id=" + std::to_string(client_id));
    auto connected = tws::Client::connect(address, client_id, options);
    // The loop's only exit: success, an error other than 326, or the last permitted try. With a
    // limit of 3 and a configured id of 5, the ids tried are 5, 6 and 7. Testing the limit here,
    // before the next id is worked out, keeps the log from announcing a try that never happens.
    if (connected || !client_id_in_use(connected.error()) || attempt == client_id_tries) return connected;
    const std::int32_t next = next_client_id(client_id);
    core::diagnostic_line("[ibkr] client_id=" + std::to_string(client_id) + " is in use (TWS error 326); trying " +
                          std::to_string(next));
    client_id = next;
  }
}

// Matches fragments of the error text, case-sensitively, and the first group that matches wins.
// The result is a view, which is fine only because each hint is a string literal; a hint built at
// run time would dangle. Unrecognised errors get an empty hint.
std::string_view hint_for(std::string_view error) {
  if (error.find("fill whole buffer") != std::string_view::npos ||
      error.find("connection reset") != std::string_view::npos) {
    return " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
           "failed). Check that TWS is running and API connections are enabled.";
  }
  if (error.find("Connection refused") != std::string_view::npos ||
      error.find("No connection") != std::string_view::npos) {
    return " — is TWS/Gateway running and accepting API connections?";
  }
  return {};
}

// Live trading needs allow_live; an account is trusted as paper only when
// its flag says so. A state without a current account passes.
core::Result<void> guard_live_account(const core::AppState& state) {
  if (!state.current_account) return {};
  const auto& account = *state.current_account;
  // Comparing with an engaged true makes an absent flag count as live, just like false. With
  // account_from_ibkr, "DU123" passes and "U123" is refused.
  if (account.paper_money != std::optional<bool>(true)) {
    return core::fail(core::Error::live_account_guard(account.id, account.paper_money));
  }
  return {};
}

// Applies the account's positions, open orders and summary to the state;
// returns the open orders of every account, for the handle to remember.
std::vector<core::Order> apply_snapshot(core::AppState& state, tws::Client& client,
                                        const std::string& account, std::chrono::milliseconds limit) {
  // An empty list is not applied, and fetch_positions also returns one on failure without rows, so
  // the two cases leave the state alike.
  if (auto positions = fetch_positions(client, account, limit); !positions.empty()) {
    state.apply(core::event::Positions{account, std::move(positions)});
  }
  auto all_orders = fetch_open_orders(client, limit);
  // The list is passed by copy because the full one is still needed for the return value. The
  // state gets only this account's orders.
  if (auto orders = orders_of_account(all_orders, account); !orders.empty()) {
    state.apply(core::event::Orders{account, std::move(orders)});
  }
  if (auto metrics = fetch_account_summary(client, account, limit)) {
    state.apply(core::event::AccountMetrics{*metrics, account});
  }
  return all_orders;
}

}  // namespace

// The hint follows the error directly and brings its own leading space and dash: "Connection
// refused" with id 7 ends as "(client_id=7): Connection refused — is TWS/Gateway running and
// accepting API connections?".
std::string connect_failure_message(std::string_view address, std::int32_t client_id,
                                    std::string_view error) {
  std::string message = "Failed to connect to TWS/Gateway at ";
  message += address;
  message += " (client_id=" + std::to_string(client_id) + "): ";
  message += error;
  message += hint_for(error);
  return message;
}

core::Result<core::BrokerSession> connect(const core::Config& config, const Timings& timings,
                                          const UsedOrderIds& used_order_ids) {
  const std::string address = config.broker.gateway_address.value_or(std::string(default_gateway_address));
  const std::int32_t client_id = config.broker.client_id.value_or(default_client_id);

  tws::ConnectOptions options;
  options.connect_timeout = timings.connect_timeout;
  options.handshake_timeout = timings.handshake_timeout;
  options.ready_timeout = timings.ready_timeout;
  options.send_timeout = timings.send_timeout;
  auto connected = connect_client(address, client_id, options);
  if (!connected) {
    return core::fail(core::Error::config(connect_failure_message(address, client_id, connected.error().message)));
  }
  // From here on, returning early releases the client (and any subscription
  // already opened), which closes the connection to TWS.
  std::shared_ptr<tws::Client> client = std::move(*connected);
  core::diagnostic_line("[ibkr] connected successfully (server_version=" +
                        std::to_string(client->server_version()) + ")");

  auto managed = client->managed_accounts(timings.request_limit);
  if (!managed) {
    return core::fail(core::Error::config("Failed to get managed accounts: " + managed.error().message));
  }
  // The fallback to front() below relies on the list not being empty.
  if (managed->empty()) return core::fail(core::Error::config("No managed accounts returned by TWS"));

  const auto& configured = config.account.id;
  const bool configured_is_managed =
      configured && std::find(managed->begin(), managed->end(), *configured) != managed->end();
  // A configured id that TWS does not list is no error: with DU1 and DU2 managed and DU9
  // configured, the session opens on DU1.
  const std::string chosen = configured_is_managed ? *configured : managed->front();

  std::vector<core::Account> accounts;
  accounts.reserve(managed->size());
  for (const auto& name : *managed) accounts.push_back(types::account_from_ibkr(name));
  core::AppState state;
  // Must come before the guard, which reads the current account from the state and lets a state
  // without one pass.
  state.apply(core::event::Accounts{std::move(accounts), types::account_from_ibkr(chosen)});

  // Checked before the snapshots and subscriptions, so a refused account costs no further
  // requests.
  if (!config.account.allow_live) {
    if (auto guarded = guard_live_account(state); !guarded) return core::fail(std::move(guarded.error()));
  }

  guard_order_ids(*client, chosen, used_order_ids);
  const auto open_orders = apply_snapshot(state, *client, chosen, timings.request_limit);

  auto order_updates = client->order_updates();
  if (!order_updates) {
    return core::fail(core::Error::config("Failed to start order update stream: " + order_updates.error().message));
  }
  auto pnl_updates = client->pnl(chosen, "");
  if (!pnl_updates) {
    return core::fail(core::Error::config("Failed to start P&L stream: " + pnl_updates.error().message));
  }

  auto shutdown = std::make_shared<std::atomic<bool>>(false);
  // The client is moved into the handle, so the local pointer is null from here on; any new
  // request on it belongs above.
  auto handle = std::make_shared<IbkrHandle>(std::move(client), chosen, shutdown, timings,
                                             config.ibkr.market_data_lines);
  // Orders of all accounts are handed over, not just the chosen one's, since the order stream also
  // reports on orders of the others.
  handle->remember_orders(open_orders);
  auto streamer = std::make_unique<IbkrStreamer>(std::move(*order_updates), std::move(*pnl_updates),
                                                 handle, shutdown);
  // The streamer already holds its own copy of the handle, so moving the local one is harmless.
  // Both also share the shutdown flag.
  return core::BrokerSession{.state = std::move(state), .handle = std::move(handle),
                             .streamer = std::move(streamer)};
}

}  // namespace vornix::ibkr
