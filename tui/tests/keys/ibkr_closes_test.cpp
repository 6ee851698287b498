// Closes on IBKR against the fake TWS, with a market order that TWS takes
// but does not fill at once (outside regular hours, a halted stock): a
// second close of the 100 AAPL held, by Shift+X or "x", sends nothing while
// the first is queued, out or working; the fill ends the close's status.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/selection.hpp"
#include "keys_support.hpp"
#include "session/event_drain.hpp"
#include "session/session.hpp"
#include "vornix/ibkr/connect.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;
using term::KeyCode;
using testing::ch;
using testing::key;
namespace request_id = vornix::testing::tws_request_id;

class IbkrCloses : public ::testing::Test {
 protected:
  void SetUp() override {
    core::Config config;
    config.broker.broker_type = core::BrokerType::Ibkr;
    config.broker.gateway_address = tws.address();
    config.hotkeys = core::default_hotkeys();
    app = App(config);
    ibkr::Timings timings;
    timings.stream_wait = 20ms;
    timings.poll_step = 20ms;
    timings.poll_steps = 5;
    auto session = ibkr::connect(config, timings);
    ASSERT_TRUE(session) << session.error().display();
    install_session(app, std::move(*session));
    ASSERT_TRUE(app.connected()) << app.status;
  }
  void TearDown() override { do_disconnect(app); }

  // Loop turns until `done` holds (bounded, so that a fault fails the test).
  bool turns_until(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      apply_broker_answers(app);
      drain_events(app);
      update_selection(app);
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::size_t orders_placed() const { return tws.requests_with_id(request_id::place_order).size(); }

  std::optional<std::string> status_of(const std::string& key) const {
    const auto found = app.session_orders.find(key);
    if (found == app.session_orders.end() || !found->second.status) return std::nullopt;
    return *found->second.status;
  }

  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  vornix::testing::FakeTws tws;
  App app;
};

TEST_F(IbkrCloses, ASecondCloseSendsNothingWhileTheFirstWorks) {
  ASSERT_TRUE(turns_until([&] { return !app.state.positions.empty(); }));
  testing::press(app, key(KeyCode::Down));
  ASSERT_EQ(app.active_symbol, "AAPL");

  // Twice in one burst: the second is read while the first is queued or out
  // (two presses, not the key held down).
  handle_key(app, ch(U'X'), testing::next_press_time());
  handle_key(app, ch(U'X'), testing::next_press_time());
  EXPECT_EQ(app.status, "Close AAPL: a close for 100 is already working");
  settle_broker_calls(app);
  EXPECT_EQ(app.status, "Closing AAPL");

  // TWS has the order, working; neither key closes again.
  ASSERT_TRUE(turns_until([&] { return status_of("1001") == "WORKING"; }));
  struct Press {
    term::KeyEvent pressed;
    std::string status;
  };
  for (const Press& again : {Press{ch(U'X'), "Close AAPL: a close for 100 is already working"},
                             Press{ch(U'x'), "Close AAPL: a close for 100 is already working"},
                             Press{ch(U'C'), "Close AAPL: a close for 100 is already working"}}) {
    testing::press(app, again.pressed);
    EXPECT_EQ(app.status, again.status) << term::describe(again.pressed);
  }
  ASSERT_TRUE(tws.wait_for_request(request_id::place_order));
  EXPECT_EQ(orders_placed(), 1u);
  const auto order = tws.order(1001);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->action, "SELL");
  EXPECT_EQ(order->quantity, 100);

  // The fill ends the close, and is told on the status line. That has moved
  // on from "Closing AAPL" meanwhile, so the close's outcome goes to the
  // message log.
  ASSERT_GT(tws.fill_order(1001, 150.0), 0u);
  EXPECT_TRUE(turns_until([&] { return app.status.log().messages().back().text == "Closed AAPL"; }))
      << app.status.log().messages().back().text;
  EXPECT_EQ(app.status, "Filled SELL 100 AAPL @ 150.00 (order 1001)");
  EXPECT_EQ(orders_placed(), 1u);
}

}  // namespace
}  // namespace vornix::tui
