// The client's send queue against the fake TWS: orders overtake queued
// requests, nothing queued is lost, an order that cannot get its turn is
// taken back and said so, and a release never waits for the queue.

#include <tws/client.hpp>

#include "vornix/testing/fake_tws.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using vornix::testing::FakeTws;
namespace rid = vornix::testing::tws_request_id;

namespace {

tws::Order one_share(double limit) {
  tws::Order order;
  order.action = "BUY";
  order.total_quantity = 1;
  order.order_type = "LMT";
  order.lmt_price = limit;
  order.tif = "DAY";
  order.account = "DU1234567";
  return order;
}

std::shared_ptr<tws::Client> connect_at(const FakeTws& fake, tws::Pace pace,
                                        std::chrono::milliseconds send_timeout = tws::default_send_timeout) {
  tws::ConnectOptions options;
  options.pace = pace;
  options.send_timeout = send_timeout;
  auto client = tws::Client::connect(fake.address(), 7, options);
  EXPECT_TRUE(client) << client.error().message;
  return client ? *client : nullptr;
}

// Ten a second, one at a time: 40 quote lines asked for at once stay queued
// for seconds, so the orders placed meanwhile must go ahead of them.
TEST(TwsPace, OrdersGoAheadOfQueuedRequestsAndNothingIsLost) {
  FakeTws fake;
  auto client = connect_at(fake, tws::Pace{.burst = 1, .per_second = 10});
  ASSERT_TRUE(client);
  const std::vector<std::string> symbols = {"AAPL", "MSFT", "SPY"};
  std::vector<tws::Subscription<tws::MarketDataItem>> lines;
  for (int i = 0; i < 40; ++i) {
    auto line = client->market_data(tws::stock_contract(symbols[i % 3]));
    ASSERT_TRUE(line) << line.error().message;
    lines.push_back(std::move(*line));
  }
  for (int i = 0; i < 3; ++i) {
    const auto id = client->next_order_id();
    ASSERT_TRUE(id);
    const auto placed = client->place_order(*id, tws::stock_contract("AAPL"), one_share(150 + i));
    ASSERT_TRUE(placed) << placed.error().message;
  }
  // The release writes what is still queued at once.
  client.reset();
  ASSERT_TRUE(fake.wait_for_request(rid::req_mkt_data, 5s, 40));

  std::vector<int> ids;
  std::vector<std::string> ticker_ids;
  for (const auto& request : fake.requests()) {
    ids.push_back(request.message_id());
    if (request.message_id() == rid::req_mkt_data) ticker_ids.push_back(request.field(2));
  }
  const auto first_order = std::ranges::find(ids, rid::place_order);
  const auto last_line = std::ranges::find(ids.rbegin(), ids.rend(), rid::req_mkt_data);
  ASSERT_NE(first_order, ids.end());
  EXPECT_LT(first_order - ids.begin(), ids.rend() - last_line - 1) << "an order waited behind every quote line";
  EXPECT_EQ(std::ranges::count(ids, rid::place_order), 3);
  // Each lane keeps its order: the lines in the order they were asked for.
  ASSERT_EQ(ticker_ids.size(), 40u);
  for (std::size_t i = 1; i < ticker_ids.size(); ++i) EXPECT_LT(std::stol(ticker_ids[i]), std::stol(ticker_ids[i - 1]));
  const auto orders = fake.requests_with_id(rid::place_order);
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[0].field(19), "150");
  EXPECT_EQ(orders[1].field(19), "151");
  EXPECT_EQ(orders[2].field(19), "152");
}

// One message every five seconds: an order placed right after connecting
// waits longer than its send time-out, so it is taken back, and TWS never
// sees it.
TEST(TwsPace, AnOrderThatCannotGetItsTurnIsTakenBackNotSent) {
  FakeTws fake;
  auto client = connect_at(fake, tws::Pace{.burst = 1, .per_second = 0.2}, 300ms);
  ASSERT_TRUE(client);
  const auto id = client->next_order_id();
  ASSERT_TRUE(id);
  const auto placed = client->place_order(*id, tws::stock_contract("AAPL"), one_share(150));
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().kind, tws::Error::Kind::Timeout);
  EXPECT_EQ(placed.error().message, "not sent: it waited 300 ms for its turn to TWS, 0 messages ahead of it");
  client.reset();
  ASSERT_TRUE(fake.wait_for_open_at_most(0));
  EXPECT_TRUE(fake.requests_with_id(rid::place_order).empty());
}

}  // namespace
