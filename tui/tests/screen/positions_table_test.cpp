// The positions table: title, header, cells, colours and the selected row.

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

// Draws the positions table into an in-memory buffer and compares its text and looks with expected
// values. Each test starts from the fixture's four positions and two quotes, changes the app state
// it cares about, then draws through table(), or through draw at another width. Checks address
// screen rows: 0 is the top border with the title, 1 the header, and position i stands on row 2 +
// i until the table scrolls. State set after a draw shows only in the next one.
core::Position position(std::optional<std::string> symbol, std::optional<std::string> code,
                        std::optional<double> quantity, std::optional<double> cost = std::nullopt,
                        std::optional<double> cost_basis = std::nullopt) {
  core::Position p;
  p.symbol = std::move(symbol);
  // Without a code the position gets no key at all, rather than a key with an empty code. The
  // table offers x:close only on rows that have a key, so this argument decides whether the hint
  // appears.
  if (code) p.position_key = core::PositionKey{std::nullopt, code};
  p.quantity = quantity;
  p.cost = cost;
  p.cost_basis = cost_basis;
  return p;
}

class PositionsTable : public ::testing::Test {
 protected:
  // The four rows cover a complete position, one with no quote, one with neither symbol nor
  // quantity, and one with a quantity of zero. Only the first two have a key. GoogleTest builds a
  // new fixture for each test, so a test may change app_ freely.
  PositionsTable() {
    app_.state.positions = {
        position("AAPL", "p1", 10, 1000, 100),
        position(std::nullopt, "EURUSD", -5.26, std::nullopt, 1.1),
        position(std::nullopt, std::nullopt, std::nullopt),
        position("MSFT", std::nullopt, 0.0, 0, 0),
    };
    app_.active_symbol = "AAPL";
    // AAPL at its last trade, MSFT at the middle of bid and ask; EURUSD has
    // no quote.
    app_.state.quotes["AAPL"] = core::PriceQuote{"AAPL", 104.9, 105.1, 105, std::nullopt};
    // With no last price the table falls back to (20 + 21) / 2 = 20.50 and marks it "mid".
    app_.state.quotes["MSFT"] = core::PriceQuote{"MSFT", 20, 21, std::nullopt, std::nullopt};
  }
  // Draws the current state into a new 80 by 8 buffer, so nothing from an earlier draw remains.
  // Two borders and the header leave five lines for positions.
  term::Buffer table() {
    return draw(80, 8, [&](term::Rect area, term::Buffer& b) {
      render_positions_table(app_, app_.positions_table, area, b);
    });
  }
  App app_;
};

TEST_F(PositionsTable, FocusedGolden) {
  const auto buf = table();
  // "2 of 4" counts the rows that have a P&L: AAPL with (105 - 100) x 10 = +50.00 and MSFT with
  // +0.00, since a zero quantity still gives a figure. A missing quantity prints as 0.0, while a
  // missing cost or price prints as "--".
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
      "┌ Positions (4) · P&L +50.00 (2 of 4) — Tab:switch ────────────────────────────┐",
      "│Symbol   Qty   Cost      Cost Basis   Last       Value     P&L                │",
      "│AAPL     10.0  1000.00   100.00       105.00     1050.00   +50.00  x:close    │",
      "│EURUSD   -5.3  --        1.10         --         --        --      x:close    │",
      "│         0.0   --        --           --         --        --                 │",
      "│MSFT     0.0   0.00      0.00         20.50 mid  0.00      +0.00              │",
      "│                                                                              │",
      "└──────────────────────────────────────────────────────────────────────────────┘",
  }));
  EXPECT_EQ(buf.style_at(0, 0).fg, Color::Cyan);
  EXPECT_EQ(style_of(buf, 1, "Cost Basis"), look(Color::Yellow, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 2, "AAPL"), look(Color::Cyan, std::nullopt, true));  // the active symbol
  EXPECT_EQ(style_of(buf, 3, "EURUSD"), look(Color::White, std::nullopt, true));
  // The sign of the quantity picks the colour: negative is red, and zero or a missing quantity
  // counts as green.
  EXPECT_EQ(style_of(buf, 2, "10.0"), look(Color::Green, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 3, "-5.3"), look(Color::Red, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 4, "0.0"), look(Color::Green, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 2, "1000.00"), look(Color::White));
  EXPECT_EQ(style_of(buf, 3, "1.10"), look(Color::White));
  EXPECT_EQ(style_of(buf, 2, "x:close"), look(Color::Gray));
}

TEST_F(PositionsTable, UnfocusedHasGrayBorderPlainTitleAndNoCloseHint) {
  app_.orders_focused = true;
  const auto buf = table();
  EXPECT_EQ(row(buf, 0), "┌ Positions (4) · P&L +50.00 (2 of 4) ─────────────────────────────────────────┐");
  EXPECT_EQ(buf.style_at(0, 0).fg, Color::Gray);
  EXPECT_EQ(column_of(buf, 2, "x:close"), -1);
}

TEST_F(PositionsTable, SelectedRowIsWhiteOnBlueBold) {
  app_.positions_table.selected = 1;
  const auto buf = table();
  // Columns 0 and 79 are the borders; the highlight must fill everything between them, blank cells
  // included. Row 3 is position index 1.
  for (int x = 1; x < 79; ++x) EXPECT_EQ(buf.style_at(x, 3), look(Color::White, Color::Blue, true)) << x;
  EXPECT_EQ(buf.style_at(1, 2).bg, Color::Reset);
}

