// The main screen's keys for the book: paging in the focused table, the
// focus going round the three tables, the working-orders filter, and the
// watchlist's own keys (typing a symbol in, removing one, saving either).

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../screen/screen_support.hpp"
#include "app/selection.hpp"
#include "keys_support.hpp"
#include "screen/render.hpp"
#include "vornix/core/config.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::kCtrl;
using testing::key;
using testing::kShift;
using testing::press;
using testing::type;

// These tests press keys on an App and check the selection, the focus flags, the status line and
// the saved configuration. The orders are built by hand, with two-digit seconds so that their
// timestamps also sort as text, and the row numbers the tests expect rest on that order. A test
// that writes a table's selection directly calls update_selection before the next key, so that the
// app takes the row over first. The watchlist tests save to a configuration file in a temporary
// directory and read it back from there.
core::Order order_at(std::string id, int second, std::string status = "WORKING") {
  core::Order o;
  o.order_id = id;
  o.instrument = "S" + id;
  o.status = std::move(status);
  o.transaction_time = "2026-01-01T00:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + "Z";
  return o;
}

// Orders 0..n-1, newest first in that order; every third one filled.
App app_with_orders(int n) {
  // With ids counting up while the seconds count down from 59, row i shows order i as long as
  // nothing is filtered out. The timestamps stay valid for n up to 60.
  App app;
  for (int i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    app.session_orders[id] = order_at(id, 59 - i, i % 3 == 2 ? "FILLED" : "WORKING");
  }
  app.orders_focused = true;
  // Nothing is drawn before the keys are pressed, so the page height is set by hand: PageDown goes
  // from row 0 to row 5.
  app.orders_table.page = 5;
  return app;
}

TEST(BookKeys, PagesAndEndsMoveTheSelectionWithinTheRows) {
  struct Case {
    std::optional<std::size_t> selected;
    term::KeyEvent pressed;
    std::optional<std::size_t> expected;
  };
  // Without a selection PageDown lands on row 0, not on row 5. From row 9 a page would reach 14,
  // so it stops at 11, the last of twelve; from row 2 PageUp stops at 0.
  const std::vector<Case> cases = {
      {std::nullopt, key(KeyCode::PageDown), 0}, {0, key(KeyCode::PageDown), 5},
      {9, key(KeyCode::PageDown), 11},           {11, key(KeyCode::PageDown), 11},  // stops at the last row
      {7, key(KeyCode::PageUp), 2},              {2, key(KeyCode::PageUp), 0},
      {std::nullopt, key(KeyCode::End), 11},     {4, ch(U'G'), 11},
      {8, key(KeyCode::Home), 0},                {8, ch(U'g', kCtrl), 0},
  };
  for (const auto& c : cases) {
    App app = app_with_orders(12);
    app.orders_table.selected = c.selected;
    update_selection(app);
    press(app, c.pressed);
    EXPECT_EQ(app.orders_table.selected, c.expected)
        << "from " << (c.selected ? std::to_string(*c.selected) : "none") << " with " << term::describe(c.pressed);
  }
  // Each move makes the row's symbol the active one.
  App app = app_with_orders(12);
  press(app, ch(U'G'));
  EXPECT_EQ(app.active_symbol, "S11");
  // With no rows there is nothing to land on, so the selection must stay unset instead of becoming
  // 0.
  App empty;
  press(empty, key(KeyCode::PageDown));
  EXPECT_FALSE(empty.positions_table.selected);
}

TEST(BookKeys, TabGoesRoundTheTablesOnTheScreenAndShiftTabBack) {
  App app;
  core::Position held;
  held.symbol = "AAPL";
  app.state.positions = {held};
  app.session_orders["1"] = order_at("1", 1);
  // Two flags encode three states: the watchlist flag is looked at first, and neither flag set
  // means the positions table.
  const auto focus = [&] { return app.watchlist_focused ? "watchlist" : app.orders_focused ? "orders" : "positions"; };

  // Without a watchlist symbol the watchlist is not on the screen: Tab skips it.
  press(app, key(KeyCode::Tab));
  EXPECT_STREQ(focus(), "orders");
  press(app, key(KeyCode::Tab));
  EXPECT_STREQ(focus(), "positions");

  // With symbols present the round becomes positions, watchlist, orders. The presses below go
  // forward to the orders, then back through the watchlist and positions, and wrap to the orders
  // again.
  app.config.watchlist.symbols = {"TSLA", "NVDA"};
  press(app, key(KeyCode::Tab));
  EXPECT_STREQ(focus(), "watchlist");
  EXPECT_EQ(app.watchlist_table.selected, 0u);
  EXPECT_EQ(app.active_symbol, "TSLA") << "the watchlist's first row is the active symbol";
  press(app, key(KeyCode::Tab));
  EXPECT_STREQ(focus(), "orders");
  press(app, key(KeyCode::Tab, kShift));
  EXPECT_STREQ(focus(), "watchlist");
  press(app, key(KeyCode::Tab, kShift));
  EXPECT_STREQ(focus(), "positions");
  press(app, key(KeyCode::Tab, kShift));
  EXPECT_STREQ(focus(), "orders");
}

