// The reader thread: events in order, Heartbeats in silence, and its end when
// the server closes or the terminal drops the receiver.
#include <thread>

#include "dxtrade_fixture.hpp"
#include "vornix/dxtrade/ws.hpp"
#include "vornix/testing/dxtrade_frames.hpp"

namespace vornix::dxtrade::test {
namespace {

using testing::FakeDxtrade;
using testing::WsEvent;
namespace frames = testing::dxtrade_frames;

// The next event, waiting a bounded time; absent when the channel closed or
// nothing came.
std::optional<core::BrokerEvent> next_event(core::EventReceiver& events, bool skip_heartbeats = true,
                                            std::chrono::seconds limit = std::chrono::seconds(10)) {
  // The deadline is fixed once, so skipped Heartbeats use up the wait instead of extending it; a
  // silent stream cannot keep a test here.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = events.try_receive();
    if (event) {
      // Goes straight to the next receive without sleeping, so a run of queued Heartbeats is
      // drained quickly.
      if (skip_heartbeats && std::holds_alternative<core::event::Heartbeat>(*event)) continue;
      return std::move(*event);
    }
    // A closed channel and a timeout both come back as nullopt; a test that must tell them apart
    // uses channel_closes.
    if (event.error() == core::ChannelStatus::Closed) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// True once every sender is gone, waiting a bounded time (Heartbeats skipped).
bool channel_closes(core::EventReceiver& events) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = events.try_receive();
    if (!event && event.error() == core::ChannelStatus::Closed) return true;
    // Sleeps only when the channel is empty but open; events still queued ahead of the close,
    // whatever their kind, are taken and dropped at once.
    if (!event) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Gives each test a started stream. The streamer itself is local to SetUp and gone when it
// returns, so the tests hold only the receiver and the reader must carry on without its streamer.
class Streamer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the handshake, so that the greeting is in place when the connection opens.
    fake_.set_push_greeting({frames::tracking("6f1a9b3c-2d4e-4f5a-8b6c-7d8e9f0a1b2c")});
    std::string cookies;
    for (const auto& [name, value] : fake_.expected_cookies()) {
      cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
    }
    Timings timings = fast_timings();
    timings.initial_window = std::chrono::milliseconds(0);  // straight to the reader
    auto channel = ws::handshake(fake_.base_url(), cookies, timings);
    ASSERT_TRUE(channel) << channel.error().display();
    DxTradeStreamer streamer(std::move(channel->socket), std::chrono::seconds(1));
    auto events = streamer.start();
    ASSERT_TRUE(events);
    events_.emplace(std::move(*events));
  }

  // Declared before events_, so it is destroyed after it: the receiver is dropped while the server
  // still exists.
  FakeDxtrade fake_;
  std::optional<core::EventReceiver> events_;
};

TEST_F(Streamer, SendsTheEventsOfEachMessageInOrder) {
  // The quote without a symbol and the bare string must bring no event and must not stop what
  // follows: this one message yields AAPL, MSFT, then Orders for A1.
  fake_.server().push_text(frames::frame(
      {frames::envelope("QUOTE", nullptr,
                        {{{"symbol", "AAPL"}, {"bid", 1.0}}, {{"bid", 9.0}}, {{"symbol", "MSFT"}, {"ask", 2.0}}}),
       frames::envelope("ORDERS", "A1", nlohmann::json::array()), "garbage"}));
  // A second message shows that the reader goes on after the malformed parts, and that order holds
  // across messages.
  fake_.server().push_text(frames::account_switched("A2"));

  auto first = next_event(*events_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<core::event::PriceUpdate>(*first)) << first->index();
  EXPECT_EQ(std::get<core::event::PriceUpdate>(*first).quote.symbol, "AAPL");
  auto second = next_event(*events_);
  ASSERT_TRUE(second && std::holds_alternative<core::event::PriceUpdate>(*second));
  EXPECT_EQ(std::get<core::event::PriceUpdate>(*second).quote.symbol, "MSFT");
  auto third = next_event(*events_);
  // An empty order list still has to arrive as an Orders event.
  ASSERT_TRUE(third && std::holds_alternative<core::event::Orders>(*third));
  EXPECT_EQ(std::get<core::event::Orders>(*third).account_id, "A1");
  auto fourth = next_event(*events_);
  ASSERT_TRUE(fourth && std::holds_alternative<core::event::AccountSwitched>(*fourth));
  EXPECT_EQ(std::get<core::event::AccountSwitched>(*fourth).account_id, "A2");
}

TEST_F(Streamer, SilenceBringsHeartbeats) {
  // Heartbeats are let through, and the first event must be one, so the greeting may not surface
  // as an event.
  auto event = next_event(*events_, /*skip_heartbeats=*/false);
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<core::event::Heartbeat>(*event));
}

