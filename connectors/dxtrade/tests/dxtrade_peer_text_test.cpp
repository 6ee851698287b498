// A broker's text that would scramble the screen arrives cleaned: an HTTP
// error body, a JSON answer and a push message with bidi controls,
// zero-width characters, a byte order mark and escape sequences, from the
// fake platform on loopback. Wide characters stay: the screen counts them
// as the two columns a terminal draws.
#include <thread>

#include "dxtrade_fixture.hpp"
#include "vornix/dxtrade/auth.hpp"
#include "vornix/dxtrade/handle.hpp"
#include "vornix/dxtrade/ws.hpp"
#include "vornix/testing/dxtrade_frames.hpp"
#include "vornix/testing/hostile_text.hpp"

namespace vornix::dxtrade::test {
namespace {

using testing::FakeDxtrade;
using testing::Response;
namespace frames = testing::dxtrade_frames;

const std::string& hostile = testing::hostile_text;
const std::string& cleaned = testing::hostile_text_cleaned;

TEST(DxtradePeerText, AnswersArriveCleaned) {
  FakeDxtrade fake;
  fake.server().force_answer("POST", "/api/orders/single", Response::text(500, hostile));
  // \u escapes in JSON make characters the raw answer did not show.
  fake.server().force_answer("GET", "/api/suggest",
                             Response::json(R"({"suggests":[{"id":1,"name":"AAPL\u202e",)"
                                            R"("description":"Apple\u2066 Inc\ufeff)" +
                                            hostile.substr(0, 6) + R"("}]})"));
  auto client = std::make_unique<net::HttpClient>(auth::client_options());
  CookieJar cookies;
  auto token = auth::fetch_login_page(*client, fake.base_url(), cookies);
  ASSERT_TRUE(token) << token.error().display();
  ASSERT_TRUE(auth::login(*client, fake.base_url(), "trader", "s3cret pass", cookies));
  DxTradeHandle handle(fake.base_url(), *token, "6f1a9b3c-2d4e-4f5a-8b6c-7d8e9f0a1b2c", std::move(client),
                       std::move(cookies), "DEMO-1");

  auto placed = handle.place_order("AAPL", "BUY", 1, "LIMIT", 1.0, "DAY", std::nullopt, std::nullopt);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().display(),
            "HTTP error: HTTP 500 from " + fake.base_url() + "/api/orders/single: " + cleaned);

  auto found = handle.search_symbol("AAPL");
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].name, "AAPL");
  EXPECT_EQ((*found)[0].description, "Apple Inc\u26A1\u26A1");
}

TEST(DxtradePeerText, PushMessagesArriveCleaned) {
  FakeDxtrade fake;
  fake.set_push_greeting({frames::tracking("6f1a9b3c-2d4e-4f5a-8b6c-7d8e9f0a1b2c")});
  std::string cookies;
  for (const auto& [name, value] : fake.expected_cookies()) {
    cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
  }
  Timings timings = fast_timings();
  timings.initial_window = std::chrono::milliseconds(0);
  auto channel = ws::handshake(fake.base_url(), cookies, timings);
  ASSERT_TRUE(channel) << channel.error().display();
  DxTradeStreamer streamer(std::move(channel->socket), std::chrono::seconds(1));
  auto events = streamer.start();
  ASSERT_TRUE(events);

  // One status raw, one instrument written with JSON escapes.
  fake.server().push_text(frames::frame(
      {R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":5001,"instrument":"AA\u202ePL\u2069",)"
       R"("status":")" + hostile + R"("}]})"}));
  std::optional<core::event::Orders> orders;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!orders && std::chrono::steady_clock::now() < deadline) {
    auto event = events->try_receive();
    if (!event) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (auto* got = std::get_if<core::event::Orders>(&*event)) orders = std::move(*got);
  }
  ASSERT_TRUE(orders) << "no Orders event";
  ASSERT_EQ(orders->orders.size(), 1u);
  EXPECT_EQ(orders->orders[0].instrument, "AAPL");
  EXPECT_EQ(orders->orders[0].status, cleaned);
}

}  // namespace
}  // namespace vornix::dxtrade::test
