// Reconnecting after a lost stream: the back-off schedule, the start of a
// reconnect, its attempts and their outcomes, the state that replaces the old
// one, the keys while it runs, and the stale marks on screen.

#include "session/reconnect.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "../keys/keys_support.hpp"
#include "../screen/screen_support.hpp"
#include "../test_support.hpp"
#include "app/app.hpp"
#include "app/selection.hpp"
#include "keys/hotkeys.hpp"
#include "keys/normal_key.hpp"
#include "loop_support.hpp"
#include "screen/render.hpp"
#include "session/book_quotes.hpp"
#include "session/broker_calls.hpp"
#include "session/event_drain.hpp"
#include "session/session.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::BrokerCalls;
using testing::FakeHandle;
using testing::FakeStreamer;
using ConnectResult = core::Result<core::BrokerSession>;

term::KeyEvent key_char(char32_t c, term::Modifiers m = {}) { return term::KeyEvent::character(c, m); }

TEST(ReconnectDelay, BacksOffThenStaysAtThirtySecondsWithAFifthOfJitter) {
  struct Case {
    unsigned attempt;
    double jitter;
    milliseconds expected;
  };
  const Case cases[] = {
      {1, 0.0, 1000ms},  {2, 0.0, 2000ms},  {3, 0.0, 4000ms},   {4, 0.0, 8000ms},
      {5, 0.0, 16000ms}, {6, 0.0, 30000ms}, {7, 0.0, 30000ms},  {1000, 0.0, 30000ms},
      {1, 1.0, 1200ms},  {1, -1.0, 800ms},  {6, 0.5, 33000ms},  {6, -0.5, 27000ms},
      // Out of range or not a number: held to the range, or none.
      {2, 7.0, 2400ms},  {2, -7.0, 1600ms}, {2, std::numeric_limits<double>::quiet_NaN(), 2000ms},
      // Attempt 0 does not exist; it gets the longest wait rather than none.
      {0, 0.0, 30000ms},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reconnect_delay(c.attempt, c.jitter), c.expected) << "attempt " << c.attempt << " jitter " << c.jitter;
  }
}

TEST(ReconnectDuration, ReadsInSecondsMinutesAndHours) {
  const std::pair<milliseconds, const char*> cases[] = {
      {0ms, "0 s"}, {1499ms, "1 s"}, {59'000ms, "59 s"}, {125'000ms, "2 min 5 s"}, {3'720'000ms, "1 h 2 min"},
  };
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(reconnect_duration(elapsed), text) << elapsed.count();
}

core::Position position(std::string symbol) {
  core::Position p;
  p.symbol = symbol;
  p.uid = "uid-" + symbol;
  p.quantity = 10;
  return p;
}

// A held session whose stream has just ended: accounts ACC-1 and ACC-2 with
// ACC-2 current, positions AAPL and MSFT (MSFT selected and active), the
// orders c1 and c2 (c1 selected), an AAPL quote and metrics.
class ReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.config.broker.base_url = "http://127.0.0.1:1";
    app.session_config = app.config;
    app.handle = std::make_shared<FakeHandle>(calls);
    app.broker_name = "dxtrade";
    app.state.accounts = {testing::account("ACC-1"), testing::account("ACC-2")};
    app.state.current_account = testing::account("ACC-2");
    app.state.positions = {position("AAPL"), position("MSFT")};
    app.state.orders = {testing::order("o1", "c1"), testing::order("o2", "c2", "WORKING", "MSFT")};
    core::PriceQuote quote;
    quote.symbol = "AAPL";
    quote.bid = 10.0;
    quote.ask = 10.5;
    app.state.quotes["AAPL"] = quote;
    app.state.metrics = core::AccountMetrics{};
    app.state.metrics->equity = 1000.0;
    app.sync_session_orders();
    app.positions_table.key = "uid-MSFT";
    app.orders_table.key = "c1";
    app.active_symbol = "MSFT";
    app.stream_closed = true;
  }

  // The attempt under way, as the connect thread would hand it over.
  core::Sender<ConnectResult> attempt_under_way() {
    auto [tx, rx] = core::make_channel<ConnectResult>();
    app.connect_rx = std::move(rx);
    app.connecting = true;
    return std::move(tx);
  }

  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::shared_ptr<BrokerCalls> calls = std::make_shared<BrokerCalls>();
  App app;
  const ReconnectClock::time_point t0 = ReconnectClock::now();
};

