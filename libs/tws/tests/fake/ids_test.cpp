// Order ids and request ids against the fake TWS: an errMsg carries one id,
// so an error about an order must never end a request, and a late error
// about a finished request must never reach an order.

#include <tws/client.hpp>

#include "vornix/testing/fake_tws.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

using namespace std::chrono_literals;
using vornix::testing::FakeTws;
using vornix::testing::FakeTwsOptions;
using vornix::testing::TwsPlaceAnswer;
namespace rid = vornix::testing::tws_request_id;

namespace {

tws::Order one_share() {
  tws::Order order;
  order.action = "BUY";
  order.total_quantity = 1;
  order.order_type = "LMT";
  order.lmt_price = 150.3;
  order.tif = "DAY";
  order.account = "DU1234567";
  return order;
}

// The errMsg ids and codes the stream carries until the 2119 notice pushed as a
// marker, and whether the marker came.
struct NoticesUpTo {
  std::vector<std::pair<int, int>> id_and_code;
  bool marker = false;
};

NoticesUpTo notices_until_marker(tws::Subscription<tws::OrderUpdate>& stream, FakeTws& fake) {
  fake.push_notice(2119, "Market data farm is connecting:marker");
  NoticesUpTo seen;
  for (;;) {
    auto next = stream.next(5s);
    if (!next || !*next) return seen;
    const auto* notice = std::get_if<tws::Notice>(&**next);
    if (!notice) continue;
    if (notice->code == 2119) {
      seen.marker = true;
      return seen;
    }
    if (notice->id >= 0) seen.id_and_code.emplace_back(notice->id, notice->code);
  }
}

// TWS's order ids only grow; here they start where a numbering of requests
// from 2^30 would start, so every id of this session could be both.
TEST(TwsIds, ErrorsForOrdersAndRequestsNeverCross) {
  FakeTwsOptions options;
  options.next_valid_id = 1 << 30;
  options.place_answer = TwsPlaceAnswer::Reject;
  FakeTws fake(options);
  auto connected = tws::Client::connect(fake.address(), 7);
  ASSERT_TRUE(connected) << connected.error().message;
  auto& client = **connected;
  auto stream = client.order_updates();
  ASSERT_TRUE(stream);
  auto pnl = client.pnl("DU1234567");
  ASSERT_TRUE(pnl);
  ASSERT_TRUE(pnl->next(5s).value_or(std::nullopt)) << "the first P&L update";

  // TWS rejects the order: the reject reaches the order stream and ends no request.
  const auto order_id = client.next_order_id();
  ASSERT_TRUE(order_id);
  EXPECT_EQ(*order_id, 1 << 30);
  ASSERT_TRUE(client.place_order(*order_id, tws::stock_contract("AAPL"), one_share()));
  ASSERT_TRUE(fake.wait_for_request(rid::place_order));
  auto rejected = notices_until_marker(*stream, fake);
  ASSERT_TRUE(rejected.marker);
  EXPECT_EQ(rejected.id_and_code, (std::vector<std::pair<int, int>>{{*order_id, 201}}));
  fake.push_pnl(vornix::testing::TwsPnl{12.5, std::nullopt, std::nullopt});
  auto update = pnl->next(5s);
  ASSERT_TRUE(update) << "the P&L subscription is still open: " << update.error().message;
  ASSERT_TRUE(*update);
  EXPECT_EQ((*update)->daily_pnl, 12.5);

  // A late error for a lookup that has ended goes nowhere, least of all to
  // the order placed next.
  ASSERT_TRUE(client.matching_symbols("AAP"));
  const auto lookup = fake.wait_for_request(rid::req_matching_symbols);
  ASSERT_TRUE(lookup);
  const int lookup_id = std::stoi(lookup->field(1));
  fake.set_place_answer(TwsPlaceAnswer::Accept);
  const auto next_id = client.next_order_id();
  ASSERT_TRUE(next_id);
  ASSERT_TRUE(client.place_order(*next_id, tws::stock_contract("AAPL"), one_share()));
  ASSERT_TRUE(fake.wait_for_request(rid::place_order, 5s, 2));
  fake.push_notice(300, "Can't find EId with tickerId:" + std::to_string(lookup_id), lookup_id);
  auto late = notices_until_marker(*stream, fake);
  ASSERT_TRUE(late.marker);
  EXPECT_TRUE(late.id_and_code.empty()) << late.id_and_code.front().first << " " << late.id_and_code.front().second;
}

TEST(TwsIds, OrderIdsAndRequestIdsStopWhereTheyWouldMeet) {
  FakeTwsOptions options;
  options.next_valid_id = 2147483646;
  FakeTws fake(options);
  auto connected = tws::Client::connect(fake.address(), 7);
  ASSERT_TRUE(connected) << connected.error().message;
  auto& client = **connected;
  auto pnl = client.pnl("DU1234567");  // takes the first request id, 2147483647
  ASSERT_TRUE(pnl);
  const auto request = fake.wait_for_request(rid::req_pnl);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->field(1), "2147483647");

  EXPECT_EQ(client.next_order_id(), 2147483646);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto refused = client.next_order_id();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, tws::Error::Kind::InvalidRequest);
    EXPECT_EQ(refused.error().message,
              "No order id left: the next order id 2147483647 would meet the request ids of this session "
              "(2147483647 and up)");
  }
  const auto lookup = client.matching_symbols("AAP");
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().kind, tws::Error::Kind::InvalidRequest);
  EXPECT_EQ(lookup.error().message,
            "No request id left: the next request id would meet this session's order ids (2147483647 and up)");
}

}  // namespace