// The selection belongs to an order, not to a row number. Of six orders 0, 1, 3 and 4 are working,
// so order 4 sits at row 3 while the filter is on and at row 4 once all are shown.
TEST(BookKeys, OShowsTheWorkingOrdersOnlyAndTheSelectionFollows) {
  App app = app_with_orders(6);  // 2 and 5 are filled
  app.orders_table.selected = 2;  // order 2, filled
  update_selection(app);
  press(app, ch(U'o'));
  EXPECT_TRUE(app.working_orders_only);
  EXPECT_EQ(app.status, "Working orders only — o shows all");
  // The filter has changed the rows under the selection; update_selection matches the two before
  // they are checked.
  update_selection(app);
  EXPECT_EQ(shown_orders(app).size(), 4u);
  EXPECT_FALSE(app.orders_table.selected) << "the filled order is not shown: nothing is selected";
  press(app, ch(U'G'));
  EXPECT_EQ(selected_order(app)->key(), "4");

  // The title is read from a drawn buffer, so its counts are checked as the user sees them: four
  // shown, six in all.
  const auto buf = testing::draw(80, 12, [&](term::Rect area, term::Buffer& b) {
    render_orders_table(app, app.orders_table, area, b);
  });
  EXPECT_TRUE(testing::row(buf, 0).starts_with("┌ Orders (4 working of 6) — Tab:switch ")) << testing::row(buf, 0);

  press(app, ch(U'o'));
  EXPECT_FALSE(app.working_orders_only);
  EXPECT_EQ(app.status, "All orders");
  update_selection(app);
  EXPECT_EQ(selected_order(app)->key(), "4") << "the same order, now at its row among all";
  EXPECT_EQ(app.orders_table.selected, 4u);
}

// Fixture with three symbols and a configuration path inside a temporary directory. The directory
// is declared before the app, so it is created first and removed last.
class WatchlistKeys : public ::testing::Test {
 protected:
  WatchlistKeys() {
    app.config.broker.base_url = "https://dx.example";
    app.config.watchlist.symbols = {"AAPL", "MSFT", "NVDA"};
    app.config_path = dir.path() / "config.toml";
  }
  // Reads the file anew at each call, so it shows what the last save wrote and not what the app
  // holds in memory.
  std::string saved() const { return testing::read_file(app.config_path); }

  testing::TempDir dir;
  App app;
};

