// Normal-mode keys that need no broker: moving through the tables, focus,
// the editor, and what the broker keys say while disconnected.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/selection.hpp"
#include "keys_support.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::kCtrl;
using testing::key;
using testing::press;

// The id also serves as the chain id, so orders with different ids never share a chain, and each
// starts out WORKING.
core::Order order_at(std::string id, std::string time, std::string instrument) {
  core::Order o;
  o.order_id = id;
  o.order_chain_id = id;
  o.transaction_time = std::move(time);
  o.instrument = std::move(instrument);
  o.status = "WORKING";
  return o;
}

// Orders O0..O{n-1}, newest first in that order.
App app_with_orders(std::size_t n) {
  App app;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = "O" + std::to_string(i);
    // The seconds digit falls as i grows: O0 gets 09, O1 gets 08, O4 gets 05, which puts O0 on the
    // first row. Keep n at 10 or below: at i = 10 the unsigned 9 - i would wrap round and the time
    // would no longer be one.
    app.session_orders[id] = order_at(id, "2026-01-01T00:00:0" + std::to_string(9 - i) + "Z", "SYM" + std::to_string(i));
  }
  // Up, Down, j and k move the table that has the focus, so without this the presses would go to
  // the positions table.
  app.orders_focused = true;
  return app;
}

TEST(NormalKeyNavigation, WrapsAroundInBothDirections) {
  struct Case {
    std::size_t rows;
    std::optional<std::size_t> selected;
    term::KeyEvent pressed;
    std::optional<std::size_t> expected;
  };
  // With 5 rows, Down from row 4 goes to 0 and Up from 0 goes to 4. With nothing selected, Down
  // enters at the top and Up at the bottom. An empty list must leave the selection unset, since
  // there is no row 0 to point at.
  const std::vector<Case> cases = {
      {5, std::nullopt, key(KeyCode::Down), 0},
      {5, std::nullopt, ch(U'j'), 0},
      {5, 4, key(KeyCode::Down), 0},
      {5, 2, ch(U'j', kCtrl), 3},
      {5, std::nullopt, key(KeyCode::Up), 4},
      {5, 0, ch(U'k'), 4},
      {5, 3, key(KeyCode::Up), 2},
      {1, std::nullopt, key(KeyCode::Down), 0},
      {0, std::nullopt, key(KeyCode::Down), std::nullopt},
      {0, std::nullopt, key(KeyCode::Up), std::nullopt},
  };
  for (const auto& c : cases) {
    App app = app_with_orders(c.rows);
    app.orders_table.selected = c.selected;
    press(app, c.pressed);
    EXPECT_EQ(app.orders_table.selected, c.expected) << c.rows << " rows, " << term::describe(c.pressed);
  }
}

TEST(NormalKeyNavigation, PositionsTableCountsCurrentPositions) {
  App app;
  // Three blank positions are enough, because only the row count matters here: Up from no
  // selection lands on row 2, the last of three.
  app.state.positions.resize(3);
  press(app, key(KeyCode::Up));
  EXPECT_EQ(app.positions_table.selected, 2u);
  EXPECT_EQ(app.orders_table.selected, std::nullopt);
}

TEST(NormalKeyNavigation, TabSelectsFirstRowOnlyWhenThereAreRows) {
  App app = app_with_orders(0);
  app.orders_focused = false;
  press(app, key(KeyCode::Tab));
  EXPECT_TRUE(app.orders_focused);
  EXPECT_EQ(app.orders_table.selected, std::nullopt);

  // The orders list is still empty, but two positions now exist, so moving the focus back selects
  // row 0 there.
  app.state.positions.resize(2);
  press(app, key(KeyCode::Tab, testing::kShift));
  EXPECT_FALSE(app.orders_focused);
  EXPECT_EQ(app.positions_table.selected, 0u);

  app.positions_table.selected = 1;
  // Two Tabs go to the orders table and back, which would show a selection being reset to row 0 on
  // return.
  press(app, key(KeyCode::Tab));
  press(app, key(KeyCode::Tab));
  EXPECT_EQ(app.positions_table.selected, 1u) << "an existing selection is kept";
}

