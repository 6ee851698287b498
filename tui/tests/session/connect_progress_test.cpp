// The account on screen before the connect is complete: "c" against the
// DXtrade platform on loopback, the loop's connect check applying what the
// connect shows, the trading keys waiting for the session, and a connect
// that fails taking back what it showed.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "../keys/keys_support.hpp"
#include "app/app.hpp"
#include "app/selection.hpp"
#include "keys/trading_gate.hpp"
#include "session/book_quotes.hpp"
#include "session/session.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;
using term::KeyCode;
using testing::ch;
using testing::key;
using testing::press;
using vornix::testing::Request;
using vornix::testing::Response;

TEST(ConnectingRefusal, CountsDownToWhenTheConnectIsComplete) {
  const auto now = std::chrono::steady_clock::now();
  const struct {
    std::optional<std::chrono::steady_clock::time_point> ready_by;
    const char* text;
  } cases[] = {
      {std::nullopt, "Connecting…"},
      {now + 3s, "Connecting… (trading in 3 s)"},
      {now + 2100ms, "Connecting… (trading in 3 s)"},
      {now + 1ms, "Connecting… (trading in 1 s)"},
      // Later than expected (a slow answer): never "0 s" while it is not.
      {now - 5s, "Connecting… (trading in 1 s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(connecting_refusal(c.ready_by, now), c.text);
}

// The platform greets with DEMO-1 (current), 100 AAPL and the working order
// 7001. The connect's switch request is held (the platform answers it only
// when the test says so, or never): the connect is then under way, and the
// account has already come with the push channel.
class AccountAtOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core::save_credentials(fake.options().username, fake.options().password));
    app = App(testing::platform_config(fake));
  }

  // Loop turns (the connect check, the order map, the selections, the
  // book's quotes) until
  // `done`, or the connect has ended without it.
  bool turn_until(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
      check_connect(app);
      if (app.state.orders_stamp != app.synced_orders_stamp) app.sync_session_orders();
      update_selection(app);
      keep_book_quotes(app);
      if (done()) return true;
      if (!app.connecting) return false;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::size_t sent(std::string_view path) { return fake.server().requests_to(path).size(); }

  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  const testing::ScopedEnv limits{"VORNIX_TEST_LIMITS",
                                  "dxtrade.handshake_read=100ms,dxtrade.extension_window=200ms,"
                                  "dxtrade.switch_pause=0ms,dxtrade.http_total=1s"};
  testing::PrivateKeyring keyring;
  vornix::testing::FakeDxtrade fake;
  vornix::testing::DxtradePlatform platform{fake};
  App app;
};

TEST_F(AccountAtOnce, ShowsBeforeTheConnectIsCompleteAndTradesOnlyOnceItIs) {
  std::promise<void> answer_switch;
  const std::shared_future<void> switch_answered = answer_switch.get_future().share();
  fake.server().route("POST", "/api/accounts/switch", [switch_answered](const Request&) {
    switch_answered.wait();
    return Response::json("{}");
  });
  struct Release {
    std::promise<void>& promise;
    bool done = false;
    void operator()() {
      if (!done) promise.set_value();
      done = true;
    }
    ~Release() { (*this)(); }
  } release{answer_switch};

  press(app, ch(U'c'));
  ASSERT_TRUE(turn_until([&] { return !app.state.positions.empty(); })) << app.status.text();
  ASSERT_TRUE(app.connecting) << "the connect waits for its switch";
  EXPECT_FALSE(app.connected());
  EXPECT_EQ(app.state.current_account_id(), "DEMO-1");
  EXPECT_TRUE(app.state.metrics.has_value());
  EXPECT_TRUE(app.session_orders.contains("7001"));
  ASSERT_TRUE(app.trading_ready_by.has_value());

  // The rows can be looked at; the keys that trade wait for the session.
  press(app, key(KeyCode::Down));
  ASSERT_EQ(app.active_symbol, "AAPL");
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.60, 195.68, 195.64)});
  for (const term::KeyEvent& trading : {ch(U'x'), ch(U'!'), ch(U'b')}) {
    app.status = "before";
    press(app, trading);
    EXPECT_TRUE(app.status.text().starts_with("Connecting… (trading in ")) << app.status.text();
    EXPECT_EQ(app.mode, Mode::Normal);
  }
  EXPECT_EQ(sent("/api/orders/single") + sent("/api/positions/close") + sent("/api/marketdata"), 0u);

  release();
  ASSERT_TRUE(turn_until([&] { return app.connected(); })) << app.status.text();
  EXPECT_FALSE(app.trading_ready_by.has_value());
  EXPECT_EQ(app.status, "Connected to dxtrade");
  EXPECT_EQ(app.active_symbol, "AAPL") << "the selection made meanwhile stays";
  EXPECT_EQ(app.positions_table.key, "P-DEMO-1");
  settle_broker_calls(app);
  EXPECT_EQ(sent("/api/marketdata"), 1u) << "its quotes are asked for once the session can";

  press(app, ch(U'x'));
  EXPECT_EQ(sent("/api/positions/close"), 1u) << app.status.text();
}

TEST_F(AccountAtOnce, AConnectThatFailsTakesBackWhatItShowed) {
  fake.server().force_answer("POST", "/api/accounts/switch", Response::no_answer());

  press(app, ch(U'c'));
  ASSERT_TRUE(turn_until([&] { return !app.state.positions.empty(); })) << app.status.text();
  press(app, key(KeyCode::Down));
  ASSERT_EQ(app.active_symbol, "AAPL");

  // The switch gets no answer within the HTTP limit.
  ASSERT_FALSE(turn_until([] { return false; }));
  EXPECT_TRUE(app.status.text().starts_with("Connection failed: ")) << app.status.text();
  EXPECT_FALSE(app.state.current_account.has_value());
  EXPECT_TRUE(app.state.positions.empty());
  EXPECT_EQ(app.session_orders.size(), 0u);
  EXPECT_FALSE(app.active_symbol.has_value());
  EXPECT_FALSE(app.positions_table.key.has_value());
  EXPECT_FALSE(app.trading_ready_by.has_value());
  EXPECT_EQ(trading_refusal(app), "Not connected");
}

TEST_F(AccountAtOnce, DisconnectingWhileConnectingTakesItBackToo) {
  fake.server().force_answer("POST", "/api/accounts/switch", Response::no_answer());
  press(app, ch(U'c'));
  ASSERT_TRUE(turn_until([&] { return !app.state.positions.empty(); })) << app.status.text();

  press(app, ch(U'd'));
  EXPECT_EQ(app.status, "Disconnected");
  EXPECT_TRUE(app.state.positions.empty());
  EXPECT_EQ(app.session_orders.size(), 0u);
  EXPECT_FALSE(app.connect_progress_rx.has_value());
  EXPECT_FALSE(app.trading_ready_by.has_value());
}

}  // namespace
}  // namespace vornix::tui