TEST_F(WatchlistKeys, TypedSymbolIsAddedActiveAtOnceAndSaved) {
  press(app, ch(U'w'));
  ASSERT_TRUE(app.watchlist_entry);
  // Typed as it will be kept: upper case; Backspace takes one back; a
  // space, a control or an Alt key types nothing, and no other key acts.
  type(app, "tsx");
  press(app, key(KeyCode::Backspace));
  type(app, "l a");
  press(app, ch(U'b', kCtrl));
  press(app, ch(U'q'));  // typed, not "quit"
  press(app, key(KeyCode::Backspace));
  press(app, key(KeyCode::Down));
  // Step by step: TSX, TS, TSL, the space ignored, TSLA, Ctrl+B ignored, TSLAQ, and back to TSLA.
  EXPECT_EQ(*app.watchlist_entry, "TSLA");
  EXPECT_FALSE(app.watchlist_focused);

  press(app, key(KeyCode::Enter));
  EXPECT_FALSE(app.watchlist_entry);
  EXPECT_EQ(app.config.watchlist.symbols, (std::vector<std::string>{"AAPL", "MSFT", "NVDA", "TSLA"}));
  EXPECT_TRUE(app.watchlist_focused);
  // A new symbol goes to the end, so the fourth one is at index 3.
  EXPECT_EQ(app.watchlist_table.selected, 3u);
  EXPECT_EQ(app.active_symbol, "TSLA");
  // Only the 13 characters of "Watching TSLA" are compared; the rest of the line is left open.
  EXPECT_EQ(app.status.text().substr(0, 13), "Watching TSLA");
  auto reloaded = core::load_config(app.config_path);
  ASSERT_TRUE(reloaded) << reloaded.error().message;
  EXPECT_EQ(reloaded->watchlist.symbols, app.config.watchlist.symbols);
  struct stat info {};
  // An assertion, because info holds nothing useful when stat fails. The mask below drops the file
  // type bits and leaves read and write for the owner alone.
  ASSERT_EQ(::stat(app.config_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // "/" types one too; a symbol already there is selected, not added again.
  press(app, ch(U'/'));
  // The spaces are dropped and the letters raised, so this matches the MSFT already at row 1.
  type(app, " msft ");
  press(app, key(KeyCode::Enter));
  EXPECT_EQ(app.status, "MSFT is on the watchlist already");
  EXPECT_EQ(app.config.watchlist.symbols.size(), 4u);
  EXPECT_EQ(app.active_symbol, "MSFT");

  // Esc drops what was typed (and opens no editor); an empty entry adds nothing.
  press(app, ch(U'w'));
  type(app, "IBM");
  // In normal mode Esc opens the configuration editor; during an entry it must end the entry and
  // go no further.
  press(app, key(KeyCode::Esc));
  EXPECT_FALSE(app.watchlist_entry);
  EXPECT_EQ(app.mode, Mode::Normal);
  press(app, ch(U'w'));
  press(app, key(KeyCode::Enter));
  EXPECT_EQ(app.config.watchlist.symbols.size(), 4u);
}

// Del acts only while the watchlist has the focus. The focus starts on the positions, so the first
// press just explains itself and removes nothing.
TEST_F(WatchlistKeys, DelRemovesTheSelectedSymbolAndSaves) {
  press(app, key(KeyCode::Delete));
  EXPECT_EQ(app.status, "Del removes a watchlist symbol — Tab to the watchlist first");
  press(app, key(KeyCode::Tab));  // the watchlist, on AAPL
  press(app, ch(U'j'));            // MSFT
  press(app, key(KeyCode::Delete));
  EXPECT_EQ(app.config.watchlist.symbols, (std::vector<std::string>{"AAPL", "NVDA"}));
  EXPECT_EQ(app.status, "Removed MSFT from the watchlist");
  EXPECT_EQ(app.active_symbol, "NVDA") << "the row below takes the selection";
  EXPECT_NE(saved().find(R"(symbols = ["AAPL", "NVDA"])"), std::string::npos) << saved();

  // NVDA is the last row, so removing it must move the selection up to AAPL, or the second press
  // would have nothing to remove.
  press(app, key(KeyCode::Delete));
  press(app, key(KeyCode::Delete));
  EXPECT_TRUE(app.config.watchlist.symbols.empty());
  update_selection(app);
  EXPECT_FALSE(app.watchlist_focused) << "an empty watchlist leaves the screen, and the focus with it";
  // An empty list is saved by leaving out the whole section, not by writing an empty array.
  EXPECT_EQ(saved().find("[watchlist]"), std::string::npos) << saved();
}

TEST_F(WatchlistKeys, XOnTheWatchlistSendsNothingAndSaysWhatItActsOn) {
  press(app, key(KeyCode::Tab));
  ASSERT_TRUE(app.watchlist_focused);
  press(app, ch(U'x'));
  EXPECT_EQ(app.status, "x closes a position or cancels an order — Tab to them; Del removes a watchlist symbol");
  EXPECT_FALSE(app.broker_calls);
}

TEST_F(WatchlistKeys, AFailedSaveKeepsTheChangeAndSaysSo) {
  // "missing" is written as a regular file, so creating a directory below it fails whatever rights
  // the user running the test has.
  app.config_path = dir.path() / "missing" / "dir" / "config.toml";
  testing::write_file(dir.path() / "missing", "a file where the folder should be");
  press(app, ch(U'w'));
  type(app, "ibm");
  press(app, key(KeyCode::Enter));
  // The symbol stays in the running configuration although nothing reached the disk.
  EXPECT_EQ(app.config.watchlist.symbols.back(), "IBM");
  EXPECT_TRUE(app.status.starts_with("Watching IBM — not saved: config error: Failed to create config directory"))
      << app.status;
}

// The order form opened on the watchlist takes its selected symbol.
TEST_F(WatchlistKeys, TheOrderFormTakesTheSelectedWatchlistSymbol) {
  testing::connect(app);
  press(app, key(KeyCode::Tab));
  // Moves off the first row, so that MSFT in the form can only come from the selected row.
  press(app, ch(U'j'));
  press(app, ch(U'b'));
  EXPECT_EQ(app.mode, Mode::OrderEntry);
  EXPECT_EQ(app.order_entry.symbol, "MSFT");
}

}  // namespace
}  // namespace vornix::tui