TEST(NormalKey, DisconnectedAnswers) {
  struct Case {
    term::KeyEvent pressed;
    std::string status;
  };
  const std::vector<Case> cases = {
      {ch(U'a'), "Not connected"},
      {ch(U'r'), "Not connected"},
      {ch(U'x', kCtrl), "Ctrl+x does nothing: b, s, e, x, a, c and d act only without Ctrl or Alt"},
      {ch(U'd'), "Not connected"},
      {ch(U'b'), "Not connected — press c to connect"},
      {ch(U's', testing::kAlt), "Alt+s does nothing: b, s, e, x, a, c and d act only without Ctrl or Alt"},
      {ch(U'b', kCtrl), "Ctrl+b does nothing: b, s, e, x, a, c and d act only without Ctrl or Alt"},
      {ch(U'a', testing::kAlt), "Alt+a does nothing: b, s, e, x, a, c and d act only without Ctrl or Alt"},
      {ch(U'd', kCtrl), "Ctrl+d does nothing: b, s, e, x, a, c and d act only without Ctrl or Alt"},
      {ch(U'r', kCtrl), "Not connected"},  // the view letters act with modifiers
  };
  for (const auto& c : cases) {
    App app;
    // A false return means the key did not ask to quit; q is the key that returns true.
    EXPECT_FALSE(press(app, c.pressed));
    EXPECT_EQ(app.status, c.status) << term::describe(c.pressed);
    EXPECT_EQ(app.mode, Mode::Normal);
  }
}

TEST(NormalKey, QuitOnlyWithQ) {
  App app;
  EXPECT_TRUE(press(app, ch(U'q', kCtrl)));
  EXPECT_FALSE(press(app, ch(U'Q')));
}

TEST(NormalKey, HotkeysDoNothingWhileDisconnected) {
  App app;
  app.config.hotkeys = core::default_hotkeys();
  // A known text is put in first, so that a hotkey writing anything to the status line would show.
  app.status = "before";
  press(app, ch(U'!'));
  EXPECT_EQ(app.status, "before");
}

TEST(NormalKey, EscOpensEditorFilledFromConfig) {
  testing::TempDir home;
  // Locals are destroyed in reverse order, so the directory object outlives the variable that
  // names its path.
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::PrivateKeyring keyring;
  App app;
  app.config.broker.base_url = "https://dx.example";
  app.config.account.id = "DEMO-1";
  // Wrong values are planted in the editor, so the checks below pass only if Esc overwrites the
  // url and puts the focus back on field 0.
  app.config_editor.url = "stale";
  app.config_editor.focus = 5;
  press(app, key(KeyCode::Esc));
  EXPECT_EQ(app.mode, Mode::ConfigEditor);
  EXPECT_EQ(app.config_editor.url, "https://dx.example");
  EXPECT_EQ(app.config_editor.account, "DEMO-1");
  EXPECT_EQ(app.config_editor.focus, 0);
}

TEST(Selection, ARowSetPastTheListIsClearedNeverMovedToANeighbour) {
  testing::TempDir home;
  testing::ScopedEnv home_env("HOME", home.path().string());
  App app = app_with_orders(3);
  app.orders_table.selected = 1;
  update_selection(app);
  EXPECT_EQ(app.orders_table.key, "O1") << "a row set directly adopts its item";
  EXPECT_EQ(app.active_symbol, std::nullopt) << "only a move by the user makes a symbol active";
  // Down goes from row 1 to row 2, which holds O2 and therefore SYM2.
  press(app, key(KeyCode::Down));
  EXPECT_EQ(app.active_symbol, "SYM2");
  // With the key gone, row 7 of a three-row list is all there is to go by. It must be cleared, not
  // pulled back to row 2, or a key could act on an order nobody chose.
  app.orders_table.key.reset();
  app.orders_table.selected = 7;
  update_selection(app);
  EXPECT_EQ(app.orders_table.selected, std::nullopt);
  app.session_orders.clear();
  update_selection(app);
  EXPECT_EQ(app.orders_table.selected, std::nullopt);
  EXPECT_EQ(app.active_symbol, "SYM2") << "no selection leaves the active symbol";
}

}  // namespace
}  // namespace vornix::tui
