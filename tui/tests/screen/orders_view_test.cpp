// The orders table's order and the realised P&L of closing orders.

#include <cmath>

#include "screen/orders_view.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;

// The orders' keys: their ids, as these orders have no chain id.
std::vector<std::string> ids(const std::vector<ScreenOrder>& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders) out.emplace_back(o.key());
  return out;
}

TEST(SortedOrders, NewestFirstByTransactionThenIssueTimeWithUntimedLast) {
  const auto map = order_map({
      {.id = "untimed"},
      {.id = "t10", .time = "2024-03-01T10:00:00Z"},
      {.id = "issued11", .issue_time = "2024-03-01T11:00:00Z"},
      {.id = "t09_over_issue12", .time = "2024-03-01T09:00:00Z", .issue_time = "2024-03-01T12:00:00Z"},
      {.id = "t12", .time = "2024-03-01T12:00:00.5Z"},
  });
  EXPECT_EQ(ids(sorted_orders(map)),
            (std::vector<std::string>{"t12", "issued11", "t10", "t09_over_issue12", "untimed"}));
}

TEST(SortedOrders, EqualKeysKeepTheMapsOrderBothWays) {
  std::vector<OrderSpec> specs;
  for (int i = 0; i < 40; ++i) {
    specs.push_back({.id = "o" + std::to_string(i), .time = (i % 2 == 0) ? "2024-01-01T00:00:01Z" : "2024-01-01T00:00:02Z"});
  }
  const auto map = order_map(specs);
  std::vector<std::string> later, earlier;  // map iteration order within each key
  for (const auto& [key, o] : map) (o.time()->ends_with("2Z") ? later : earlier).push_back(key);

  std::vector<std::string> newest = later;
  newest.insert(newest.end(), earlier.begin(), earlier.end());
  EXPECT_EQ(ids(sorted_orders(map)), newest);

  std::vector<std::string> oldest = earlier;
  oldest.insert(oldest.end(), later.begin(), later.end());
  std::vector<std::string> oldest_ids;
  for (const ScreenOrder* o : oldest_first(map)) oldest_ids.emplace_back(o->key());
  EXPECT_EQ(oldest_ids, oldest);
}

TEST(SortedOrders, EmptyMap) { EXPECT_TRUE(sorted_orders({}).empty()); }

TEST(OrderFacts, FinishedStatusesAreExact) {
  for (const char* status : {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}) {
    EXPECT_TRUE(is_finished(order({.id = "1", .status = status}))) << status;
  }
  for (const char* status : {"filled", "WORKING", "PARTIALLY_FILLED", ""}) {
    EXPECT_FALSE(is_finished(order({.id = "1", .status = status}))) << status;
  }
  EXPECT_FALSE(is_finished(order({.id = "1", .status = std::nullopt})));
}

TEST(OrderFacts, KeyIsTheChainIdEvenWhenEmpty) {
  EXPECT_EQ(order_key(order({.id = "7", .chain = "c7"})), "c7");
  EXPECT_EQ(order_key(order({.id = "7"})), "7");
  EXPECT_EQ(order_key(order({.id = "7", .chain = ""})), "");
}

// A finished order with one leg: `effect` "OPENING" or "CLOSING".
OrderSpec fill(std::string id, std::string effect, std::string side, double quantity, double price, std::string time,
               std::string instrument = "AAPL") {
  return {.id = std::move(id), .instrument = std::move(instrument), .side = std::move(side), .status = "FILLED",
          .time = std::move(time), .average = price, .filled = quantity, .effect = std::move(effect)};
}

struct PnlCase {
  const char* name;
  std::vector<OrderSpec> orders;
  std::map<std::string, double> expected;  // key -> P&L; keys not listed have none
};
void PrintTo(const PnlCase& c, std::ostream* os) { *os << c.name; }

class RealisedPnl : public ::testing::TestWithParam<PnlCase> {};