// What x acts on is plain: only the focused table highlights its row; the
// other keeps a dim marker in its border.
TEST_F(PositionsTable, UnfocusedSelectionKeepsOnlyAMarker) {
  app_.positions_table.selected = 1;
  app_.orders_focused = true;
  const auto buf = table();
  for (int x = 1; x < 79; ++x) EXPECT_EQ(buf.style_at(x, 3).bg, Color::Reset) << x;
  EXPECT_EQ(buf.at(0, 3).symbol, "▸");
  EXPECT_EQ(buf.style_at(0, 3).fg, Color::Gray);
  EXPECT_EQ(buf.at(0, 2).symbol, "│");
}

TEST_F(PositionsTable, FiguresAreColouredBySignAndGreyWhenTheQuoteIsOld) {
  app_.state.positions = {position("AAPL", "p1", 10, 1000, 100), position("MSFT", "p2", -5, -100, 20)};
  const auto now = QuoteClock::now();
  // Records an arrival time for each quote, from which its age is judged. Both start out as new.
  app_.book.quotes.observe(app_.state.quotes, app_.state.quotes["AAPL"], now);
  app_.book.quotes.observe(app_.state.quotes, app_.state.quotes["MSFT"], now);
  auto buf = table();
  // Both rows have a P&L here, 50.00 - 2.50 = 47.50, so the title leaves out the "of" count.
  EXPECT_EQ(row(buf, 0), "┌ Positions (2) · P&L +47.50 — Tab:switch ─────────────────────────────────────┐");
  EXPECT_EQ(style_of(buf, 0, "+47.50"), look(Color::Green, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 2, "+50.00"), look(Color::Green));
  EXPECT_EQ(style_of(buf, 3, "-2.50"), look(Color::Red));  // short 5 from 20 to 20.50
  EXPECT_EQ(style_of(buf, 2, "105.00"), look(Color::White));
  EXPECT_EQ(style_of(buf, 3, "-102.50"), look(Color::White));

  // MSFT's last quote came 11 s ago: its figures, and the total, are grey.
  app_.book.quotes.observe(app_.state.quotes, app_.state.quotes["MSFT"], now - std::chrono::seconds(11));
  // The buffer is a snapshot, so the table must be drawn again to show the older arrival time. One
  // old quote greys the total, because the total includes that row, but AAPL's own figures keep
  // their colours.
  buf = table();
  EXPECT_EQ(style_of(buf, 2, "+50.00"), look(Color::Green));
  EXPECT_EQ(style_of(buf, 3, "20.50 mid"), look(Color::DarkGray));
  EXPECT_EQ(style_of(buf, 3, "-102.50"), look(Color::DarkGray));
  EXPECT_EQ(style_of(buf, 3, "-2.50"), look(Color::DarkGray));
  EXPECT_EQ(style_of(buf, 0, "+47.50"), look(Color::DarkGray));

  // A stale session greys every figure, however new its quotes.
  app_.stream_closed = true;
  buf = table();
  EXPECT_EQ(style_of(buf, 2, "+50.00"), look(Color::DarkGray));
}

// The instrument is matched to the position by symbol, and its multiplier applies to both value
// and P&L.
TEST_F(PositionsTable, TheMultiplierScalesValueAndPnl) {
  core::Instrument option;
  option.symbol = "AAPL";
  option.multiplier = 100;
  app_.state.instruments = {option};
  app_.state.positions = {position("AAPL", "p1", 2, 200, 100)};
  const auto buf = table();
  EXPECT_NE(row(buf, 2).find("21000.00"), std::string::npos) << row(buf, 2);  // 2 x 105 x 100
  EXPECT_NE(row(buf, 2).find("+1000.00"), std::string::npos) << row(buf, 2);  // (105 - 100) x 2 x 100
}

TEST_F(PositionsTable, ANarrowTableDropsTheHintThenCostThenCostBasisThenValue) {
  const auto header = [&](int width) {
    return row(draw(width, 8, [&](term::Rect area, term::Buffer& b) {
                 render_positions_table(app_, app_.positions_table, area, b);
               }),
               1);
  };
  // Each width is one at which a further column has gone: 58 has lost the hint, 56 also Cost, 46
  // also Cost Basis and 34 also Value. Symbol, Qty, Last and P&L stay throughout.
  EXPECT_EQ(header(58), "│Symbol Qty  Cost    Cost Basis Last      Value   P&L    │");
  EXPECT_EQ(header(56), "│Symbol  Qty  Cost Basis  Last       Value    P&L      │");
  EXPECT_EQ(header(46), "│Symbol  Qty   Last       Value    P&L       │");
  EXPECT_EQ(header(34), "│Symbol  Qty  Last       P&L     │");
}

TEST_F(PositionsTable, AFilledSymbolsRowFlashes) {
  const auto now = QuoteClock::now();
  // The flash ends one second from now, so it is still running when the table is drawn. It is
  // matched by symbol and covers the whole AAPL row, overriding the usual colours, while the row
  // below keeps its background.
  app_.book.flashes.push_back({"5001", "AAPL", now + std::chrono::seconds(1)});
  const auto buf = table();
  EXPECT_EQ(style_of(buf, 2, "105.00"), look(Color::Black, Color::Yellow, true));
  EXPECT_EQ(buf.style_at(1, 2).bg, Color::Yellow);
  EXPECT_EQ(buf.style_at(1, 3).bg, Color::Reset);
}

TEST_F(PositionsTable, SelectionScrollsIntoView) {
  // Added to the fixture's four, these make 24 positions, so index 23 is S19.
  for (int i = 0; i < 20; ++i) app_.state.positions.push_back(position("S" + std::to_string(i), std::nullopt, 1));
  app_.positions_table.selected = 23;
  const auto buf = table();
  EXPECT_EQ(app_.positions_table.offset, 19u);  // five data lines, the last one selected
  EXPECT_EQ(column_of(buf, 6, "S19"), 1);
}

}  // namespace
}  // namespace vornix::tui