TEST_F(ReconnectTest, ALostStreamLetsTheSessionGoAndKeepsItsDataMarkedStale) {
  ASSERT_TRUE(step_reconnect(app, t0));

  ASSERT_TRUE(app.reconnecting.has_value());
  EXPECT_EQ(calls->disconnects, 1);
  EXPECT_FALSE(app.connected());
  EXPECT_FALSE(app.connect_rx.has_value()) << "the first attempt waits its delay";
  EXPECT_EQ(app.reconnecting->attempt, 1u);
  EXPECT_GE(app.reconnecting->next_at, t0 + 800ms);
  EXPECT_LE(app.reconnecting->next_at, t0 + 1200ms);
  EXPECT_EQ(app.reconnecting->config.account.id, "ACC-2") << "the connect switches back to the chosen account";
  EXPECT_EQ(app.reconnecting->config.broker.base_url, "http://127.0.0.1:1");
  EXPECT_EQ(app.state.positions.size(), 2u);
  EXPECT_TRUE(data_stale(app));
  EXPECT_EQ(app.status, "Connection lost — reconnecting");
  // The wait is 0.8 to 1.2 s: half a second later it is under a second.
  EXPECT_EQ(reconnect_badge(*app.reconnecting, false, t0 + 500ms), "RECONNECTING (attempt 1, next in 1 s)");
  EXPECT_EQ(reconnect_badge(*app.reconnecting, true, t0), "RECONNECTING (attempt 1, connecting…)");
}

TEST_F(ReconnectTest, WithAutoReconnectOffTheClosedStreamStays) {
  app.config.tui.auto_reconnect = false;
  EXPECT_FALSE(step_reconnect(app, t0));
  EXPECT_FALSE(app.reconnecting.has_value());
  EXPECT_TRUE(app.connected());
  EXPECT_TRUE(data_stale(app));
  EXPECT_EQ(calls->disconnects, 0);
}

// An IBKR configuration whose gateway refuses at once: the attempt runs on
// the connect thread and fails; the next one waits twice as long.
TEST_F(ReconnectTest, AnAttemptStartsWhenDueAndAFailurePlansTheNext) {
  app.session_config.broker.broker_type = core::BrokerType::Ibkr;
  app.session_config.broker.gateway_address = "127.0.0.1:1";
  ASSERT_TRUE(step_reconnect(app, t0));
  (void)step_reconnect(app, t0 + 700ms);
  EXPECT_FALSE(app.connect_rx.has_value());

  ASSERT_TRUE(step_reconnect(app, t0 + 1300ms));
  ASSERT_TRUE(app.connect_rx.has_value());
  EXPECT_TRUE(app.connecting);

  ReconnectClock::time_point failed_at;
  for (int i = 0; i < 600 && app.connect_rx; ++i) {
    std::this_thread::sleep_for(50ms);
    failed_at = ReconnectClock::now();
    (void)step_reconnect(app, failed_at);
  }
  ASSERT_FALSE(app.connect_rx.has_value()) << "the refused connect did not come back";
  ASSERT_TRUE(app.reconnecting.has_value());
  EXPECT_FALSE(app.connecting);
  EXPECT_EQ(app.reconnecting->attempt, 2u);
  EXPECT_GE(app.reconnecting->next_at, failed_at + 1600ms);
  EXPECT_LE(app.reconnecting->next_at, failed_at + 2400ms);
  EXPECT_TRUE(app.status.text().starts_with("Reconnect attempt 1 failed: ")) << app.status.text();
  EXPECT_EQ(app.state.positions.size(), 2u) << "the last state stays on screen";
}

