// The orders table's order and the realised P&L of closing orders.

#include <cmath>

#include "screen/orders_view.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;

// The orders' keys: their ids, as these orders have no chain id.
std::vector<std::string> ids(const std::vector<ScreenOrder>& orders) {
  // The strings come out in the order of the vector, which is what the sorting tests compare, so
  // nothing here may sort or drop an entry.
  std::vector<std::string> out;
  for (const auto& o : orders) out.emplace_back(o.key());
  return out;
}

// The order with both times is placed by its transaction time: 09:00 puts it fourth, where its
// issue time of 12:00 would put it second, just behind t12 at 12:00:00.5. An order with an issue
// time alone is placed by that, so 11:00 falls between 12:00:00.5 and 10:00. With neither time an
// order goes to the end.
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

// Twenty orders share each of the two times, so a tie is decided by nothing but the order in which
// the map yields them. The expected lists are read from the map itself, so the test holds whatever
// that order is.
TEST(SortedOrders, EqualKeysKeepTheMapsOrderBothWays) {
  std::vector<OrderSpec> specs;
  for (int i = 0; i < 40; ++i) {
    specs.push_back({.id = "o" + std::to_string(i), .time = (i % 2 == 0) ? "2024-01-01T00:00:01Z" : "2024-01-01T00:00:02Z"});
  }
  const auto map = order_map(specs);
  std::vector<std::string> later, earlier;  // map iteration order within each key
  // Dereferencing time() needs a time on the order, which the loop above gave to all forty.
  for (const auto& [key, o] : map) (o.time()->ends_with("2Z") ? later : earlier).push_back(key);

  std::vector<std::string> newest = later;
  newest.insert(newest.end(), earlier.begin(), earlier.end());
  EXPECT_EQ(ids(sorted_orders(map)), newest);

  // Oldest first is not the newest-first list reversed: the two groups change places, but inside a
  // group the map's order stays. Reversing the other result would turn the ties round and fail
  // here.
  std::vector<std::string> oldest = earlier;
  oldest.insert(oldest.end(), later.begin(), later.end());
  std::vector<std::string> oldest_ids;
  for (const ScreenOrder* o : oldest_first(map)) oldest_ids.emplace_back(o->key());
  EXPECT_EQ(oldest_ids, oldest);
}

TEST(SortedOrders, EmptyMap) { EXPECT_TRUE(sorted_orders({}).empty()); }

// The match is on the whole string and its case: "filled" differs in case alone, and
// PARTIALLY_FILLED contains FILLED yet does not count as finished. Both spellings of cancelled do.
TEST(OrderFacts, FinishedStatusesAreExact) {
  for (const char* status : {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}) {
    EXPECT_TRUE(is_finished(order({.id = "1", .status = status}))) << status;
  }
  for (const char* status : {"filled", "WORKING", "PARTIALLY_FILLED", ""}) {
    EXPECT_FALSE(is_finished(order({.id = "1", .status = status}))) << status;
  }
  // A missing status is a different input from the empty string above, and it too leaves the order
  // unfinished.
  EXPECT_FALSE(is_finished(order({.id = "1", .status = std::nullopt})));
}

// The presence of the chain id decides, not its content: with chain "" the key is empty and does
// not fall back to "7". The case with an empty key further down builds its order this way.
TEST(OrderFacts, KeyIsTheChainIdEvenWhenEmpty) {
  EXPECT_EQ(order_key(order({.id = "7", .chain = "c7"})), "c7");
  EXPECT_EQ(order_key(order({.id = "7"})), "7");
  EXPECT_EQ(order_key(order({.id = "7", .chain = ""})), "");
}

// A finished order with one leg: `effect` "OPENING" or "CLOSING".
OrderSpec fill(std::string id, std::string effect, std::string side, double quantity, double price, std::string time,
               std::string instrument = "AAPL") {
  // Fields not named here keep the defaults of OrderSpec. The ordered quantity is one of them;
  // `quantity` goes to the filled amount with its sign, so a case can pass -6 for a sell.
  return {.id = std::move(id), .instrument = std::move(instrument), .side = std::move(side), .status = "FILLED",
          .time = std::move(time), .average = price, .filled = quantity, .effect = std::move(effect)};
}

struct PnlCase {
  const char* name;
  std::vector<OrderSpec> orders;
  std::map<std::string, double> expected;  // key -> P&L; keys not listed have none
  Holdings held{};                         // what the account holds now
};
// GoogleTest finds PrintTo through the namespace of its argument, so it must stay beside PnlCase.
// A failing case then prints its name instead of raw bytes.
void PrintTo(const PnlCase& c, std::ostream* os) { *os << c.name; }

