// The push channel's opening request and the handshake's windows against the
// in-tree server.
#include <future>
#include <thread>

#include "dxtrade_fixture.hpp"
#include "vornix/dxtrade/ws.hpp"
#include "vornix/testing/dxtrade_frames.hpp"

namespace vornix::dxtrade::test {
namespace {

using testing::DxtradePlatform;
using testing::DxtradePlatformOptions;
using testing::FakeDxtrade;
namespace frames = testing::dxtrade_frames;

constexpr const char* tracking_a = "6f1a9b3c-2d4e-4f5a-8b6c-7d8e9f0a1b2c";
constexpr const char* tracking_b = "0A1B2C3D-4E5F-4A6B-9C7D-8E9F0A1B2C3D";
constexpr const char* tracking_c = "11111111-2222-4333-8444-555555555555";

std::string session_cookies(const FakeDxtrade& fake) {
  std::string header;
  for (const auto& [name, value] : fake.expected_cookies()) {
    header += (header.empty() ? "" : "; ") + name + "=" + value;
  }
  return header;
}

std::string accounts_frame(const std::string& current) {
  return frames::accounts(frames::account_json(current, true),
                          {frames::account_json(current, true), frames::account_json("OTHER", true)});
}

core::Result<ws::Handshake> handshake_with(FakeDxtrade& fake, const Timings& timings = fast_timings()) {
  return ws::handshake(fake.base_url(), session_cookies(fake), timings);
}

struct UrlCase {
  const char* base;
  const char* channel_prefix;
  const char* host;
};

void PrintTo(const UrlCase& test_case, std::ostream* os) { *os << test_case.base; }

class ChannelAddress : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ChannelAddress, FollowsTheBaseUrl) {
  const std::string url = ws::channel_url(GetParam().base);
  EXPECT_EQ(url.substr(0, url.find('?')), std::string(GetParam().channel_prefix) + "/client/connector");
  EXPECT_EQ(ws::host_header(GetParam().base), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelAddress,
    ::testing::Values(UrlCase{"https://dx.example.com", "wss://dx.example.com", "dx.example.com"},
                      UrlCase{"http://127.0.0.1:8080", "ws://127.0.0.1:8080", "127.0.0.1:8080"},
                      UrlCase{"https://dx.example.com:8443/web", "wss://dx.example.com:8443/web",
                              "dx.example.com:8443"},
                      UrlCase{"dx.example.com/web", "dx.example.com/web", "dx.example.com"}));

TEST(Handshake, OpeningRequestIsTheWebClients) {
  FakeDxtrade fake;
  DxtradePlatform platform(fake);
  auto channel = handshake_with(fake);
  ASSERT_TRUE(channel) << channel.error().display();

  const auto upgrades = fake.server().requests_to("/client/connector");
  ASSERT_EQ(upgrades.size(), 1u);
  const auto& request = upgrades[0];
  EXPECT_EQ(request.target,
            "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
            "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
            "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
            "&sessionState=dx-new&guest-mode=false");
  const std::string port = std::to_string(fake.server().port());
  const Fields names = {{"Host", ""}, {"Cookie", ""}, {"Origin", ""}, {"Connection", ""},
                        {"Upgrade", ""}, {"Sec-WebSocket-Version", ""}, {"Sec-WebSocket-Key", ""}};
  auto sent = headers_named(request, names);
  ASSERT_EQ(sent.size(), names.size());
  const std::string key = sent.back().second;
  sent.pop_back();
  EXPECT_EQ(sent, (Fields{{"Host", "127.0.0.1:" + port},
                          {"Cookie", session_cookies(fake)},
                          {"Origin", fake.base_url()},
                          {"Connection", "Upgrade"},
                          {"Upgrade", "websocket"},
                          {"Sec-WebSocket-Version", "13"}}));
  EXPECT_EQ(key.size(), 24u);
  EXPECT_TRUE(key.ends_with("=="));
  EXPECT_FALSE(request.header("User-Agent"));
}

TEST(Handshake, CookieThatCannotTravelInAHeaderIsRefusedBeforeConnecting) {
  FakeDxtrade fake;
  auto channel = ws::handshake(fake.base_url(), "a=1\r\nX-Evil: 1", fast_timings());
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().kind, core::Error::Kind::WebSocket);
  EXPECT_TRUE(channel.error().display().starts_with("WebSocket error: Failed to build WS request: "));
  EXPECT_TRUE(fake.server().requests().empty());
}

TEST(Handshake, RefusedUpgradeIsAWebSocketError) {
  FakeDxtrade fake;
  auto channel = ws::handshake(fake.base_url(), "JSESSIONID=stale", fast_timings());
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().kind, core::Error::Kind::WebSocket);
}