// The new session replaces the old state as a fresh connect does; the
// selections stay on items that still exist and the active symbol gets its
// quotes again.
TEST_F(ReconnectTest, ASuccessReplacesTheStateAndKeepsWhatStillExists) {
  ASSERT_TRUE(step_reconnect(app, t0));
  auto tx = attempt_under_way();
  core::AppState fresh;
  fresh.accounts = {testing::account("ACC-1"), testing::account("ACC-2")};
  fresh.current_account = testing::account("ACC-2");
  fresh.positions = {position("TSLA"), position("MSFT")};
  fresh.orders = {testing::order("o2", "c2", "FILLED", "MSFT"), testing::order("o3", "c3", "WORKING", "TSLA")};
  auto [event_tx, event_rx] = core::make_channel<core::BrokerEvent>();
  ASSERT_TRUE(tx.send(core::BrokerSession{std::move(fresh), std::make_shared<FakeHandle>(calls),
                                          std::make_unique<FakeStreamer>(std::move(event_rx))}));

  ASSERT_TRUE(step_reconnect(app, t0 + 3200ms));
  update_selection(app);

  EXPECT_TRUE(app.connected());
  EXPECT_FALSE(app.reconnecting.has_value());
  EXPECT_FALSE(app.connecting);
  EXPECT_FALSE(data_stale(app));
  EXPECT_EQ(app.status, "Reconnected after 3 s");
  EXPECT_EQ(app.state.current_account_id(), "ACC-2");
  EXPECT_TRUE(app.state.quotes.empty()) << "no quote of the lost session passes for a live one";
  EXPECT_FALSE(app.state.metrics.has_value());
  ASSERT_EQ(app.session_orders.size(), 2u);
  EXPECT_FALSE(app.session_orders.contains("c1")) << "an order the new session does not know is gone";
  EXPECT_EQ(app.session_orders.at("c2").status, "FILLED");
  EXPECT_EQ(app.positions_table.key, "uid-MSFT");
  EXPECT_EQ(app.positions_table.selected, 1u) << "the selection follows MSFT to its new row";
  EXPECT_FALSE(app.orders_table.key.has_value()) << "the selected order no longer exists";
  EXPECT_EQ(app.active_symbol, "MSFT");
  // The loop's turn asks the new session for the quotes of the whole book
  // (the active symbol first), through the session's broker worker.
  keep_book_quotes(app);
  settle_broker_calls(app);
  ASSERT_FALSE(calls->subscriptions.empty());
  EXPECT_EQ(calls->subscriptions.back(), (std::vector<std::string>{"MSFT", "TSLA"}));
  EXPECT_TRUE(app.order_logger.has_value());
}

TEST_F(ReconnectTest, TheLiveAccountGuardStopsReconnecting) {
  ASSERT_TRUE(step_reconnect(app, t0));
  auto tx = attempt_under_way();
  const core::Error refusal = core::Error::live_account_guard("LIVE-1", false);
  ASSERT_TRUE(tx.send(core::fail(refusal)));

  (void)step_reconnect(app, t0 + 2s);

  EXPECT_FALSE(app.reconnecting.has_value());
  EXPECT_FALSE(app.connected());
  EXPECT_FALSE(app.connecting);
  EXPECT_FALSE(data_stale(app));
  EXPECT_TRUE(app.state.positions.empty());
  EXPECT_EQ(app.status, "Reconnect stopped: " + refusal.display());
  // Nothing more is tried.
  EXPECT_FALSE(step_reconnect(app, t0 + 100s));
  EXPECT_FALSE(app.connect_rx.has_value());
}

