/*
 * Replays lists of orders into one App, turn by turn, and checks which orders its session map
 * holds at the end and with what status. Each case overwrites app.state.orders and calls
 * sync_session_orders() once per turn, so what one turn stored is carried into the next and counts
 * in the result.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "loop_support.hpp"

namespace vornix::tui {
namespace {

using testing::order;

struct SyncCase {
  std::string name;
  // Each inner vector replaces the whole list instead of adding to it, so a case makes an order
  // disappear by leaving it out of a later turn.
  std::vector<std::vector<core::Order>> turns;      // the state's order list, turn by turn
  std::map<std::string, std::string> expected;      // key -> status of the stored version
};

class SyncSessionOrders : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncSessionOrders, KeepsOneEntryPerChainInItsLatestVersion) {
  App app;
  for (const auto& orders : GetParam().turns) {
    app.state.orders = orders;
    app.sync_session_orders();
  }
  std::map<std::string, std::string> stored;
  // A stored order without a status reads as "?", which no case expects, so it shows up as a
  // mismatch instead of throwing.
  for (const auto& [key, o] : app.session_orders) stored[key] = o.status.value_or("?");
  EXPECT_EQ(stored, GetParam().expected);
}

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

}  // namespace
}  // namespace vornix::tui
