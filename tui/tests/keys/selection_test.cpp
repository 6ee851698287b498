// The selections hold their items through every change of the lists: the
// highlight stays on the same position or order at its new row, clears when
// the item is gone, and never moves the active symbol (the hotkeys' target)
// by itself.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/selection.hpp"
#include "keys_support.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::key;
using testing::press;

// The uid is the key the selection should hold, and the symbol is what becomes active when the row
// is chosen, so the cases can vary one without the other.
core::Position position(std::string uid, std::string symbol) {
  core::Position p;
  p.uid = std::move(uid);
  p.symbol = std::move(symbol);
  p.quantity = 10;
  return p;
}

// order_id is made to differ from the chain id ("N1-v1" against "N1"), so a selection keyed by the
// wrong one would fail the cases, which expect "N1". The chain is copied rather than moved because
// it is used twice.
core::Order order(std::string chain, std::string instrument, std::string time, std::string status = "WORKING") {
  core::Order o;
  o.order_id = chain + "-v1";
  o.order_chain_id = chain;
  o.instrument = std::move(instrument);
  o.transaction_time = std::move(time);
  o.status = std::move(status);
  return o;
}

// Positions AAPL, MSFT, NVDA; orders newest first: N1 NVDA, A1 AAPL, M1 MSFT.
App trading_app() {
  App app;
  app.state.positions = {position("P-AAPL", "AAPL"), position("P-MSFT", "MSFT"), position("P-NVDA", "NVDA")};
  // The map is keyed by chain id, so a case that assigns to an existing key replaces that order,
  // while a new key adds one. The row order comes from the transaction times, not from this list.
  for (auto o : {order("N1", "NVDA", "2026-03-02T10:00:03Z"), order("A1", "AAPL", "2026-03-02T10:00:02Z"),
                 order("M1", "MSFT", "2026-03-02T10:00:01Z")}) {
    app.session_orders[*o.order_chain_id] = o;
  }
  return app;
}

TEST(SelectionByIdentity, ListChangesKeepTheItemOrClearTheSelection) {
  struct Case {
    std::string name;
    bool orders;               // which table the user selects in
    std::size_t downs;         // Down presses from no selection
    std::function<void(App&)> change;
    std::optional<std::size_t> row;  // the selection's row afterwards
    std::optional<std::string> key;  // the item it holds
    std::string active;              // the hotkeys' symbol afterwards
  };
  // Rows follow the times: with three presses M1 is at row 2; once N1's time drops to the day
  // before, the order is A1, M1, N1 and M1 is at row 1. In the last case P-X2 is also AAPL, but
  // its uid is not P-AAPL, so the selection clears while the active symbol stays.
  const std::vector<Case> cases = {
      {"a new order on top", true, 1,
       [](App& app) { app.session_orders["T1"] = order("T1", "TSLA", "2026-03-02T10:00:09Z"); }, 1, "N1", "NVDA"},
      {"a new order for the same symbol on top", true, 1,
       [](App& app) { app.session_orders["N2"] = order("N2", "NVDA", "2026-03-02T10:00:09Z"); }, 1, "N1", "NVDA"},
      {"the selected order filled moves to the top", true, 2,
       [](App& app) { app.session_orders["A1"] = order("A1", "AAPL", "2026-03-02T10:00:09Z", "FILLED"); }, 0, "A1",
       "AAPL"},
      {"another order cancelled re-sorts the list", true, 3,
       [](App& app) { app.session_orders["N1"] = order("N1", "NVDA", "2026-03-01T09:00:00Z", "CANCELLED"); }, 1,
       "M1", "MSFT"},
      {"the selected position closed", false, 2,
       [](App& app) { app.state.positions = {position("P-AAPL", "AAPL"), position("P-NVDA", "NVDA")}; },
       std::nullopt, std::nullopt, "MSFT"},
      {"a refresh returns the positions in another order", false, 1,
       [](App& app) {
         app.state.positions = {position("P-NVDA", "NVDA"), position("P-MSFT", "MSFT"), position("P-AAPL", "AAPL")};
       },
       2, "P-AAPL", "AAPL"},
      {"an account switch empties the orders", true, 1, [](App& app) { app.session_orders.clear(); }, std::nullopt,
       std::nullopt, "NVDA"},
      {"an account switch brings other positions", false, 1,
       [](App& app) { app.state.positions = {position("P-X1", "MSFT"), position("P-X2", "AAPL")}; }, std::nullopt,
       std::nullopt, "AAPL"},
  };
  for (const auto& c : cases) {
    App app = trading_app();
    app.orders_focused = c.orders;
    // The first press selects row 0, so n presses end on row n - 1.
    for (std::size_t i = 0; i < c.downs; ++i) press(app, key(KeyCode::Down));
    // A reference, so the checks below read the selection as it stands after the change.
    const TableSelection& table = c.orders ? app.orders_table : app.positions_table;
    c.change(app);
    // The change edits only the lists; the selected row is matched to its key again here.
    update_selection(app);
    EXPECT_EQ(table.selected, c.row) << c.name;
    EXPECT_EQ(table.key, c.key) << c.name;
    EXPECT_EQ(app.active_symbol, c.active) << c.name;
    // Whatever is highlighted is what the actions take.
    if (c.orders) {
      const ScreenOrder* chosen = selected_order(app);
      // No selected order becomes nullopt, so one comparison covers both the kept and the cleared
      // cases.
      EXPECT_EQ(chosen ? std::optional<std::string>(order_key(*chosen)) : std::nullopt, c.key) << c.name;
    } else {
      const core::Position* chosen = selected_position(app);
      EXPECT_EQ(chosen ? chosen->uid : std::nullopt, c.key) << c.name;
    }
  }
}

// Fields are added from the weakest to the strongest and none is cleared, so each check proves
// that the newest field wins over those already set.
TEST(SelectionByIdentity, PositionsAreKnownByUidElseCodeElseSymbol) {
  core::Position p;
  EXPECT_EQ(position_identity(p), "");
  p.symbol = "AAPL";
  EXPECT_EQ(position_identity(p), "AAPL");
  p.position_key = core::PositionKey{std::nullopt, "CODE-1"};
  EXPECT_EQ(position_identity(p), "CODE-1");
  p.uid = "UID-1";
  EXPECT_EQ(position_identity(p), "UID-1");
}

TEST(SelectionByIdentity, DownFromNoSelectionTakesTheFirstRowAndMakesItsSymbolActive) {
  App app = trading_app();
  app.orders_focused = true;
  press(app, key(KeyCode::Down));
  EXPECT_EQ(app.orders_table.selected, 0u);
  EXPECT_EQ(app.active_symbol, "NVDA");
  // Positions had no selection yet, so taking the focus selects row 0 as well, and AAPL replaces
  // NVDA.
  press(app, key(KeyCode::Tab));
  EXPECT_EQ(app.positions_table.selected, 0u);
  EXPECT_EQ(app.active_symbol, "AAPL") << "the table that takes the focus gives the symbol";
}

}  // namespace
}  // namespace vornix::tui