TEST_F(ReconnectTest, KeysWhileReconnecting) {
  app.config.hotkeys = core::default_hotkeys();
  ASSERT_TRUE(step_reconnect(app, t0));
  struct Case {
    term::KeyEvent key;
    const char* status;
  };
  const Case trading[] = {
      {key_char(U'b'), "Not connected — reconnecting"},
      {key_char(U's'), "Not connected — reconnecting"},
      {key_char(U'x'), "Not connected — reconnecting"},
      {key_char(U'r'), "Not connected — reconnecting"},
      {key_char(U'a'), "Not connected — reconnecting"},
      {key_char(U'!', {true, false, false}), "Not connected — reconnecting"},
  };
  for (const Case& c : trading) {
    app.status = "before";
    EXPECT_FALSE(normal_key(app, c.key));
    EXPECT_EQ(app.status, c.status) << static_cast<char>(c.key.ch);
    EXPECT_EQ(app.mode, Mode::Normal);
  }

  // Moving through the tables and the popups that only read still work.
  app.status = "before";
  EXPECT_FALSE(normal_key(app, key_char(U'k')));
  EXPECT_EQ(app.status, "before");
  EXPECT_FALSE(normal_key(app, key_char(U'm')));
  EXPECT_EQ(app.mode, Mode::MessageLog);
  app.mode = Mode::Normal;

  // "c" tries at once.
  ASSERT_GT(app.reconnecting->next_at, ReconnectClock::now());
  EXPECT_FALSE(normal_key(app, key_char(U'c')));
  EXPECT_LE(app.reconnecting->next_at, ReconnectClock::now());
  EXPECT_EQ(app.status, "Reconnecting…");

  // "d" stops it.
  EXPECT_FALSE(normal_key(app, key_char(U'd')));
  EXPECT_FALSE(app.reconnecting.has_value());
  EXPECT_EQ(app.status, "Disconnected");
  EXPECT_FALSE(step_reconnect(app, t0 + 100s));
  EXPECT_FALSE(app.connect_rx.has_value());
}

// With the stream closed and the session still held (auto_reconnect off),
// the hotkeys that price from a quote refuse; "c" connects again at once.
TEST_F(ReconnectTest, AClosedStreamRefusesQuotePricesAndCConnectsAgainAtOnce) {
  app.config.tui.auto_reconnect = false;
  app.config.hotkeys = core::default_hotkeys();
  app.active_symbol = "AAPL";
  const term::KeyEvent bang = key_char(U'!', {true, false, false});
  const core::HotkeyBinding* buy = find_hotkey(app.config.hotkeys, bang);
  ASSERT_NE(buy, nullptr);
  run_hotkey(app, *buy, bang);
  EXPECT_EQ(app.status, "Quote for AAPL is stale — reconnecting");

  app.config.broker.broker_type = core::BrokerType::Ibkr;
  app.config.broker.gateway_address = "127.0.0.1:1";
  EXPECT_FALSE(normal_key(app, key_char(U'c')));
  EXPECT_EQ(calls->disconnects, 1) << "the closed session is let go";
  EXPECT_TRUE(app.connecting);
  EXPECT_EQ(app.status, "Connecting to IBKR…");
  for (int i = 0; i < 600 && app.connecting; ++i) {
    std::this_thread::sleep_for(50ms);
    check_connect(app);
  }
  EXPECT_FALSE(app.connecting);
}

TEST_F(ReconnectTest, TheScreenMarksStaleDataAndShowsTheBadge) {
  app.active_symbol = "AAPL";
  ASSERT_TRUE(step_reconnect(app, t0));
  const term::Buffer screen = testing::draw(120, 30, [&](term::Rect area, term::Buffer& b) { render(app, area, b); });
  std::string all;
  int quote_row = -1;
  const auto lines = testing::rows(screen);
  for (std::size_t y = 0; y < lines.size(); ++y) {
    if (lines[y].find("Ask 10.50") != std::string::npos) quote_row = static_cast<int>(y);
    all += lines[y] + "\n";
  }
  EXPECT_NE(all.find("RECONNECTING (attempt 1, next in "), std::string::npos) << all;
  EXPECT_NE(all.find("Bid 10.00  Ask 10.50  stale"), std::string::npos) << all;
  EXPECT_NE(all.find("stale", all.find("Day RPL")), std::string::npos) << all;
  ASSERT_GE(quote_row, 0) << all;
  EXPECT_EQ(testing::style_of(screen, quote_row, "10.50").fg, term::Color::DarkGray) << all;
}

