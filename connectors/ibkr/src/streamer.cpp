#include <system_error>
#include <thread>

#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/push.hpp"
#include "vornix/ibkr/snapshots.hpp"

namespace vornix::ibkr {

namespace {

// The client while the session is up: absent once disconnect has taken it
// or TWS has closed the connection.
std::shared_ptr<tws::Client> live_client(const IbkrHandle& handle) {
  auto client = handle.client();
  if (!client || !(*client)->is_connected()) return nullptr;
  return std::move(*client);
}

template <typename Body>
bool start_detached(Body body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void coordinate(tws::Subscription<tws::OrderUpdate> order_updates,
                tws::Subscription<tws::PnL> pnl_updates, std::shared_ptr<IbkrHandle> handle,
                ShutdownFlag shutdown, core::EventSender sender) {
  // A thread that cannot be started ends its part at once: its subscription
  // and its share of the channel are released with the lambda.
  start_detached([updates = std::move(order_updates), handle, sender, shutdown]() mutable {
    stream_order_updates(std::move(updates), std::move(handle), std::move(sender), std::move(shutdown));
    core::diagnostic_line("[ibkr] order stream thread exited");
  });
  start_detached([handle, sender, shutdown]() mutable {
    stream_quotes(std::move(handle), std::move(sender), std::move(shutdown));
  });
  start_detached([updates = std::move(pnl_updates), handle, sender]() mutable {
    std::string account = handle->account_id();
    stream_pnl(std::move(updates), std::move(handle), std::move(sender), std::move(account));
  });
  poll_positions(std::move(handle), std::move(sender), std::move(shutdown));
}

}  // namespace

void poll_positions(std::shared_ptr<IbkrHandle> handle, core::EventSender sender,
                    ShutdownFlag shutdown) {
  const Timings& timings = handle->timings();
  for (bool running = true; running;) {
    for (int step = 0; step < timings.poll_steps && running; ++step) {
      // A lost connection ends the thread as surely as the shutdown flag.
      if (shutdown->load() || !live_client(*handle)) running = false;
      else if (handle->position_poll().wait(timings.poll_step)) break;  // a fill: poll now
    }
    if (!running) break;
    auto client = handle->client();
    if (!client) break;
    const std::string account = handle->account_id();
    auto positions = request_positions(**client, account, timings.request_limit);
    client->reset();
    if (!positions) {
      // No event: an empty list would tell the screen the trader holds
      // nothing. The next poll tries again.
      log_fetch_failure("positions", positions.error());
      const auto kind = positions.error().kind;
      if (kind == tws::Error::Kind::ConnectionLost || kind == tws::Error::Kind::Released) break;
      continue;
    }
    running = sender.send(core::event::Positions{account, std::move(*positions)});
  }
  core::diagnostic_line("[ibkr] position polling thread exited");
}

core::AccountMetrics merge_pnl(const tws::PnL& update,
                               const std::optional<core::AccountMetrics>& summary) {
  core::AccountMetrics metrics;
  if (summary) {
    metrics.available_funds = summary->available_funds;
    metrics.equity = summary->equity;
    metrics.initial_margin = summary->initial_margin;
    metrics.maintenance_margin = summary->maintenance_margin;
    metrics.net_liquidation = summary->net_liquidation;
    metrics.cash_without_loan = summary->cash_without_loan;
    metrics.stock_buying_power = summary->stock_buying_power;
  }
  metrics.open_pl = update.unrealized_pnl;
  metrics.day_closed_pl = update.realized_pnl.value_or(0.0);
  metrics.day_net_pl = update.daily_pnl;
  return metrics;
}

namespace {

// The account's positions, open orders and summary, so the screen shows
// what TWS holds now. A request that fails leaves its part to the next poll
// or update. False once the receiving end is gone or the client is.
bool send_account_state(IbkrHandle& handle, core::EventSender& sender, const std::string& account) {
  auto client = handle.client();
  if (!client) return false;
  const auto limit = handle.timings().request_limit;
  if (auto positions = request_positions(**client, account, limit)) {
    if (!sender.send(core::event::Positions{account, std::move(*positions)})) return false;
  }
  if (auto orders = request_open_orders(**client, limit)) {
    handle.remember_orders(*orders);
    if (!sender.send(core::event::Orders{account, orders_of_account(std::move(*orders), account)})) return false;
  }
  if (auto summary = fetch_account_summary(**client, account, limit)) {
    if (!sender.send(core::event::AccountMetrics{*summary, account})) return false;
  }
  return true;
}

std::optional<tws::Subscription<tws::PnL>> subscribe_pnl(IbkrHandle& handle, const std::string& account) {
  auto client = handle.client();
  if (!client) return std::nullopt;
  auto subscribed = (*client)->pnl(account, "");
  if (!subscribed) {
    core::diagnostic_line("[ibkr] failed to start P&L stream for " + account + ": " + subscribed.error().message);
    return std::nullopt;
  }
  return std::move(*subscribed);
}

}  // namespace

void stream_pnl(tws::Subscription<tws::PnL> pnl_updates, std::shared_ptr<IbkrHandle> handle,
                core::EventSender sender, std::string account) {
  const auto wait = handle->timings().stream_wait;
  // The subscription was opened for the handle's first account: any switch
  // since then, also one made before this thread started, is followed.
  std::uint64_t switches = 0;
  std::uint64_t renewed = 0;
  for (;;) {
    const auto turn = handle->account_turn();
    const auto renewal = handle->server_link().renewal_after(renewed);
    if (turn.switches != switches || renewal) {
      // The account was switched, or TWS is back with its market data lost:
      // the P&L subscription is cancelled, the account's state sent (after
      // AccountSwitched for a switch) and its P&L subscribed again, and every
      // later event carries that account. After TWS's loss the quote lines are
      // asked for again too, and only then is the screen told the data is live.
      const bool switched = turn.switches != switches;
      switches = turn.switches;
      account = turn.account;
      pnl_updates.cancel();
      if (renewal) {
        renewed = *renewal;
        handle->quote_lines().renew();
      }
      if (switched && !sender.send(core::event::AccountSwitched{account})) break;
      if (!send_account_state(*handle, sender, account)) break;
      auto again = subscribe_pnl(*handle, account);
      bool sent = true;
      if (renewal) {
        handle->server_link().report_if_last(*renewal, [&] {
          sent = sender.send(core::event::BrokerLink{.up = true}) &&
                 sender.send(core::event::StatusText{
                     "TWS's data renewed: quotes, P&L, positions and orders asked for again"});
        });
      }
      if (!sent || !again) break;
      pnl_updates = std::move(*again);
      continue;
    }
    // The subscription ends when the client is released or the connection
    // is lost; the limit keeps each wait short, and a switch in view.
    auto next = pnl_updates.next(wait);
    if (!next) break;
    if (!*next) {
      if (pnl_updates.done()) break;
      continue;
    }
    auto client = handle->client();
    if (!client) break;
    const auto summary = fetch_account_summary(**client, account, handle->timings().request_limit);
    client->reset();
    if (!sender.send(core::event::AccountMetrics{merge_pnl(**next, summary), account})) break;
  }
  pnl_updates.cancel();
  core::diagnostic_line("[ibkr] P&L stream thread exited");
}

IbkrStreamer::IbkrStreamer(tws::Subscription<tws::OrderUpdate> order_updates,
                           tws::Subscription<tws::PnL> pnl_updates,
                           std::shared_ptr<IbkrHandle> handle, ShutdownFlag shutdown)
    : order_updates_(std::move(order_updates)),
      pnl_updates_(std::move(pnl_updates)),
      handle_(std::move(handle)),
      shutdown_(std::move(shutdown)) {}

core::Result<core::EventReceiver> IbkrStreamer::start() {
  if (!order_updates_ || !pnl_updates_) {
    return core::fail(core::Error::config("IBKR event stream already started"));
  }
  auto [sender, receiver] = core::make_channel<core::BrokerEvent>();
  const bool started = start_detached(
      [orders = std::move(*order_updates_), pnl = std::move(*pnl_updates_), handle = handle_,
       shutdown = shutdown_, sender = std::move(sender)]() mutable {
        coordinate(std::move(orders), std::move(pnl), std::move(handle), std::move(shutdown),
                   std::move(sender));
      });
  order_updates_.reset();
  pnl_updates_.reset();
  handle_.reset();
  if (!started) return core::fail(core::Error::io("could not start the IBKR event threads"));
  return std::move(receiver);
}

}  // namespace vornix::ibkr