class RealisedPnl : public ::testing::TestWithParam<PnlCase> {};

TEST_P(RealisedPnl, PerClosingKey) {
  const auto map = order_map(GetParam().orders);
  // The sorted list holds pointers to orders, not orders, so the map stays in a local that
  // outlives both the list and the figures taken from it.
  const auto pnl = realised_pnl(oldest_first(map), GetParam().held);
  std::map<std::string, double> got;
  for (const auto& [key, value] : pnl) got[std::string(key)] = value;
  // Equal sizes plus the lookups below make this a full comparison: a figure for a key that the
  // case does not list fails here.
  ASSERT_EQ(got.size(), GetParam().expected.size());
  for (const auto& [key, value] : GetParam().expected) {
    // This has to come before got[key], which would insert 0.0 for a missing key. A case that
    // expects 0.0 could then pass without any figure having been made.
    ASSERT_TRUE(got.contains(key)) << key;
    // Prices such as 195.50 and 193.27 have no exact binary form, so their differences are
    // compared with a small tolerance.
    EXPECT_NEAR(got[key], value, 1e-9) << key;
  }
}

// A long lot gains sell minus buy, a short one the reverse: 5 x (50 - 52) = -10. Signs of filled
// amounts don't matter: 10 bought at 100 give 4 x 3 = 12, then -6 at 101 gives 6 x 1 = 6. Selling
// 5 against a lot of 2 counts 2 x 2 = 4. A closing that meets a used-up lot list gets 0.0, while
// one whose instrument never had a lot gets no entry.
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
        // A fill is a fill whether the order is finished or still works.
        PnlCase{"partly_filled_working_orders_count",
                {{.id = "working", .status = "WORKING", .time = "t1", .average = 10, .filled = 1, .effect = "OPENING"},
                 {.id = "closing", .side = "SELL", .status = "WORKING", .time = "t2", .quantity = -5, .average = 12,
                  .filled = 1, .effect = "CLOSING"}},
                {{"closing", 2.0}}},
        PnlCase{"unfilled_openings_make_no_lot",
                {fill("zero", "OPENING", "BUY", 0, 10, "t1"), fill("nan", "OPENING", "BUY", std::nan(""), 10, "t1"),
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

// An order without a position effect (IBKR's): `side` against the position
// held before it closes, the rest opens.
OrderSpec plain_fill(std::string id, std::string side, double quantity, double price, std::string time,
                     std::string instrument = "AAPL") {
  // The empty effect is the one difference from fill(), so these orders run through the same test
  // body as those that carry an effect.
  return fill(std::move(id), "", std::move(side), quantity, price, std::move(time), std::move(instrument));
}

// The figures fit a starting position found by taking the fills back from the quantity held now.
// In the flip case 0 + 8 - 3 = 5 were held at 10: selling 8 at 12 closes those 5 for 5 x 2, and
// the other 3 open a short at 12, which the buy at 11 covers for 3 x 1. In the first case 6 - 10 +
// 4 = 0, so the buy opens the lot and no cost basis is needed.
INSTANTIATE_TEST_SUITE_P(
    FromThePosition, RealisedPnl,
    ::testing::Values(
        PnlCase{"without_effects_a_sell_after_a_buy_closes",
                {plain_fill("buy", "BUY", 10, 100, "t1"), plain_fill("sell", "SELL", 4, 103, "t2")},
                {{"sell", 12.0}},
                {{"AAPL", {.quantity = 6, .first_cost_basis = std::nullopt}}}},
        PnlCase{"without_effects_a_buy_that_adds_closes_nothing",
                {plain_fill("buy1", "BUY", 10, 100, "t1"), plain_fill("buy2", "BUY", 5, 110, "t2"),
                 plain_fill("sell", "SELL", 12, 120, "t3")},
                {{"sell", 10 * 20.0 + 2 * 10.0}},
                {{"AAPL", {.quantity = 3, .first_cost_basis = std::nullopt}}}},
        // Held since before the session: the close is matched against the
        // cost basis the session first saw, also once the position is gone.
        PnlCase{"a_position_held_before_the_session_closes_at_its_first_cost_basis",
                {plain_fill("close", "SELL", 100, 195.50, "t1")},
                {{"close", 100 * 2.23}},
                {{"AAPL", {.quantity = 0, .first_cost_basis = 193.27}}}},
        PnlCase{"the_demo_brokers_closing_leg_meets_the_position_held_before",
                {fill("close", "CLOSING", "SELL", 100, 195.50, "t1")},
                {{"close", 100 * 2.23}},
                {{"AAPL", {.quantity = 0, .first_cost_basis = 193.27}}}},
        // The fill is in the orders before the position shows it: the figure
        // is the same.
        PnlCase{"a_position_not_yet_updated_gives_the_same_figure",
                {plain_fill("close", "SELL", 100, 195.50, "t1")},
                {{"close", 100 * 2.23}},
                {{"AAPL", {.quantity = 100, .first_cost_basis = 193.27}}}},
        PnlCase{"a_sell_through_a_long_closes_it_and_opens_a_short",
                {plain_fill("flip", "SELL", 8, 12, "t1"), plain_fill("cover", "BUY", 3, 11, "t2")},
                {{"flip", 5 * 2.0}, {"cover", 3 * 1.0}},
                {{"AAPL", {.quantity = 0, .first_cost_basis = 10}}}},
        PnlCase{"a_short_held_before_is_covered_by_a_buy",
                {plain_fill("cover", "BUY", 5, 48, "t1")},
                {{"cover", 5 * 2.0}},
                {{"AAPL", {.quantity = -5, .first_cost_basis = 50}}}},
        // Without a cost basis the lot held before is unknown: the part of
        // the fill that closes it has nothing to be matched against.
        PnlCase{"held_before_without_a_cost_basis_gives_nothing",
                {plain_fill("sell", "SELL", 5, 12, "t1")},
                {},
                {{"AAPL", {.quantity = 0, .first_cost_basis = std::nullopt}}}},
        PnlCase{"other_instruments_keep_their_own_positions",
                {plain_fill("buy", "BUY", 10, 100, "t1"), plain_fill("sell", "SELL", 10, 50, "t2", "MSFT")},
                {{"sell", 10 * 10.0}},
                {{"AAPL", {.quantity = 10, .first_cost_basis = std::nullopt}},
                 {"MSFT", {.quantity = 0, .first_cost_basis = 40}}}},
        // Without a side, the sign of the ordered quantity tells a sell.
        PnlCase{"the_sign_of_the_quantity_stands_for_a_missing_side",
                {plain_fill("buy", "BUY", 10, 100, "t1"),
                 {.id = "sell", .side = std::nullopt, .status = "FILLED", .time = "t2", .quantity = -10,
                   .average = 101, .filled = 10}},
                {{"sell", 10.0}},
                {}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The map is filled by hand under names of its own, so two orders with the same key "x" can stand
// in it: one has it as its id, the other as its chain id. By time the opening comes first, then
// the 2 at 11, then the 1 at 13.
TEST(RealisedPnlKeys, ALaterClosingOfTheSameKeyReplacesTheFigure) {
  OrderMap map;
  map["first"] = order(fill("x", "CLOSING", "SELL", 2, 11, "t2"));
  map["second"] = order({.id = "y", .chain = "x", .side = "SELL", .status = "FILLED", .time = "t3", .average = 13,
                         .filled = 1, .effect = "CLOSING"});
  map["open"] = order(fill("open", "OPENING", "BUY", 10, 10, "t1"));
  const auto pnl = realised_pnl(oldest_first(map));
  // One entry means the two closings share it; the check below shows that the figure is replaced
  // and not summed to 2 + 3 = 5.
  ASSERT_EQ(pnl.size(), 1u);
  EXPECT_EQ(pnl.at("x"), 3.0);  // 1 x (13 - 10) from the later order, not 2 x (11 - 10)
}

// The view must agree with both parts tested above: the closing at 11:00 comes before the opening
// at 10:00 in the rows, while the matching still takes the opening's lot first, for 4 x (103 -
// 100) = 12.
TEST(OrdersViewTogether, RowsNewestFirstAndPnlByKey) {
  const auto map = order_map({fill("open", "OPENING", "BUY", 10, 100, "2024-01-01T10:00:00Z"),
                              fill("close", "CLOSING", "SELL", 4, 103, "2024-01-01T11:00:00Z")});
  const OrdersView view = orders_view(map);
  // The assertion stops the test on a wrong count, since indexing rows beyond its end is
  // undefined.
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[0]->key(), "close");
  EXPECT_EQ(view.pnl_by_key.at("close"), 12.0);
  // An opening order has no entry at all, which differs from a realised figure of zero.
  EXPECT_FALSE(view.pnl_by_key.contains("open"));
}

}  // namespace
}  // namespace vornix::tui