// A reconnect storm: the platform cuts the push channel soon after every
// connect. Each session that a reconnect brought back and that ends within
// 30 s counts as a failed attempt, so the attempts go on counting and their
// waits grow (1, 2, 4, 8, 16, 30 s, each give or take a fifth) instead of a
// new login every second; a session that held for 30 s starts over at
// attempt 1. The loop's clock is the test's: it jumps to each attempt's
// time, and stands still while the platform is connected to and cut.
class ReconnectStorm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core::save_credentials(fake.options().username, fake.options().password));
    app = App(testing::platform_config(fake));
    app.connecting = true;
    start_connect(app);
    for (int i = 0; i < 6000 && app.connecting; ++i) {
      check_connect(app);
      if (app.connecting) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(app.connected()) << app.status.text();
  }

  // The platform cuts the push channel; the loop finds the stream ended and
  // begins (or goes on) reconnecting.
  void cut_push_channel() {
    ASSERT_TRUE(fake.server().wait_for_websockets(1));
    fake.server().drop_websockets();
    for (int i = 0; i < 2000 && !app.stream_closed; ++i) {
      drain_events(app);
      if (!app.stream_closed) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(app.stream_closed);
    (void)step_reconnect(app, now);
    ASSERT_TRUE(app.reconnecting.has_value());
  }

  // Waits out the planned attempt on the test's clock and lets it connect.
  void reconnect() {
    now = app.reconnecting->next_at;
    (void)step_reconnect(app, now);
    ASSERT_TRUE(app.connect_rx.has_value());
    for (int i = 0; i < 6000 && app.connect_rx; ++i) {
      (void)step_reconnect(app, now);
      if (app.connect_rx) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(app.connected()) << app.status.text();
    ASSERT_FALSE(app.reconnecting.has_value());
  }

  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  const testing::ScopedEnv limits{"VORNIX_TEST_LIMITS",
                                  "dxtrade.handshake_read=100ms,dxtrade.extension_window=200ms,dxtrade.switch_pause=0ms"};
  testing::PrivateKeyring keyring;
  vornix::testing::FakeDxtrade fake;
  vornix::testing::DxtradePlatform platform{fake};
  App app;
  ReconnectClock::time_point now = ReconnectClock::now();
};

TEST_F(ReconnectStorm, ShortSessionsCountAsFailedAttemptsAndTheWaitsGrow) {
  const ReconnectClock::time_point first_loss = now;
  const double waits_s[] = {1, 2, 4, 8, 16, 30, 30};
  unsigned attempt = 0;
  for (const double wait_s : waits_s) {
    ++attempt;
    ASSERT_NO_FATAL_FAILURE(cut_push_channel());
    EXPECT_EQ(app.reconnecting->attempt, attempt);
    const double planned_s = std::chrono::duration<double>(app.reconnecting->next_at - now).count();
    EXPECT_GE(planned_s, wait_s * 0.8) << "attempt " << attempt;
    EXPECT_LE(planned_s, wait_s * 1.2) << "attempt " << attempt;
    EXPECT_TRUE(reconnect_badge(*app.reconnecting, false, now)
                    .starts_with("RECONNECTING (attempt " + std::to_string(attempt) + ", next in "))
        << reconnect_badge(*app.reconnecting, false, now);
    ASSERT_NO_FATAL_FAILURE(reconnect());
    EXPECT_EQ(app.status.text(), "Reconnected after " + reconnect_duration(std::chrono::duration_cast<milliseconds>(
                                                            now - first_loss)))
        << "counted from the first loss";
  }
  EXPECT_EQ(fake.server().requests_to("/api/auth/login").size(), 1u + attempt) << "one login per attempt";

  // A session that held for 30 s: the next loss is a first attempt again.
  now += 30s;
  ASSERT_NO_FATAL_FAILURE(cut_push_channel());
  EXPECT_EQ(app.reconnecting->attempt, 1u);
  EXPECT_LE(app.reconnecting->next_at - now, 1200ms);
}

}  // namespace
}  // namespace vornix::tui