TEST(Handshake, UnansweredUpgradeFailsAfterTheOpeningLimit) {
  FakeDxtrade fake;
  testing::WebSocketRoute silent;
  silent.answer_upgrade = false;
  fake.server().websocket("/client/connector", silent);
  Timings timings = fast_timings();
  timings.channel_open_timeout = std::chrono::seconds(1);
  auto channel = handshake_with(fake, timings);
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().kind, core::Error::Kind::WebSocket);
  EXPECT_EQ(fake.server().requests_to("/client/connector").size(), 1u);
}

TEST(Handshake, BuildsTheInitialStateFromTheGreeting) {
  FakeDxtrade fake;
  DxtradePlatform platform(fake);
  auto channel = handshake_with(fake);
  ASSERT_TRUE(channel) << channel.error().display();
  EXPECT_EQ(channel->tracking_id, tracking_a);
  EXPECT_EQ(channel->state.current_account_id(), "DEMO-1");
  EXPECT_EQ(channel->state.accounts.size(), 3u);
  ASSERT_TRUE(channel->state.metrics);
  EXPECT_EQ(channel->state.metrics->equity, 10000.0);
  ASSERT_EQ(channel->state.orders.size(), 1u);
  EXPECT_EQ(channel->state.orders[0].side, "SELL");  // filled in from the negative quantity
  ASSERT_EQ(channel->state.positions.size(), 1u);
  EXPECT_TRUE(channel->state.connected);
  EXPECT_EQ(channel->state.status, "Connected");
}

