// The session's broker worker as the keys use it: calls reach the broker in
// the order of the keys, each exactly once, while the keys stay live; each
// answer comes back through the loop in turn; a disconnect waits for the
// call in flight and drops the rest; a lost connection does not wait for it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../screen/screen_support.hpp"
#include "loop_support.hpp"
#include "program/run_tui.hpp"
#include "screen/render.hpp"
#include "session/broker_calls.hpp"
#include "session/reconnect.hpp"
#include "session/session.hpp"

namespace vornix::tui {
namespace {

using testing::order;
using testing::state_with_account;

// Notes every call in the order it reaches the broker. place_order can be
// held, as a server that does not answer holds it, until the test lets it go;
// close_position is refused.
class RecordingHandle : public testing::FakeHandle {
 public:
  RecordingHandle() : FakeHandle(std::make_shared<testing::BrokerCalls>()) {}

  core::Result<std::string> place_order(const std::string& symbol, const std::string& side, double,
                                        const std::string&, std::optional<double>, const std::string&,
                                        std::optional<std::string>, std::optional<std::string>) override {
    std::unique_lock lock(mutex_);
    calls_.push_back("place_order " + side + " " + symbol);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
    --waiting_;
    return std::to_string(++placed_);
  }
  core::Result<std::string> cancel_order(const std::string& account, const std::string& key) override {
    note("cancel_order " + account + " " + key);
    return std::string("{}");
  }
  core::Result<std::string> close_position(const std::string&, const std::string& symbol) override {
    note("close_position " + symbol);
    return core::fail(core::Error::http("refused"));
  }
  core::Result<std::optional<std::vector<core::Position>>> get_positions() override {
    note("get_positions");
    core::Position position;
    position.uid = "P-1";
    position.symbol = "AAPL";
    position.quantity = 50;
    return std::optional(std::vector{position});
  }
  core::Result<std::optional<std::vector<core::Order>>> get_orders() override {
    note("get_orders");
    return std::optional(std::vector{order("7001", "7001"), order("7002", "7002")});
  }
  core::Result<void> request_order_history(std::int64_t, std::int64_t) override {
    note("request_order_history");
    return {};
  }
  core::Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override {
    note("subscribe_quotes " + symbols.at(0));
    return {};
  }
  void disconnect() override { note("disconnect"); }
  std::string current_account_id() const override { return "DEMO-1"; }

  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }
  // Until an order call is being held at the broker.
  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0; });
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  bool holding_ = false;
  int waiting_ = 0;
  int placed_ = 0;
};

term::KeyEvent ch(char32_t c) { return term::KeyEvent::character(c); }

// Connected to DEMO-1 with a position of 100 AAPL (the active symbol, quoted
// 10.00 / 10.25) and the working order 7001.
class BrokerWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.handle = handle;
    app.state = state_with_account("DEMO-1");
    core::Position position;
    position.uid = "P-1";
    position.symbol = "AAPL";
    position.quantity = 100;
    app.state.positions = {position};
    app.state.apply(core::event::Orders{"DEMO-1", {order("7001", "7001")}});
    app.sync_session_orders();
    core::PriceQuote quote;
    quote.symbol = "AAPL";
    quote.bid = 10.0;
    quote.ask = 10.25;
    app.state.quotes["AAPL"] = quote;
    app.active_symbol = "AAPL";
    app.config.hotkeys = {{.key = "!", .action = "limit_buy", .quantity = 1.0, .price_offset = std::nullopt},
                          {.key = "@", .action = "limit_sell", .quantity = 2.0, .price_offset = std::nullopt},
                          {.key = "X", .action = "close_position", .quantity = std::nullopt, .price_offset = std::nullopt}};
  }

  // What the status line said, in order, leaving out the "Sending" texts.
  std::vector<std::string> answers() const {
    std::vector<std::string> out;
    for (const auto& message : app.status.log().messages()) {
      if (!message.text.starts_with("Sending ") && message.text != "Refreshing…") out.push_back(message.text);
    }
    return out;
  }

  std::shared_ptr<RecordingHandle> handle = std::make_shared<RecordingHandle>();
  App app;
};

TEST_F(BrokerWorkerTest, KeepsTheOrderOfTheKeysAndAnswersEachInTurn) {
  handle->hold();
  EXPECT_FALSE(handle_key(app, ch(U'!')));
  EXPECT_EQ(app.status, "Sending Buy AAPL ×1 @ 10.25…");
  handle->wait_until_held();

  // The keys stay live while the order is out, and queue behind it.
  const std::vector<std::pair<char32_t, std::string>> keys = {{U'@', "Sending Sell AAPL ×2 @ 10.00…"},
                                                              {U'X', "Sending Close AAPL…"},
                                                              {U'r', "Refreshing…"}};
  for (const auto& [key, sending] : keys) {
    EXPECT_FALSE(handle_key(app, ch(key)));
    EXPECT_EQ(app.status, sending);
  }
  EXPECT_FALSE(handle_key(app, term::KeyEvent::key(term::KeyCode::Tab)));  // the orders table, 7001 selected
  EXPECT_FALSE(handle_key(app, ch(U'x')));
  EXPECT_EQ(app.status, "Sending Cancel 7001…");
  EXPECT_EQ(apply_broker_answers(app), 0u) << "nothing is answered while the first call is out";
  EXPECT_EQ(handle->calls(), std::vector<std::string>{"place_order BUY AAPL"});

  handle->release();
  settle_broker_calls(app);
  EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order BUY AAPL", "place_order SELL AAPL",
                                                        "close_position AAPL", "get_positions", "get_orders",
                                                        "request_order_history", "cancel_order DEMO-1 7001"}));
  EXPECT_EQ(answers(), (std::vector<std::string>{"Buy AAPL ×1 @ 10.25 → 1", "Sell AAPL ×2 @ 10.00 → 2",
                                                  "Close error: HTTP error: refused", "Refreshed",
                                                  "Cancelling 7001"}));
  EXPECT_EQ(app.status, "Cancelling 7001");
  // The refresh's lists were applied as they came back.
  ASSERT_EQ(app.state.positions.size(), 1u);
  EXPECT_EQ(app.state.positions[0].quantity, 50);
  EXPECT_EQ(app.session_orders.size(), 2u);
}

