// A login that manages several accounts: what the state shows of the others,
// which account each order goes under, cancels of another account's order,
// and an account switch that the state, the metrics and the P&L follow.

#include <string>
#include <vector>

#include "ibkr_support.hpp"

namespace vornix::ibkr::test {
namespace {

using Orders = core::event::Orders;
using Metrics = core::event::AccountMetrics;

// A working order of `account`, placed by `client_id` (0: entered in TWS).
testing::TwsOrder order_of(const std::string& account, int id, int client_id) {
  auto order = tws_order(id);
  order.account = account;
  order.client_id = client_id;
  return order;
}

std::vector<std::string> ids_of(const std::vector<core::Order>& orders) {
  std::vector<std::string> ids;
  for (const auto& order : orders) ids.push_back(order.order_id.value_or("?"));
  return ids;
}

// Applies the channel's events to `state` until `done` holds; false when the
// limit passes or the channel closes first.
bool apply_until(core::AppState& state, core::EventReceiver& events,
                 const std::function<bool(const core::AppState&)>& done,
                 std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done(state)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    auto received = events.try_receive();
    if (!received) {
      if (received.error() == core::ChannelStatus::Closed) return false;
      std::this_thread::sleep_for(2ms);
      continue;
    }
    state.apply(std::move(*received));
  }
  return true;
}

// TWS manages the live U999 and the paper DU111; DU111 is current. U999 has
// a working order entered in TWS (1000), DU111 one of this client (1002).
TEST(IbkrAccounts, AnotherAccountsOrderIsNeitherShownNorCancelled) {
  DiagnosticCapture diagnostics;
  FakeTwsOptions options;
  options.accounts = {"U999", "DU111"};
  options.summary = testing::default_summary("DU111");
  options.positions = testing::default_positions("U999");
  for (auto position : testing::default_positions("DU111")) options.positions.push_back(position);
  options.orders = {order_of("U999", 1000, 0), order_of("DU111", 1002, 2001)};
  options.next_valid_id = 1003;
  FakeTws tws(options);
  Session session = connect_to(tws, "DU111");
  ASSERT_TRUE(session.handle);
  const auto& state = session.session.state;
  ASSERT_EQ(state.current_account_id(), "DU111");

  // The connect's snapshot and a refresh show DU111's order only, as they
  // show DU111's positions only.
  EXPECT_EQ(ids_of(state.orders), std::vector<std::string>{"1002"});
  for (const auto& position : state.positions) EXPECT_EQ(position.account_id, "DU111");
  auto refreshed = session.handle->get_orders();
  ASSERT_TRUE(refreshed && *refreshed);
  EXPECT_EQ(ids_of(**refreshed), std::vector<std::string>{"1002"});

  // A cancel of U999's order is refused and nothing reaches TWS, whatever
  // account the caller names; DU111's own order is cancelled.
  tws.clear_requests();
  for (const std::string caller : {"DU111", "", "U999"}) {
    SCOPED_TRACE("caller account " + caller);
    auto refused = session.handle->cancel_order(caller, "1000");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "config error: Order 1000 belongs to account U999, not to the current account DU111");
  }
  auto cancelled = session.handle->cancel_order("DU111", "1002");
  ASSERT_TRUE(cancelled) << cancelled.error().display();
  EXPECT_EQ(*cancelled, "Order 1002 cancelled");
  const auto cancels = tws.requests_with_id(request_id::cancel_order);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].field(1), "1002");
  // An id the session never saw: the caller's account decides.
  auto unseen = session.handle->cancel_order("U999", "4242");
  ASSERT_FALSE(unseen);
  EXPECT_EQ(unseen.error().display(),
            "config error: Order 4242 belongs to account U999, not to the current account DU111");
  EXPECT_EQ(tws.requests_with_id(request_id::cancel_order).size(), 1u);

  // On the order stream each order goes under its own account, so the state
  // leaves U999's out and the journal files it under U999.
  auto events = session.session.streamer->start();
  ASSERT_TRUE(events);
  tws.push_order(order_of("U999", 1000, 2001));
  auto pushed = next_event<Orders>(*events, 10s, [](const Orders& e) { return e.orders[0].order_id == "1000"; });
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->account_id, "U999");
  core::AppState applied = state;
  applied.apply(std::move(*pushed));
  EXPECT_EQ(ids_of(applied.orders), std::vector<std::string>{"1002"});
  session.handle->disconnect();
}

TEST(IbkrAccounts, ASwitchIsFollowedByTheStateTheMetricsAndThePnl) {
  DiagnosticCapture diagnostics;
  FakeTwsOptions options;
  options.accounts = {"DU111", "DU222"};
  options.summary = testing::default_summary("DU111");
  options.summary.push_back({"DU222", "NetLiquidation", "222222", "USD", false});
  options.positions = testing::default_positions("DU111");
  testing::TwsPosition spy;
  spy.account = "DU222";
  spy.con_id = 756733;
  spy.symbol = spy.local_symbol = "SPY";
  spy.position = 7;
  options.positions.push_back(spy);
  options.orders = {order_of("DU111", 1000, 2001), order_of("DU222", 1001, 2001)};
  options.next_valid_id = 1002;
  FakeTws tws(options);
  Timings timings = fast_timings();
  timings.poll_step = 1s;
  timings.poll_steps = 60;  // only the switch brings positions
  Session session = connect_to(tws, "DU111", timings);
  ASSERT_TRUE(session.handle);
  auto events = session.session.streamer->start();
  ASSERT_TRUE(events);
  core::AppState state = session.session.state;
  ASSERT_TRUE(apply_until(state, *events, [](const core::AppState& s) { return s.metrics.has_value(); }));
  const auto first_pnl = tws.wait_for_request(request_id::req_pnl);
  ASSERT_TRUE(first_pnl);
  EXPECT_EQ(first_pnl->field(2), "DU111");

  ASSERT_TRUE(session.handle->switch_account("DU222"));
  auto switched = next_event<core::event::AccountSwitched>(*events);
  ASSERT_TRUE(switched) << "the switch is announced";
  EXPECT_EQ(switched->account_id, "DU222");
  state.apply(std::move(*switched));
  ASSERT_EQ(state.current_account_id(), "DU222");
  ASSERT_TRUE(apply_until(state, *events, [](const core::AppState& s) {
    return !s.positions.empty() && !s.orders.empty() && s.metrics && s.metrics->net_liquidation == 222222.0;
  })) << "the new account's positions, orders and metrics follow";
  ASSERT_EQ(state.positions.size(), 1u);
  EXPECT_EQ(state.positions[0].symbol, "SPY");
  EXPECT_EQ(ids_of(state.orders), std::vector<std::string>{"1001"});

  // The old account's P&L is cancelled and the new one's subscribed; its
  // updates come as the new account's metrics.
  const auto second_pnl = tws.wait_for_request(request_id::req_pnl, 5s, 2);
  ASSERT_TRUE(second_pnl);
  EXPECT_EQ(second_pnl->field(2), "DU222");
  const auto cancelled = tws.wait_for_request(request_id::cancel_pnl);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->field(1), first_pnl->field(1));
  tws.push_pnl(testing::TwsPnl{.daily = 2.0, .unrealized = 3.0, .realized = 4.0});
  auto metrics = next_event<Metrics>(*events, 10s, [](const Metrics& e) { return e.metrics.day_net_pl == 2.0; });
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->account_id, "DU222");
  EXPECT_EQ(metrics->metrics.net_liquidation, 222222.0);
  session.handle->disconnect();
}

}  // namespace
}  // namespace vornix::ibkr::test