TEST(Handshake, TrackingIdRules) {
  // Before ACCOUNTS a later id replaces an earlier one; during the extension
  // an id is taken only when none is known yet; a digit-only part of the same
  // length is a length prefix, never an id.
  struct Case {
    const char* name;
    std::vector<std::string> greeting;
    std::string tracking_id;
  };
  const std::string digits(36, '7');
  const std::vector<Case> cases = {
      {"later_replaces_earlier",
       {frames::tracking(tracking_a), frames::tracking(tracking_b), accounts_frame("A1"),
        frames::tracking(tracking_c)},
       tracking_b},
      {"extension_takes_first_when_unknown",
       {accounts_frame("A1"), frames::tracking(tracking_b), frames::tracking(tracking_c)},
       tracking_b},
      {"digits_are_a_length_prefix", {digits + "|", accounts_frame("A1")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDxtrade fake;
    fake.set_push_greeting(c.greeting);
    auto channel = handshake_with(fake);
    ASSERT_TRUE(channel) << channel.error().display();
    EXPECT_EQ(channel->tracking_id, c.tracking_id);
    EXPECT_EQ(channel->state.current_account_id(), "A1");
  }
}

TEST(Handshake, DropsPartsThatAreNotEnvelopes) {
  FakeDxtrade fake;
  fake.set_push_greeting({
      frames::tracking(tracking_a),
      "12|{\"type\":\"ACC",  // cut short: the rest never completes it
      "UNTS\"}|",
      "not json at all",
      frames::frame({R"({"type":"NO_SUCH_TYPE","body":{}})", R"({"body":{}})", "[1,2,3,4]"}),
      frames::frame({frames::envelope("ORDERS", "A1", {{"not", "a list"}})}),
      accounts_frame("A1"),
      frames::quotes({{{"symbol", "AAPL"}, {"bid", 1.0}, {"ask", 2.0}}}),
  });
  auto channel = handshake_with(fake);
  ASSERT_TRUE(channel) << channel.error().display();
  EXPECT_EQ(channel->tracking_id, tracking_a);
  EXPECT_EQ(channel->state.current_account_id(), "A1");
  EXPECT_TRUE(channel->state.orders.empty());
  ASSERT_TRUE(channel->state.quotes.contains("AAPL"));
  EXPECT_EQ(channel->state.quotes.at("AAPL").ask, 2.0);
}

TEST(Handshake, SilentServerGivesAnEmptyConnectedStateAfterTheWindow) {
  FakeDxtrade fake;
  auto channel = handshake_with(fake);
  ASSERT_TRUE(channel) << channel.error().display();
  EXPECT_EQ(channel->tracking_id, "");
  EXPECT_FALSE(channel->state.current_account);
  EXPECT_TRUE(channel->state.connected);
  EXPECT_EQ(channel->state.status, "Connected");
}

TEST(Handshake, WithoutAccountsTheWholeInitialWindowIsRead) {
  // Messages keep coming; without ACCOUNTS nothing ends the window early.
  FakeDxtrade fake;
  fake.set_push_greeting({frames::tracking(tracking_a)});
  Timings timings = fast_timings();
  timings.handshake_read_timeout = std::chrono::seconds(3);
  auto pending = std::async(std::launch::async, [&] { return handshake_with(fake, timings); });
  ASSERT_TRUE(fake.server().wait_for_websockets(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // well inside the 1.5 s window
  fake.server().push_text(frames::metrics("", 42.0));
  auto channel = pending.get();
  ASSERT_TRUE(channel) << channel.error().display();
  ASSERT_TRUE(channel->state.metrics);
  EXPECT_EQ(channel->state.metrics->equity, 42.0);
}

TEST(Handshake, ServerClosingMidMessageEndsTheWindowWithWhatArrived) {
  FakeDxtrade fake;
  fake.set_push_greeting({frames::tracking(tracking_a), accounts_frame("A1")});
  Timings timings = fast_timings();
  timings.handshake_read_timeout = std::chrono::seconds(5);
  timings.extension_window = std::chrono::milliseconds(5000);
  auto pending = std::async(std::launch::async, [&] { return handshake_with(fake, timings); });
  ASSERT_TRUE(fake.server().wait_for_websockets(1));
  const std::string frame = testing::LoopbackServer::text_frame(frames::metrics("A1", 5.0));
  fake.server().push_raw(frame.substr(0, frame.size() / 2));
  fake.server().drop_websockets();
  auto channel = pending.get();
  ASSERT_TRUE(channel) << channel.error().display();
  EXPECT_EQ(channel->tracking_id, tracking_a);
  EXPECT_EQ(channel->state.current_account_id(), "A1");
  EXPECT_FALSE(channel->state.metrics);  // the cut message is lost, nothing else
}

TEST(Handshake, CloseFrameEndsTheWindow) {
  FakeDxtrade fake;
  fake.set_push_greeting({frames::tracking(tracking_a), accounts_frame("A1")});
  Timings timings = fast_timings();
  timings.handshake_read_timeout = std::chrono::seconds(30);
  timings.extension_window = std::chrono::milliseconds(30000);
  auto pending = std::async(std::launch::async, [&] { return handshake_with(fake, timings); });
  ASSERT_TRUE(fake.server().wait_for_websockets(1));
  fake.server().close_websockets();
  auto channel = pending.get();  // returns at the Close, long before any window ends
  ASSERT_TRUE(channel) << channel.error().display();
  EXPECT_EQ(channel->state.current_account_id(), "A1");
}

// With the production windows: after ACCOUNTS the handshake reads for 3 more
// seconds. A message that arrives 5 s later is still taken by the read that
// was waiting for it, and the handshake then stops; the message right behind
// it is left for the reader thread. With the 12 s window alone both would be
// taken.
TEST(Handshake, AccountsMessageShortensTheWindowToTheExtension) {
  FakeDxtrade fake;
  fake.set_push_greeting({frames::tracking(tracking_a), accounts_frame("A1")});
  auto pending = std::async(std::launch::async, [&] { return handshake_with(fake, Timings{}); });
  ASSERT_TRUE(fake.server().wait_for_websockets(1));
  std::this_thread::sleep_for(std::chrono::seconds(5));
  fake.server().push_text(frames::metrics("A1", 1.0));
  fake.server().push_text(frames::metrics("A1", 2.0));
  auto channel = pending.get();
  ASSERT_TRUE(channel) << channel.error().display();
  ASSERT_TRUE(channel->state.metrics);
  EXPECT_EQ(channel->state.metrics->equity, 1.0);
}

}  // namespace
}  // namespace vornix::dxtrade::test
