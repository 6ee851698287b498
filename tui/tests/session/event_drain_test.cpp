#include "session/event_drain.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../test_support.hpp"
#include "journal/order_logger.hpp"
#include "loop_support.hpp"

namespace vornix::tui {
namespace {

using testing::BrokerCalls;
using testing::FakeHandle;
using testing::order;

std::vector<std::pair<std::string, std::string>> journal_rows(const std::filesystem::path& db_path) {
  std::vector<std::pair<std::string, std::string>> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT account_id, order_id FROM orders ORDER BY id", -1, &statement, nullptr),
            SQLITE_OK);
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

core::BrokerEvent orders_event(std::string account, std::string order_id) {
  return core::event::Orders{std::move(account), {order(order_id, order_id)}};
}

TEST(DrainEvents, WithoutAStreamDoesNothing) {
  App app;
  EXPECT_EQ(drain_events(app), 0u);
}

TEST(DrainEvents, AppliesEveryWaitingEventInOrderAndJournalsEveryOrderList) {
  testing::TempDir home;
  testing::ScopedEnv home_env("HOME", home.path().string());
  App app;
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  app.order_logger = std::move(*logger);
  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(rx);

  // Ten events queued while the loop was busy: the account first, then
  // order lists, one of them for an account that is not the current one.
  ASSERT_TRUE(tx.send(core::event::Accounts{{testing::account("ACC-1")}, testing::account("ACC-1")}));
  std::vector<std::pair<std::string, std::string>> expected_rows;
  for (int i = 1; i <= 9; ++i) {
    const std::string account = i == 5 ? "ACC-OTHER" : "ACC-1";
    const std::string id = "o" + std::to_string(i);
    ASSERT_TRUE(tx.send(orders_event(account, id)));
    expected_rows.emplace_back(account, id);
  }

  EXPECT_EQ(drain_events(app), 10u);

  // Each Orders event replaced the current account's list, and each list
  // reached the screen's map before the next replaced it; the other
  // account's list never did.
  std::vector<std::string> shown;
  for (const auto& [key, order] : app.session_orders) shown.push_back(key);
  std::ranges::sort(shown);
  EXPECT_EQ(shown, (std::vector<std::string>{"o1", "o2", "o3", "o4", "o6", "o7", "o8", "o9"}));
  EXPECT_EQ(app.state.current_account_id(), "ACC-1");

  app.order_logger->shutdown();
  app.order_logger->wait_until_stopped();
  EXPECT_EQ(journal_rows(home.path() / ".local/share/vornix/orders.db"), expected_rows);
  EXPECT_FALSE(app.stream_closed) << "a sender is still alive";
}

TEST(DrainEvents, AClosedStreamKeepsTheDataAndSaysSoOnce) {
  auto calls = std::make_shared<BrokerCalls>();
  App app;
  app.handle = std::make_shared<FakeHandle>(calls);
  app.status = "Connected to dxtrade";
  {
    auto [tx, rx] = core::make_channel<core::BrokerEvent>();
    app.event_rx = std::move(rx);
    ASSERT_TRUE(tx.send(core::event::Accounts{{testing::account("ACC-1")}, testing::account("ACC-1")}));
  }  // every broker thread has ended

  EXPECT_EQ(drain_events(app), 1u);
  EXPECT_TRUE(app.stream_closed);
  EXPECT_EQ(app.status, "Stream closed — press c to reconnect");
  EXPECT_TRUE(app.event_rx.has_value());
  EXPECT_TRUE(app.connected());
  EXPECT_EQ(app.state.current_account_id(), "ACC-1");

  app.status = "Refreshed";
  EXPECT_EQ(drain_events(app), 0u);
  EXPECT_EQ(app.status, "Refreshed") << "the closed stream is announced once, not every turn";
}

// A broker's text goes to the status line; a switch that the broker
// confirms says so and leaves none of the old account's orders in the table,
// while one to the current account (or to one the state does not know)
// changes neither.
TEST(DrainEvents, StatusTextsAndConfirmedSwitchesReachTheStatusLine) {
  struct Case {
    const char* name;
    core::BrokerEvent event;
    std::string status;
    std::size_t orders_left;
  };
  std::vector<Case> cases;
  cases.push_back({"status text", core::event::StatusText{"Order 7 rejected: no funds"},
                   "Order 7 rejected: no funds", 1});
  cases.push_back({"switch to another account", core::event::AccountSwitched{"ACC-2"}, "Switched to ACC-2", 0});
  cases.push_back({"switch to the current account", core::event::AccountSwitched{"ACC-1"}, "Switching to ACC-1", 1});
  cases.push_back({"switch to an unknown account", core::event::AccountSwitched{"ACC-9"}, "Switching to ACC-9", 1});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    app.state.apply(core::event::Accounts{{testing::account("ACC-1"), testing::account("ACC-2")},
                                          testing::account("ACC-1")});
    app.session_orders.insert_or_assign("o1", order("o1", "o1"));
    app.status = c.status.starts_with("Switching") ? c.status : "Switching to ACC-2";
    auto [tx, rx] = core::make_channel<core::BrokerEvent>();
    app.event_rx = std::move(rx);
    ASSERT_TRUE(tx.send(std::move(c.event)));
    EXPECT_EQ(drain_events(app), 1u);
    EXPECT_EQ(app.status, c.status);
    EXPECT_EQ(app.session_orders.size(), c.orders_left);
  }
}


// A turn draws only when its events can change the screen: heartbeats and
// quotes nobody reads are applied without counting.
TEST(DrainEvents, CountsOnlyEventsTheScreenShows) {
  const auto quote = [](std::string symbol) {
    return core::BrokerEvent(core::event::PriceUpdate{core::PriceQuote{std::move(symbol), 1.5, 1.6, 1.55, std::nullopt}});
  };
  struct Case {
    const char* name;
    Mode mode;
    core::BrokerEvent event;
    std::size_t shown;
    std::size_t quotes;  // of those shown
  };
  std::vector<Case> cases;
  cases.push_back({"a heartbeat", Mode::Normal, core::event::Heartbeat{}, 0, 0});
  cases.push_back({"the active symbol's quote (symbol bar)", Mode::Normal, quote("AAPL"), 1, 1});
  cases.push_back({"another symbol's quote", Mode::Normal, quote("MSFT"), 0, 0});
  cases.push_back({"a held symbol's quote (positions)", Mode::Normal, quote("NVDA"), 1, 1});
  cases.push_back({"a watched symbol's quote (watchlist)", Mode::Normal, quote("GOOGL"), 1, 1});
  cases.push_back({"the form's symbol's quote, form open", Mode::OrderEntry, quote("TSLA"), 1, 1});
  cases.push_back({"the form's symbol's quote, form closed", Mode::Normal, quote("TSLA"), 0, 0});
  cases.push_back({"an order list", Mode::Normal, orders_event("ACC-1", "o1"), 1, 0});
  cases.push_back({"a status text", Mode::Normal, core::event::StatusText{"Order 7 rejected"}, 1, 0});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    app.active_symbol = "AAPL";
    app.order_entry.symbol = "TSLA";
    core::Position held;
    held.symbol = "NVDA";
    app.state.positions = {held};
    app.config.watchlist.symbols = {"GOOGL"};
    app.mode = c.mode;
    auto [tx, rx] = core::make_channel<core::BrokerEvent>();
    app.event_rx = std::move(rx);
    ASSERT_TRUE(tx.send(std::move(c.event)));
    const Drained drained = drain_events_counted(app);
    EXPECT_EQ(drained.shown, c.shown);
    EXPECT_EQ(drained.quotes, c.quotes);
  }

