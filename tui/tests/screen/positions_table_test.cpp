// The positions table: title, header, cells, colours and the selected row.

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

// Draws the positions table alone into an 80 x 8 buffer and checks its text, its colours and how
// the selection behaves. The fixture fills the app with positions that lack one value or another,
// and each test changes the focus or the selection before drawing. Row numbers in the checks
// follow from the layout: border on row 0, header on row 1, the first position on row 2. The
// table's scroll state lives in the app, and drawing updates it.
core::Position position(std::optional<std::string> symbol, std::optional<std::string> code,
                        std::optional<double> quantity, std::optional<double> cost = std::nullopt,
                        std::optional<double> cost_basis = std::nullopt) {
  core::Position p;
  p.symbol = std::move(symbol);
  if (code) p.position_key = core::PositionKey{std::nullopt, code};
  p.quantity = quantity;
  p.cost = cost;
  p.cost_basis = cost_basis;
  return p;
}

class PositionsTable : public ::testing::Test {
 protected:
  PositionsTable() {
    // Between them these cover a full record, one named only by its position code, one with
    // nothing set, and one whose numbers are all zero.
    app_.state.positions = {
        position("AAPL", "p1", 10, 1000, 100),
        position(std::nullopt, "EURUSD", -5.26, std::nullopt, 1.1),
        position(std::nullopt, std::nullopt, std::nullopt),
        position("MSFT", std::nullopt, 0.0, 0, 0),
    };
    app_.active_symbol = "AAPL";
  }
  term::Buffer table() {
    return draw(80, 8, [&](term::Rect area, term::Buffer& b) {
      render_positions_table(app_, app_.positions_table, area, b);
    });
  }
  App app_;
};

// A missing symbol falls back to the position code. A missing quantity is shown as 0.0, but a
// missing cost as "--", which keeps it apart from a real cost of 0.00. Quantities are rounded to
// one decimal, so -5.26 becomes -5.3.
TEST_F(PositionsTable, FocusedGolden) {
  const auto buf = table();
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
      "┌ Positions (4) — Tab:switch ──────────────────────────────────────────────────┐",
      "│Symbol            Qty        Cost            Cost Basis                       │",
      "│AAPL              10.0       1000.00         100.00             x:close       │",
      "│EURUSD            -5.3       --              1.10               x:close       │",
      "│                  0.0        --              --                               │",
      "│MSFT              0.0        0.00            0.00                             │",
      "│                                                                              │",
      "└──────────────────────────────────────────────────────────────────────────────┘",
  }));
  EXPECT_EQ(buf.style_at(0, 0).fg, Color::Cyan);
  EXPECT_EQ(style_of(buf, 1, "Cost Basis"), look(Color::Yellow, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 2, "AAPL"), look(Color::Cyan, std::nullopt, true));  // the active symbol
  EXPECT_EQ(style_of(buf, 3, "EURUSD"), look(Color::White, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 2, "10.0"), look(Color::Green, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 3, "-5.3"), look(Color::Red, std::nullopt, true));
  // Only negative quantities are red; zero, or a missing quantity shown as zero, is green.
  EXPECT_EQ(style_of(buf, 4, "0.0"), look(Color::Green, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 2, "1000.00"), look(Color::White));
  EXPECT_EQ(style_of(buf, 3, "1.10"), look(Color::White));
  EXPECT_EQ(style_of(buf, 2, "x:close"), look(Color::Gray));
}

// Row 2 is checked because it does show the close hint while the table has the focus.
TEST_F(PositionsTable, UnfocusedHasGrayBorderPlainTitleAndNoCloseHint) {
  app_.orders_focused = true;
  const auto buf = table();
  EXPECT_EQ(row(buf, 0), "┌ Positions (4) ───────────────────────────────────────────────────────────────┐");
  EXPECT_EQ(buf.style_at(0, 0).fg, Color::Gray);
  EXPECT_EQ(column_of(buf, 2, "x:close"), -1);
}

// The selection covers the full inner width, columns 1 to 78, including blank cells, and overrides
// the green, red and cyan of single cells.
TEST_F(PositionsTable, SelectedRowIsWhiteOnBlueBold) {
  app_.positions_table.selected = 1;
  const auto buf = table();
  for (int x = 1; x < 79; ++x) EXPECT_EQ(buf.style_at(x, 3), look(Color::White, Color::Blue, true)) << x;
  EXPECT_EQ(buf.style_at(1, 2).bg, Color::Reset);
}

// Eight rows less two borders and the header leave five for data. With 24 positions and index 23
// selected, the first visible index is 23 - 5 + 1 = 19.
TEST_F(PositionsTable, SelectionScrollsIntoView) {
  for (int i = 0; i < 20; ++i) app_.state.positions.push_back(position("S" + std::to_string(i), std::nullopt, 1));
  app_.positions_table.selected = 23;
  const auto buf = table();
  EXPECT_EQ(app_.positions_table.offset, 19u);  // five data lines, the last one selected
  // S19 was added after the four fixture positions, so it has index 4 + 19 = 23 and lands on the
  // last data row.
  EXPECT_EQ(column_of(buf, 6, "S19"), 1);
}

}  // namespace
}  // namespace vornix::tui
