#include "vornix/dxtrade/connect.hpp"

#include <chrono>
#include <thread>

#include "vornix/core/credentials.hpp"
#include "vornix/dxtrade/auth.hpp"
#include "vornix/dxtrade/handle.hpp"
#include "vornix/dxtrade/ws.hpp"

namespace vornix::dxtrade {

namespace {
// The paper-money flag the server listed for `account_id`; absent when the
// account is not listed or the flag was left out.
std::optional<bool> listed_paper_money(const core::AppState& state, const std::string& account_id) {
  for (const auto& account : state.accounts) {
    if (account.id == account_id) return account.paper_money;
  }
  return std::nullopt;
}

// Live trading needs allow_live; an account is trusted as paper only when the
// server said so. The trust covers the account the handle will trade in, and
// only while the server works in that same account: a refused switch leaves
// the server's own choice current, and a paper flag on that one says nothing
// about where the orders go.
core::Result<void> guard_live_account(const core::AppState& state,
                                      const std::optional<std::string>& trading_account) {
  if (trading_account && state.current_account_id() != trading_account) {
    return core::fail(core::Error::live_account_guard(
        *trading_account, listed_paper_money(state, *trading_account)));
  }
  if (!state.current_account) return core::fail(core::Error::live_account_guard("unknown", std::nullopt));
  const auto& account = *state.current_account;
  if (account.paper_money != std::optional<bool>(true)) {
    return core::fail(core::Error::live_account_guard(account.id, account.paper_money));
  }
  return {};
}
}  // namespace

core::Result<core::BrokerSession> connect(const core::Config& config, const Timings& timings,
                                          OrderHistoryDay order_history_day,
                                          const core::ConnectProgressSink& progress) {
  auto options = auth::client_options();
  options.connect_timeout = timings.http_connect_timeout;
  options.total_timeout = timings.http_total_timeout;
  auto client = std::make_unique<net::HttpClient>(options);
  const std::string base_url = auth::trim_base_url(config.broker.base_url);
  const std::optional<std::string> configured_account = config.account.id;
  const bool allow_live = config.account.allow_live;

  auto credentials = core::load_credentials();
  if (!credentials) return core::fail(std::move(credentials.error()));
  const auto& [username, password] = *credentials;

  CookieJar cookies;
  auto csrf_token = auth::fetch_login_page(*client, base_url, cookies);
  if (!csrf_token) return core::fail(std::move(csrf_token.error()));
  if (auto logged_in = auth::login(*client, base_url, username, password, cookies); !logged_in) {
    return core::fail(std::move(logged_in.error()));
  }

  // The account shows while the connect goes on: the state so far, once it
  // is the state of the account the session will trade in (the configured
  // one, else the server's choice) and the live-account guard lets it by.
  const auto show = [&](const core::AppState& state, std::chrono::steady_clock::time_point ready_by) {
    const auto account = configured_account ? configured_account : state.current_account_id();
    if (!progress || !account || state.current_account_id() != account) return;
    if (!allow_live && !guard_live_account(state, account)) return;
    progress(core::ConnectProgress{.state = state, .ready_by = ready_by});
  };
  // A handshake shows each push; `after` is what follows its window.
  const auto shown_by_handshake = [&](std::chrono::milliseconds after) -> ws::HandshakeObserver {
    return [&show, after](const core::AppState& state, std::chrono::steady_clock::time_point window_end) {
      show(state, window_end + after);
    };
  };

  // The first channel is followed by the switch and its pause. When it
  // pushes another account than the configured one, nothing of it shows.
  auto channel = ws::handshake(base_url, cookies.to_header_string(), timings, shown_by_handshake(timings.switch_pause));
  if (!channel) return core::fail(std::move(channel.error()));

  const auto target = configured_account ? configured_account : channel->state.current_account_id();
  if (target) {
    const bool switch_needed = channel->state.current_account_id() != target;
    // Sent even when the server already chose the target: the web client
    // always confirms the account it will trade in.
    if (auto switched = auth::switch_account(*client, base_url, *csrf_token, *target, cookies);
        !switched) {
      channel->socket.close();
      return core::fail(std::move(switched.error()));
    }
    // The pause begins: from here on its end is known exactly.
    if (!switch_needed) show(channel->state, std::chrono::steady_clock::now() + timings.switch_pause);
    std::this_thread::sleep_for(timings.switch_pause);
    if (switch_needed) {
      // The first channel was opened for the server's choice of account; the
      // new one pushes the target account's data.
      channel->socket.close();
      channel = ws::handshake(base_url, cookies.to_header_string(), timings,
                              shown_by_handshake(std::chrono::milliseconds(0)));
      if (!channel) return core::fail(std::move(channel.error()));
    }
  }

  auto account_id = configured_account ? configured_account : channel->state.current_account_id();
  if (!allow_live) {
    if (auto guarded = guard_live_account(channel->state, account_id); !guarded) {
      channel->socket.close();
      return core::fail(std::move(guarded.error()));
    }
  }

  auto handle = std::make_shared<DxTradeHandle>(base_url, std::move(*csrf_token),
                                                std::move(channel->tracking_id), std::move(client),
                                                std::move(cookies), std::move(account_id),
                                                std::move(order_history_day));
  auto streamer =
      std::make_unique<DxTradeStreamer>(std::move(channel->socket), timings.reader_read_timeout);
  return core::BrokerSession{.state = std::move(channel->state),
                             .handle = std::move(handle),
                             .streamer = std::move(streamer)};
}

}  // namespace vornix::dxtrade