  // Uncounted, a quote is still applied: the next frame shows it.
  App app;
  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(rx);
  ASSERT_TRUE(tx.send(quote("MSFT")));
  EXPECT_EQ(drain_events(app), 0u);
  EXPECT_EQ(app.state.quotes.count("MSFT"), 1u);
}

// Each quote is compared with the stored one before it is merged: the way
// each price moved, and when the last quote came.
TEST(DrainEvents, QuotesLeaveTheirTicksAndTheirTime) {
  App app;
  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(rx);
  const auto before = QuoteClock::now();
  tx.send(core::event::PriceUpdate{core::PriceQuote{"AAPL", 10.0, 10.2, 10.1, std::nullopt}});
  tx.send(core::event::PriceUpdate{core::PriceQuote{"AAPL", 10.1, 10.2, 10.0, std::nullopt}});
  drain_events(app);
  const QuoteTicks* ticks = app.book.quotes.find("AAPL");
  ASSERT_NE(ticks, nullptr);
  EXPECT_EQ(ticks->bid, Tick::Up);
  EXPECT_EQ(ticks->ask, Tick::Flat);
  EXPECT_EQ(ticks->last, Tick::Down);
  EXPECT_EQ(ticks->first, 10.1);
  EXPECT_GE(ticks->received, before);
  EXPECT_EQ(app.state.quotes.at("AAPL").bid, 10.1);
}

}  // namespace
}  // namespace vornix::tui