TEST_F(BrokerWorkerTest, DisconnectWaitsForTheCallInFlightAndDropsTheRest) {
  handle->hold();
  // Three separate presses, two seconds apart: three orders.
  const auto t0 = KeyClock::now();
  handle_key(app, ch(U'!'), t0);
  handle->wait_until_held();
  handle_key(app, ch(U'@'), t0 + std::chrono::seconds(2));
  handle_key(app, ch(U'!'), t0 + std::chrono::seconds(4));

  // The held order is let go only once the disconnect has dropped the
  // calls behind it, so that the order of events is the one under test.
  BrokerWorker* worker = app.broker_calls.get();
  ASSERT_NE(worker, nullptr);
  std::thread server([&] {
    while (worker->outstanding() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    handle->release();
  });
  do_disconnect(app);
  server.join();

  EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order BUY AAPL", "disconnect"}));
  EXPECT_EQ(app.status, "Disconnected — 2 calls to the broker not sent");
  // The answer of the call in flight still reached the message log.
  EXPECT_EQ(answers(), (std::vector<std::string>{"Buy AAPL ×1 @ 10.25 → 1",
                                                  "Disconnected — 2 calls to the broker not sent"}));
  EXPECT_EQ(app.broker_calls, nullptr);
  EXPECT_FALSE(app.connected());
}

// The screen says why a disconnect waits, before it waits.
TEST_F(BrokerWorkerTest, DisconnectDrawsWhyItWaitsBeforeWaiting) {
  std::vector<std::string> drawn;
  app.draw_now = [&] {
    drawn.push_back(app.status.text());
    handle->release();  // the server answers once the frame is out
  };
  handle->hold();
  handle_key(app, ch(U'!'));
  handle->wait_until_held();
  do_disconnect(app);
  EXPECT_EQ(drawn, std::vector<std::string>{"Disconnecting — waiting for the broker to answer…"});
  EXPECT_EQ(app.status, "Disconnected");

  // With nothing out there is nothing to say.
  app.handle = handle;
  handle_key(app, ch(U'!'));
  settle_broker_calls(app);
  do_disconnect(app);
  EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(BrokerWorkerTest, DisconnectWithNothingOutSaysDisconnected) {
  handle_key(app, ch(U'!'));
  settle_broker_calls(app);
  do_disconnect(app);
  EXPECT_EQ(app.status, "Disconnected");
  EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order BUY AAPL", "disconnect"}));
}

// The stream ends while an order is out on a server that does not answer:
// the loop goes on at once (nothing waits for the order), the call queued
// behind it is dropped, and the first attempt waits for the order's answer,
// which is shown, and for the lost handle's disconnect, made after it.
TEST_F(BrokerWorkerTest, ALostConnectionNeverWaitsForTheCallInFlight) {
  app.session_config.broker.broker_type = core::BrokerType::Ibkr;
  app.session_config.broker.gateway_address = "127.0.0.1:1";  // an attempt is refused at once
  handle->hold();
  handle_key(app, ch(U'!'));
  handle->wait_until_held();
  handle_key(app, ch(U'@'));
  app.stream_closed = true;

  const ReconnectClock::time_point t0 = ReconnectClock::now();
  ASSERT_TRUE(step_reconnect(app, t0)) << "returns with the order still held at the broker";
  EXPECT_EQ(app.status, "Connection lost — reconnecting; 1 call to the broker not sent");
  EXPECT_FALSE(app.connected());
  ASSERT_TRUE(app.reconnecting.has_value());
  EXPECT_EQ(handle->calls(), std::vector<std::string>{"place_order BUY AAPL"}) << "not disconnected under the call";

  (void)step_reconnect(app, t0 + std::chrono::seconds(5));
  EXPECT_FALSE(app.connect_rx.has_value()) << "no attempt while a call of the lost session is out";
  ASSERT_TRUE(lost_call_out(app));
  // The demo's title bar at 80 columns, the narrowest, still shows it whole.
  app.demo = true;
  app.broker_name = "dxtrade";
  app.state.current_account = testing::account("DEMO-1", std::nullopt, true);
  const term::Buffer title = testing::draw(80, 1, [&](term::Rect area, term::Buffer& b) { render_title_bar(app, area, b); });
  EXPECT_NE(testing::row(title, 0).find("RECONNECTING (attempt 1, call still out…)"), std::string::npos)
      << testing::row(title, 0);

  handle->release();
  for (int i = 0; i < 1000 && app.broker_calls; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    apply_broker_answers(app);
  }
  ASSERT_EQ(app.broker_calls, nullptr) << "the lost session's worker never ended";
  EXPECT_EQ(handle->calls(), (std::vector<std::string>{"place_order BUY AAPL", "disconnect"}));
  EXPECT_EQ(app.status, "Buy AAPL ×1 @ 10.25 → 1");

  ASSERT_TRUE(step_reconnect(app, t0 + std::chrono::seconds(5)));
  EXPECT_TRUE(app.connect_rx.has_value()) << "the attempt starts once the call is answered";
  do_disconnect(app);
}

}  // namespace
}  // namespace vornix::tui