TEST_F(Streamer, ServerCloseEndsTheThread) {
  fake_.server().close_websockets();
  EXPECT_TRUE(channel_closes(*events_));
}

TEST_F(Streamer, ConnectionDroppedMidMessageEndsTheThread) {
  const std::string frame = testing::LoopbackServer::text_frame(frames::metrics("A1", 1.0));
  // Seven bytes end inside the payload, so the reader is left waiting for the rest of a frame when
  // the connection drops.
  fake_.server().push_raw(frame.substr(0, 7));
  fake_.server().drop_websockets();
  EXPECT_TRUE(channel_closes(*events_));
}

TEST_F(Streamer, DroppedReceiverClosesTheSocketWithoutAStatus) {
  events_.reset();
  // The next Heartbeat finds nobody listening; the thread then closes.
  ASSERT_TRUE(fake_.server().wait_for_websocket_event(WsEvent::Kind::Close));
  // The wait above has already seen a Close, so this loop cannot pass by finding none.
  for (const auto& event : fake_.server().websocket_events()) {
    if (event.kind == WsEvent::Kind::Close) {
      EXPECT_FALSE(event.close_code);
    }
  }
}

TEST(StreamerStart, SecondStartIsRefused) {
  FakeDxtrade fake;
  std::string cookies;
  for (const auto& [name, value] : fake.expected_cookies()) {
    cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
  }
  Timings timings = fast_timings();
  timings.initial_window = std::chrono::milliseconds(0);
  auto channel = ws::handshake(fake.base_url(), cookies, timings);
  ASSERT_TRUE(channel);
  // Built here rather than in the fixture because the streamer must still be in scope for the
  // second start.
  DxTradeStreamer streamer(std::move(channel->socket), std::chrono::seconds(1));
  auto first = streamer.start();
  ASSERT_TRUE(first);
  EXPECT_FALSE(streamer.start());
  fake.server().close_websockets();
  // The first receiver must still see its stream end, so the refused start may not have disturbed
  // it.
  EXPECT_TRUE(channel_closes(*first));
}

// The server sends its Close and then neither answers nor lets the
// connection go: the thread still ends, and the terminal sees the stream closed.
TEST(StreamerEnd, ServerCloseOnAHeldConnectionEndsTheThread) {
  FakeDxtrade fake;
  testing::WebSocketRoute hung;
  // The server leaves the client's frames unread, so a Close sent in reply gets no reaction.
  hung.read_frames = false;
  fake.server().websocket("/client/connector", hung);
  Timings timings = fast_timings();
  timings.initial_window = std::chrono::milliseconds(0);
  auto channel = ws::handshake(fake.base_url(), "", timings);
  ASSERT_TRUE(channel) << channel.error().display();
  DxTradeStreamer streamer(std::move(channel->socket), std::chrono::seconds(1));
  auto events = streamer.start();
  ASSERT_TRUE(events);
  // Without this wait the raw bytes could be pushed before the server counts the socket, and the
  // push would not report one.
  ASSERT_TRUE(fake.server().wait_for_websockets(1));
  // A WebSocket Close frame with an empty payload; the explicit length 2 keeps the zero byte,
  // which would otherwise end the string after one.
  ASSERT_EQ(fake.server().push_raw(std::string("\x88\x00", 2)), 1u);
  EXPECT_TRUE(channel_closes(*events));
}

}  // namespace
}  // namespace vornix::dxtrade::test
