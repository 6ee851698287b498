/*
 * Checks how the app's order map is filled, sorted and kept in step with what the screen reads.
 * Order lists placed in the app's state are moved into the map by sync_session_orders, one entry
 * per key. The map's view() then gives the display rows and the P&L, which must equal what
 * orders_view computes afresh from the same map. The tests drive this in three ways: by syncing
 * directly, by sending broker events through prepare_turn, and by writing to a bare SessionOrders
 * to watch its stamp.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "loop_support.hpp"
#include "program/run_tui.hpp"
#include "screen/orders_view.hpp"

namespace vornix::tui {
namespace {

using testing::order;

struct SyncCase {
  std::string name;
  // Each inner list replaces state.orders whole before one sync, so an order missing from a later
  // list tests what the map keeps.
  std::vector<std::vector<core::Order>> turns;      // the state's order list, turn by turn
  std::map<std::string, std::string> expected;      // key -> status of the stored version
};

class SyncSessionOrders : public ::testing::TestWithParam<SyncCase> {};

// One App lives through all the turns of a case, so the map carries over from turn to turn and
// only its final content is compared.
TEST_P(SyncSessionOrders, KeepsOneEntryPerChainInItsLatestVersion) {
  App app;
  for (const auto& orders : GetParam().turns) {
    app.state.orders = orders;
    app.sync_session_orders();
    EXPECT_TRUE(app.state.orders.empty()) << "the list is moved into the session map, not copied";
  }
  std::map<std::string, std::string> stored;
  for (const auto& [key, o] : app.session_orders) stored[key] = o.status.value_or("?");
  EXPECT_EQ(stored, GetParam().expected);
}

// Syncing adds and replaces entries but does not remove them: c1, absent from the second list of
// the last case, is still WORKING. Within one list the later order wins, so o1 WORKING then o2
// FILLED, both of chain c1, leave c1 as FILLED. The case names become test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncSessionOrders,
    ::testing::Values(
        SyncCase{"chain_id_is_the_key", {{order("o1", "c1")}}, {{"c1", "WORKING"}}},
        SyncCase{"order_id_without_chain_id", {{order("o1", std::nullopt)}}, {{"o1", "WORKING"}}},
        SyncCase{"empty_chain_id_is_not_kept", {{order("o1", "")}}, {}},
        SyncCase{"no_id_at_all_is_not_kept", {{order(std::nullopt, std::nullopt)}}, {}},
        SyncCase{"empty_order_id_is_not_kept", {{order("", std::nullopt)}}, {}},
        SyncCase{"two_orders_of_one_chain_hold_the_last_seen",
                 {{order("o1", "c1", "WORKING"), order("o2", "c1", "FILLED")}},
                 {{"c1", "FILLED"}}},
        SyncCase{"a_later_turn_replaces_the_version",
                 {{order("o1", "c1", "WORKING")}, {order("o1", "c1", "CANCELLED")}},
                 {{"c1", "CANCELLED"}}},
        SyncCase{"an_order_gone_from_the_list_stays",
                 {{order("o1", "c1"), order("o2", "c2")}, {order("o2", "c2", "FILLED")}},
                 {{"c1", "WORKING"}, {"c2", "FILLED"}}}),
    [](const auto& case_info) { return case_info.param.name; });

// An order of `chain` at `time`: finished fills carry what the realised
// P&L matches on (position effect, side, average price, filled quantity).
core::Order timed(std::string chain, std::string time, std::string status = "WORKING", std::string effect = "",
                  double price = 0.0, std::string instrument = "AAPL") {
  // The chain doubles as the order id, so tests can name an order by one string.
  core::Order o = order(chain, chain, std::move(status), std::move(instrument));
  o.transaction_time = std::move(time);
  if (!effect.empty()) {
    core::OrderLeg leg;
    leg.position_effect = effect;
    o.legs = std::vector<core::OrderLeg>{leg};
    o.side = effect == "OPENING" ? "BUY" : "SELL";
    o.average_price = price;
    o.filled_quantity = 10.0;
  }
  return o;
}

// The rows are pointers into the order map; the keys are copied into strings so that they outlive
// a later change of the map.
std::vector<std::string> keys_of(const std::vector<const ScreenOrder*>& rows) {
  std::vector<std::string> keys;
  for (const ScreenOrder* o : rows) keys.emplace_back(order_key(*o));
  return keys;
}

// Copied into a sorted map so that two views compare by content, whatever order their P&L entries
// are held in.
std::map<std::string, double> pnl_of(const OrdersView& view) {
  return {view.pnl_by_key.begin(), view.pnl_by_key.end()};
}

// The display order and P&L the screen reads are kept between changes of
// the order map; after each change of a session's order lists (through the
// loop's own turn) they must be what a fresh sort and match gives, and the
// selection must follow its order to its new row.
TEST(SessionOrdersView, CachedViewEqualsAFreshOneAfterEveryChange) {
  using Event = core::BrokerEvent;
  struct Step {
    const char* name;
    std::vector<Event> events;  // sent before the turn
    bool clear = false;         // a disconnect's emptying of the map
    // Rows expected after the turn, counting what earlier steps left in the map.
    std::size_t rows;
  };
  // The steps build on each other: 3 orders, then d and e make 5, updates of known orders keep 5,
  // and f and g make 7. The switch to ACC-2 drops them all.
  const std::vector<Step> steps = {
      {"first list", {core::event::Orders{"ACC-1", {timed("a", "09:00"), timed("b", "09:01"), timed("c", "09:02")}}},
       false, 3},
      {"adds, one older than all", {core::event::Orders{"ACC-1", {timed("d", "08:00"), timed("e", "09:05")}}}, false, 5},
      {"an update moves an order to the top", {core::event::Orders{"ACC-1", {timed("a", "09:10")}}}, false, 5},
      {"status changes fill and close", {core::event::Orders{"ACC-1", {timed("b", "09:11", "FILLED", "OPENING", 100.0),
                                                                     timed("c", "09:12", "FILLED", "CLOSING", 104.0)}}},
       false, 5},
      {"a cancel", {core::event::Orders{"ACC-1", {timed("e", "09:13", "CANCELLED")}}}, false, 5},
      {"equal times keep the map's order", {core::event::Orders{"ACC-1", {timed("f", "09:13"), timed("g", "09:13")}}},
       false, 7},
      {"an unchanged stamp leaves the map alone", {core::event::Heartbeat{}}, false, 7},
      {"the account switch empties the table", {core::event::AccountSwitched{"ACC-2"}}, false, 0},
      {"the new account's orders", {core::event::Orders{"ACC-2", {timed("x", "10:00"), timed("y", "09:00")}}}, false,
       2},
      {"removal of everything (disconnect)", {}, true, 0},
      {"orders after the removal", {core::event::Orders{"ACC-2", {timed("z", "11:00")}}}, false, 1},
  };

  std::string error;
  const auto wakeup = Wakeup::create(error);
  ASSERT_TRUE(wakeup) << error;
  App app;
  // ACC-1 is made the current account first, because the order lists are addressed to it until the
  // AccountSwitched step.
  app.state.apply(core::event::Accounts{{testing::account("ACC-1"), testing::account("ACC-2")},
                                        testing::account("ACC-1")});
  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(rx);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (const Event& event : step.events) ASSERT_TRUE(tx.send(Event(event)));
    if (step.clear) app.session_orders.clear();
    // The selection sits on the oldest order before the turn.
    if (!app.session_orders.empty()) {
      // A new TableSelection forgets the old row number, so only the key can lead to the right
      // row. Calling view() here also reads the view before the turn changes the map, so a cached
      // result that is not renewed would show up below.
      app.orders_table = TableSelection{};
      app.orders_table.key = keys_of(app.session_orders.view().rows).back();
    }
    // Copied before the turn, which may change or drop the key itself.
    const std::optional<std::string> selected = app.orders_table.key;
    (void)prepare_turn(app, wakeup);

    // Both views are built over the same map, so comparing their row pointers checks that they
    // show the very same entries, not just equal ones.
    const OrdersView fresh = orders_view(app.session_orders.map());
    const OrdersView& cached = app.session_orders.view();
    EXPECT_EQ(cached.rows.size(), step.rows);
    EXPECT_EQ(cached.rows, fresh.rows) << "the same orders, in the same order";
    EXPECT_EQ(pnl_of(cached), pnl_of(fresh));
    // After the account switch or the clear the selected order is gone, and there is no row to
    // follow.
    if (selected && app.session_orders.count(*selected) != 0) {
      const auto keys = keys_of(fresh.rows);
      const auto row = static_cast<std::size_t>(std::ranges::find(keys, *selected) - keys.begin());
      EXPECT_EQ(app.orders_table.selected, row) << "the selection follows its order";
    }
  }
  // The last step leaves only z, a working order, so no P&L from the earlier fills may remain.
  EXPECT_EQ(pnl_of(app.session_orders.view()).size(), 0u);
}

TEST(SessionOrdersView, EveryWriteAccessMovesTheStamp) {
  SessionOrders orders;
  std::uint64_t last = orders.stamp();
  // Takes the new stamp as the next baseline, so each check covers only the write just before it.
  const auto moved = [&](const char* what) {
    EXPECT_NE(orders.stamp(), last) << what;
    last = orders.stamp();
  };
  orders.emplace("a", timed("a", "09:00"));
  moved("emplace");
  orders.insert_or_assign("b", timed("b", "09:01"));
  moved("insert_or_assign");
  // The newest order comes first: a, now at 09:02, stands above b at 09:01.
  orders["a"] = timed("a", "09:02");
  moved("operator[]");
  EXPECT_EQ(keys_of(orders.view().rows), (std::vector<std::string>{"a", "b"}));
  // A non-const begin() counts as a write because its iterator can change an order in place. The
  // change is made before view() is read again; 00:00 is older than both other times, so the
  // changed order belongs in the last row.
  const auto first = orders.begin();
  first->second = timed(first->first, "00:00");
  moved("begin");
  EXPECT_EQ(keys_of(orders.view().rows), keys_of(orders_view(orders.map()).rows));
  // Through a const reference the loop uses the const begin(); on orders itself it would move the
  // stamp, as shown above.
  const SessionOrders& reader = orders;
  for ([[maybe_unused]] const auto& entry : reader) {
  }
  (void)reader.view();
  EXPECT_EQ(orders.stamp(), last) << "reading leaves the stamp alone";
  orders.merge({timed("c", "09:03")});
  moved("merge");
  orders.erase("c");
  moved("erase");
  orders.clear();
  moved("clear");
  EXPECT_TRUE(orders.view().rows.empty());
}

}  // namespace
}  // namespace vornix::tui