TEST_P(RealisedPnl, PerClosingKey) {
  const auto map = order_map(GetParam().orders);
  const auto pnl = realised_pnl(oldest_first(map));
  std::map<std::string, double> got;
  for (const auto& [key, value] : pnl) got[std::string(key)] = value;
  ASSERT_EQ(got.size(), GetParam().expected.size());
  for (const auto& [key, value] : GetParam().expected) {
    ASSERT_TRUE(got.contains(key)) << key;
    EXPECT_NEAR(got[key], value, 1e-9) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealisedPnl,
    ::testing::Values(
        PnlCase{"long_partial_close_keeps_the_rest_of_the_lot",
                {fill("open", "OPENING", "BUY", 10, 100, "t1"), fill("close1", "CLOSING", "SELL", 4, 103, "t2"),
                 fill("close2", "CLOSING", "SELL", -6, 101, "t3")},
                {{"close1", 12.0}, {"close2", 6.0}}},
        PnlCase{"short_closed_higher_loses",
                {fill("open", "OPENING", "SELL", -5, 50, "t1"), fill("close", "CLOSING", "BUY", 5, 52, "t2")},
                {{"close", -10.0}}},
        PnlCase{"excess_close_matches_only_existing_lots",
                {fill("open", "OPENING", "BUY", 2, 10, "t1"), fill("close", "CLOSING", "SELL", 5, 12, "t2")},
                {{"close", 4.0}}},
        PnlCase{"emptied_lot_list_gives_zero",
                {fill("open", "OPENING", "BUY", 1, 10, "t1"), fill("close1", "CLOSING", "SELL", 1, 11, "t2"),
                 fill("close2", "CLOSING", "SELL", 1, 12, "t3")},
                {{"close1", 1.0}, {"close2", 0.0}}},
        PnlCase{"lots_are_matched_first_in_first_out",
                {fill("a", "OPENING", "BUY", 5, 100, "t1"), fill("b", "OPENING", "BUY", 5, 110, "t2"),
                 fill("close", "CLOSING", "SELL", 7, 120, "t3")},
                {{"close", 5 * 20.0 + 2 * 10.0}}},
        PnlCase{"closing_before_opening_in_time_still_matches",
                {fill("close", "CLOSING", "SELL", 1, 15, "t1"), fill("open", "OPENING", "BUY", 1, 10, "t2")},
                {{"close", 5.0}}},
        PnlCase{"no_lot_at_all_gives_nothing", {fill("close", "CLOSING", "SELL", 1, 15, "t1")}, {}},
        PnlCase{"other_instrument_without_lots_gives_nothing",
                {fill("open", "OPENING", "BUY", 1, 10, "t1", "MSFT"), fill("close", "CLOSING", "SELL", 1, 15, "t2")},
                {}},
        PnlCase{"unfinished_or_unfilled_openings_make_no_lot",
                {{.id = "working", .status = "WORKING", .average = 10, .filled = 1, .effect = "OPENING"},
                 fill("zero", "OPENING", "BUY", 0, 10, "t1"), fill("nan", "OPENING", "BUY", std::nan(""), 10, "t1"),
                 fill("noinstr", "OPENING", "BUY", 1, 10, "t1", ""),
                 fill("close", "CLOSING", "SELL", 1, 15, "t2")},
                {}},
        PnlCase{"closings_without_price_quantity_or_key_are_passed_over",
                {fill("open", "OPENING", "BUY", 10, 10, "t1"),
                 {.id = "noprice", .status = "FILLED", .time = "t2", .filled = 1, .effect = "CLOSING"},
                 {.id = "noqty", .status = "FILLED", .time = "t2", .average = 11, .effect = "CLOSING"},
                 {.id = "emptykey", .chain = "", .status = "FILLED", .time = "t2", .average = 11, .filled = 1,
                  .effect = "CLOSING"},
                 fill("close", "CLOSING", "SELL", 1, 12, "t3")},
                {{"close", 2.0}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(RealisedPnlKeys, ALaterClosingOfTheSameKeyReplacesTheFigure) {
  OrderMap map;
  map["first"] = order(fill("x", "CLOSING", "SELL", 2, 11, "t2"));
  map["second"] = order({.id = "y", .chain = "x", .side = "SELL", .status = "FILLED", .time = "t3", .average = 13,
                         .filled = 1, .effect = "CLOSING"});
  map["open"] = order(fill("open", "OPENING", "BUY", 10, 10, "t1"));
  const auto pnl = realised_pnl(oldest_first(map));
  ASSERT_EQ(pnl.size(), 1u);
  EXPECT_EQ(pnl.at("x"), 3.0);  // 1 x (13 - 10) from the later order, not 2 x (11 - 10)
}

TEST(OrdersViewTogether, RowsNewestFirstAndPnlByKey) {
  const auto map = order_map({fill("open", "OPENING", "BUY", 10, 100, "2024-01-01T10:00:00Z"),
                              fill("close", "CLOSING", "SELL", 4, 103, "2024-01-01T11:00:00Z")});
  const OrdersView view = orders_view(map);
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[0]->key(), "close");
  EXPECT_EQ(view.pnl_by_key.at("close"), 12.0);
  EXPECT_FALSE(view.pnl_by_key.contains("open"));
}

}  // namespace
}  // namespace vornix::tui
