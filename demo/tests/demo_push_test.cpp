// The demo platform through the real DXtrade connector: the login greets with
// the paper account's positions and working order, and a fill comes back as
// ORDERS, POSITIONS and ACCOUNT_METRICS, in that order, then a TRADE print;
// a refused cancel comes back as the platform's text.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "dxtrade_fixture.hpp"
#include "vornix/dxtrade/connect.hpp"
#include "vornix/testing/dxtrade_platform.hpp"

namespace vornix::dxtrade::test {
namespace {

using testing::DxtradePlatform;
using testing::FakeDxtrade;

// The next event that is not a heartbeat or, unless wanted, a price update;
// absent when nothing came within the limit.
std::optional<core::BrokerEvent> next_event(core::EventReceiver& events, bool with_prices = false) {
  // One deadline covers the whole call, so a stream of skipped heartbeats cannot stretch the wait
  // beyond about 20 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = events.try_receive();
    if (event) {
      if (std::holds_alternative<core::event::Heartbeat>(*event)) continue;
      // A price update skipped here is taken off the channel for good; a later call with
      // with_prices set cannot get it back.
      if (!with_prices && std::holds_alternative<core::event::PriceUpdate>(*event)) continue;
      return std::move(*event);
    }
    // A closed channel ends the wait at once. With any other error the loop sleeps 5 ms and polls
    // again until the deadline.
    if (event.error() == core::ChannelStatus::Closed) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// Takes whatever the connect left behind (the connect switches to the
// account, and the platform pushes the account's data again after a switch).
void drain(core::EventReceiver& events, const DxtradePlatform& platform) {
  // A failed ASSERT leaves only this helper, not its caller. SetUp calls it last, and GoogleTest
  // skips the test body after a fatal failure in SetUp.
  ASSERT_TRUE(platform.wait_until_pushed());
  auto quiet_since = std::chrono::steady_clock::now();
  const auto deadline = quiet_since + std::chrono::seconds(20);
  // Each event restarts the 300 ms of silence, while the deadline stays fixed. An event at 250 ms,
  // for example, moves the earliest end to about 550 ms; events that keep coming fail the test
  // after 20 seconds.
  while (std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(300)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pushes never stopped";
    auto event = events.try_receive();
    if (event) {
      quiet_since = std::chrono::steady_clock::now();
      continue;
    }
    ASSERT_NE(event.error(), core::ChannelStatus::Closed);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Gives each test a logged-in session on DEMO-1, a fixed AAPL quote and an event channel that has
// gone quiet. The members are declared in the order they depend on each other and are destroyed in
// reverse, so the receiver and the session go before the platform, and the platform before the
// fake it was built on.
class DemoPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keyring_.store(fake_.options().username, fake_.options().password));
    // The market stands still unless the test moves it.
    testing::DxtradePlatformOptions options;
    options.paper_trading = testing::PaperTradingOptions{.seed = 7, .step_every = std::chrono::milliseconds(0)};
    platform_.emplace(fake_, options);
    // The tests count on these prices: a market buy fills at the ask of 200.05. The quote is set
    // before connect so that the state from the login already holds it.
    ASSERT_TRUE(platform_->set_quote("AAPL", 200.00, 200.05));
    ASSERT_TRUE(platform_->wait_until_pushed());

    auto session = connect(config_for(fake_.base_url(), std::nullopt), fast_timings());
    ASSERT_TRUE(session) << session.error().display();
    session_.emplace(std::move(*session));
    auto events = session_->streamer->start();
    ASSERT_TRUE(events);
    events_.emplace(std::move(*events));
    // With the leftovers gone, the first event a test reads is the result of its own action.
    drain(*events_, *platform_);
  }

  PrivateKeyring keyring_;
  FakeDxtrade fake_;
  std::optional<DxtradePlatform> platform_;
  std::optional<core::BrokerSession> session_;
  std::optional<core::EventReceiver> events_;
};

TEST_F(DemoPlatform, GreetsWithThePaperAccountItsPositionsAndItsWorkingOrder) {
  // This is the state that connect returned. The events that drain took were dropped, not applied
  // to it.
  const core::AppState& state = session_->state;
  ASSERT_TRUE(state.current_account);
  EXPECT_EQ(state.current_account->id, "DEMO-1");
  EXPECT_EQ(state.current_account->paper_money, true);
  EXPECT_EQ(state.accounts.size(), 3u);
  // Stops the test before the indexing below could read past the end of a shorter list.
  ASSERT_GE(state.positions.size(), 2u);
  EXPECT_EQ(state.positions[0].symbol, "AAPL");
  EXPECT_EQ(state.positions[0].quantity, 100);
  ASSERT_EQ(state.orders.size(), 1u);
  EXPECT_EQ(state.orders[0].status, "WORKING");
  EXPECT_EQ(state.orders[0].type, "LIMIT");
  ASSERT_TRUE(state.quotes.contains("AAPL"));
  EXPECT_EQ(state.quotes.at("AAPL").ask, 200.05);
}

TEST_F(DemoPlatform, AFillPushesOrdersPositionsAndMetricsInThatOrderThenATrade) {
  auto placed = session_->handle->place_order("AAPL", "BUY", 5, "MARKET", std::nullopt, "DAY", std::nullopt,
                                              std::nullopt);
  ASSERT_TRUE(placed) << placed.error().display();

  auto orders = next_event(*events_);
  ASSERT_TRUE(orders && std::holds_alternative<core::event::Orders>(*orders)) << (orders ? orders->index() : -1);
  const auto& order_list = std::get<core::event::Orders>(*orders);
  EXPECT_EQ(order_list.account_id, "DEMO-1");
  ASSERT_EQ(order_list.orders.size(), 2u) << "the whole list: the working order and the new one";
  // The new order is last in the pushed list, behind the working order the account started with.
  const core::Order& filled = order_list.orders.back();
  EXPECT_EQ(filled.status, "FILLED");
  EXPECT_EQ(filled.instrument, "AAPL");
  EXPECT_EQ(filled.side, "BUY");
  EXPECT_EQ(filled.quantity, 5);
  EXPECT_EQ(filled.filled_quantity, 5);
  EXPECT_EQ(filled.average_price, 200.05);
  EXPECT_EQ(filled.account, "DEMO-1");
  // The answer to placing is text with the id as a bare number after "orderId":, so this ties the
  // pushed order to the one just placed.
  EXPECT_NE(placed->find("\"orderId\":" + *filled.order_id), std::string::npos) << *placed;

  auto positions = next_event(*events_);
  ASSERT_TRUE(positions && std::holds_alternative<core::event::Positions>(*positions));
  const auto& position_list = std::get<core::event::Positions>(*positions);
  EXPECT_EQ(position_list.account_id, "DEMO-1");
  ASSERT_FALSE(position_list.positions.empty());
  EXPECT_EQ(position_list.positions[0].symbol, "AAPL");
  // The 100 shares held at login plus the 5 bought.
  EXPECT_EQ(position_list.positions[0].quantity, 105);

  auto metrics = next_event(*events_);
  ASSERT_TRUE(metrics && std::holds_alternative<core::event::AccountMetrics>(*metrics));
  EXPECT_EQ(std::get<core::event::AccountMetrics>(*metrics).account_id, "DEMO-1");
  EXPECT_TRUE(std::get<core::event::AccountMetrics>(*metrics).metrics.equity.has_value());

  // The trade arrives as a PriceUpdate, so prices must be let through here. The three calls before
  // this one skip them.
  auto trade = next_event(*events_, true);
  ASSERT_TRUE(trade && std::holds_alternative<core::event::PriceUpdate>(*trade));
  const auto& print = std::get<core::event::PriceUpdate>(*trade).quote;
  EXPECT_EQ(print.symbol, "AAPL");
  EXPECT_EQ(print.last, 200.05);
  // A trade print carries a last price but no bid, unlike a quote set with bid and ask.
  EXPECT_FALSE(print.bid.has_value());
}

TEST_F(DemoPlatform, ARestingOrderIsPushedWorkingThenFilledWhenTheMarketReachesIt) {
  // The limit of 199.50 is below the ask of 200.05, so the order cannot fill yet.
  ASSERT_TRUE(session_->handle->place_order("AAPL", "BUY", 2, "LIMIT", 199.50, "DAY", std::nullopt, std::nullopt));
  auto working = next_event(*events_);
  ASSERT_TRUE(working && std::holds_alternative<core::event::Orders>(*working));
  EXPECT_EQ(std::get<core::event::Orders>(*working).orders.back().status, "WORKING");
  // Every change of the account comes with its positions and metrics.
  auto unchanged = next_event(*events_);
  ASSERT_TRUE(unchanged && std::holds_alternative<core::event::Positions>(*unchanged));
  // Nothing has filled, so the position still has its 100 shares.
  EXPECT_EQ(std::get<core::event::Positions>(*unchanged).positions[0].quantity, 100);
  auto metrics = next_event(*events_);
  ASSERT_TRUE(metrics && std::holds_alternative<core::event::AccountMetrics>(*metrics));

  // The ask drops to 199.45, below the limit of 199.50, and that triggers the fill.
  ASSERT_TRUE(platform_->set_quote("AAPL", 199.40, 199.45));
  auto filled = next_event(*events_);
  ASSERT_TRUE(filled && std::holds_alternative<core::event::Orders>(*filled));
  EXPECT_EQ(std::get<core::event::Orders>(*filled).orders.back().status, "FILLED");
  // The fill is at the order's own limit, not at the lower ask of 199.45.
  EXPECT_EQ(std::get<core::event::Orders>(*filled).orders.back().average_price, 199.50);
  auto positions = next_event(*events_);
  ASSERT_TRUE(positions && std::holds_alternative<core::event::Positions>(*positions));
  // 100 shares plus the 2 from the filled limit order.
  EXPECT_EQ(std::get<core::event::Positions>(*positions).positions[0].quantity, 102);
}

TEST_F(DemoPlatform, CancellingAFilledOrderIsRefusedWithTheReason) {
  // A market order fills at once, so by the time of the cancel there is nothing left to cancel.
  auto placed = session_->handle->place_order("AAPL", "SELL", 1, "MARKET", std::nullopt, "DAY", std::nullopt,
                                              std::nullopt);
  ASSERT_TRUE(placed);
  auto orders = next_event(*events_);
  ASSERT_TRUE(orders && std::holds_alternative<core::event::Orders>(*orders));
  const std::string id = *std::get<core::event::Orders>(*orders).orders.back().order_id;

  auto refused = session_->handle->cancel_order("DEMO-1", id);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("HTTP 400"), std::string::npos) << refused.error().display();
  EXPECT_NE(refused.error().display().find("Cancel refused: order " + id + " is already filled and cannot be cancelled"),
            std::string::npos)
      << refused.error().display();
}

TEST_F(DemoPlatform, ASwitchPushesTheOtherAccountsPositionsAndOrders) {
  ASSERT_TRUE(session_->handle->switch_account("DEMO-2"));
  std::optional<core::event::Positions> positions;
  std::optional<core::event::Orders> orders;
  bool switched = false;
  // Positions and orders may come in either order. Each pass waits up to 20 seconds for the next
  // event, and the ASSERT ends the loop when none comes.
  while (!positions || !orders) {
    auto event = next_event(*events_);
    ASSERT_TRUE(event) << "the switch brought no positions and orders";
    if (std::holds_alternative<core::event::AccountSwitched>(*event)) {
      EXPECT_EQ(std::get<core::event::AccountSwitched>(*event).account_id, "DEMO-2");
      switched = true;
    }
    // The list is copied out because event lives for one pass only. A second list of the same kind
    // would replace the first.
    if (auto* p = std::get_if<core::event::Positions>(&*event)) positions = *p;
    if (auto* o = std::get_if<core::event::Orders>(&*event)) orders = *o;
  }
  // The loop stops once both lists are in, so the switch event must have come before the later of
  // them.
  EXPECT_TRUE(switched) << "ACCOUNT_SWITCHED comes first";
  EXPECT_EQ(positions->account_id, "DEMO-2");
  ASSERT_EQ(positions->positions.size(), 1u);
  EXPECT_EQ(positions->positions[0].symbol, "AMZN");
  EXPECT_EQ(orders->account_id, "DEMO-2");
  EXPECT_TRUE(orders->orders.empty());
  // The platform's own view must agree with what the events told the client.
  EXPECT_EQ(platform_->current_account(), "DEMO-2");
}

}  // namespace
}  // namespace vornix::dxtrade::test
