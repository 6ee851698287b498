// The orders table: title, cells, colours of open and finished orders, the
// time column, the P&L column and scrolling through a large map.

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

// Draws the orders table alone, without the rest of the screen, at a fixed width of 120.
class OrdersTable : public ::testing::Test {
 protected:
  // Two borders and the heading take three rows, so the default height of 9 leaves six data lines
  // and a height of 4 leaves one. The table state passed in is the App's own, and drawing writes
  // the adjusted offset back into it, where the scrolling tests read it.
  term::Buffer table(int height = 9) {
    return draw(120, height, [&](term::Rect area, term::Buffer& b) {
      render_orders_table(app_, app_.orders_table, area, b);
    });
  }
  App app_;
};

TEST_F(OrdersTable, EmptyGolden) {
  const auto buf = table(4);
  EXPECT_EQ(rows(buf),
            (std::vector<std::string>{
      "┌ Orders (0) ──────────────────────────────────────────────────────────────────────────────────────────────────────────┐",
      "│Symbol        Side      Type      Qty      Limit       Fill       P&L        Status          Time                     │",
      "│                                                                                                                      │",
      "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
  }));
  // Gray is the border without the focus; the next test expects cyan with it.
  EXPECT_EQ(buf.style_at(0, 0).fg, Color::Gray);
  EXPECT_EQ(style_of(buf, 1, "Status"), look(Color::Yellow, std::nullopt, true));
}

TEST_F(OrdersTable, FocusedTitleAndBorder) {
  app_.orders_focused = true;
  app_.session_orders = order_map({{.id = "1"}, {.id = "2"}});
  const auto buf = table();
  // Compares only the start of the row, since the rest is border filling up the width. The hint
  // for switching tables appears only with the focus.
  EXPECT_TRUE(row(buf, 0).starts_with("┌ Orders (2) — Tab:switch ─")) << row(buf, 0);
  EXPECT_EQ(buf.style_at(0, 0).fg, Color::Cyan);
}

// Rows come out newest first, and each order covers a different way of filling the cells. A
// quantity of -10 is shown as 10.0, a missing one as 0.0 and a missing limit as "--". The IBM
// order sets neither type nor limit, so LIMIT and 100.00 are the helper's defaults.
TEST_F(OrdersTable, OpenAndFinishedRows) {
  // Needed for the cancel hints, which are shown only while the table has the focus.
  app_.orders_focused = true;
  app_.session_orders = order_map({
      {.id = "open", .instrument = "AAPL", .side = "BUY", .type = "LIMIT", .status = "WORKING",
       .time = "2024-03-01T14:30:45.123+00:00", .quantity = -10, .limit = 187.5},
      {.id = "sell", .instrument = "MSFT", .side = "SELL", .type = "MARKET", .status = "NEW",
       .time = "2024-03-01T14:30:44Z", .quantity = 2, .limit = std::nullopt},
      {.id = "done", .instrument = "TSLA", .side = "BUY", .type = "LIMIT", .status = "FILLED",
       .time = "2024-03-01T14:30:43Z", .quantity = 1, .limit = 200, .average = 199.5, .filled = 1},
      {.id = "short", .instrument = "IBM", .side = "SELL", .status = "CANCELED", .time = "10:01", .quantity = 3},
      {.id = "untimed", .instrument = std::nullopt, .side = std::nullopt, .type = std::nullopt,
       .status = std::nullopt, .quantity = std::nullopt, .limit = std::nullopt},
  });
  const auto buf = table();
  // From "2024-03-01T14:30:45.123+00:00" only 14:30:45 is shown. The IBM row's "10:01" is too
  // short for that and appears as it is.
  EXPECT_EQ(row(buf, 2), "│AAPL        BUY     LIMIT     10.0    187.50     --                  WORKING        14:30:45       x:cancel           │");
  EXPECT_EQ(row(buf, 3), "│MSFT        SELL    MARKET    2.0     --         --                  NEW            14:30:44       x:cancel           │");
  EXPECT_EQ(row(buf, 4), "│TSLA        BUY     LIMIT     1.0     200.00     199.50              FILLED         14:30:43                          │");
  EXPECT_EQ(row(buf, 5), "│IBM         SELL    LIMIT     3.0     100.00     --                  CANCELED       10:01                             │");
  // An order without a status counts as open, so it still offers the cancel hint; only a known
  // final status such as FILLED or CANCELED takes it away.
  EXPECT_EQ(row(buf, 6), "│                              0.0     --         --                                 --             x:cancel           │");

  // Open: white cells, side green (BUY) or red, status cyan.
  EXPECT_EQ(style_of(buf, 2, "AAPL"), look(Color::White));
  EXPECT_EQ(style_of(buf, 2, "BUY"), look(Color::Green, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 3, "SELL"), look(Color::Red, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 2, "187.50"), look(Color::White));
  EXPECT_EQ(style_of(buf, 2, "WORKING"), look(Color::Cyan));
  EXPECT_EQ(style_of(buf, 2, "14:30:45"), look(Color::White));
  EXPECT_EQ(style_of(buf, 2, "x:cancel"), look(Color::Gray));
  // Finished: the whole row gray, no cancel hint.
  for (const char* cell : {"TSLA", "BUY", "LIMIT", "199.50", "FILLED", "14:30:43"}) {
    EXPECT_EQ(style_of(buf, 4, cell), look(Color::Gray)) << cell;
  }
  // column_of gives -1 when the text is not in the row.
  EXPECT_EQ(column_of(buf, 5, "x:cancel"), -1);
}

// The order is open, so the missing focus is the only reason for the hint to be absent.
TEST_F(OrdersTable, NoCancelHintWithoutFocus) {
  app_.session_orders = order_map({{.id = "open"}});
  EXPECT_EQ(column_of(table(), 2, "x:cancel"), -1);
}

// The opening order buys 10 at 100. Selling 4 at 103 earns (103 - 100) × 4 = +12.00, and selling 1
// at 90 loses (90 - 100) × 1 = -10.00. The times matter twice: the opening fill must come before
// the closing ones, and the newest order is drawn first, so row 2 is "win2", row 3 the loss, row 4
// the win and row 5 the opening order.
TEST_F(OrdersTable, PnlCellsAndColours) {
  app_.session_orders = order_map({
      {.id = "open", .side = "BUY", .status = "FILLED", .time = "2024-03-01T10:00:00Z", .average = 100,
       .filled = 10, .effect = "OPENING"},
      {.id = "win", .side = "SELL", .status = "FILLED", .time = "2024-03-01T11:00:00Z", .average = 103,
       .filled = 4, .effect = "CLOSING"},
      {.id = "loss", .side = "SELL", .status = "FILLED", .time = "2024-03-01T12:00:00Z", .average = 90,
       .filled = 1, .effect = "CLOSING"},
  });
  // Not finished but sharing the key of the winning close: the map entry
  // "win2" holds an order whose own key is "win".
  app_.session_orders["win2"] = order({.id = "x", .chain = "win", .status = "WORKING", .time = "2024-03-01T13:00:00Z"});
  const auto buf = table();
  EXPECT_EQ(style_of(buf, 2, "+12.00"), look(Color::Reset));  // open order: no colour of its own
  EXPECT_EQ(style_of(buf, 3, "-10.00"), look(Color::Red));
  EXPECT_EQ(style_of(buf, 4, "+12.00"), look(Color::Green));
  EXPECT_EQ(column_of(buf, 5, "+"), -1);  // the opening order has no P&L
  // The opening order is finished, so its fill price is gray like the rest of its row.
  EXPECT_EQ(style_of(buf, 5, "100.00"), look(Color::Gray));
}

// Offsets move only as far as is needed to keep the selected row in view, and they never leave the
// rows there are.
TEST_F(OrdersTable, SelectionScrollsThroughALargeMapAndHighlights) {
  std::vector<OrderSpec> specs;
  for (int i = 0; i < 1000; ++i) {
    char time[32];
    // Minutes and seconds are made from i, so 1000 orders get 1000 different times and the order
    // of rows is certain: row r holds order 999 - r.
    std::snprintf(time, sizeof time, "2024-03-01T10:%02d:%02dZ", i / 60 % 60, i % 60);
    specs.push_back({.id = std::to_string(i), .instrument = "S" + std::to_string(i), .time = time});
  }
  app_.session_orders = order_map(specs);
  app_.orders_focused = true;
  app_.orders_table.selected = 500;  // newest first: row 500 is order 499
  const auto buf = table(9);          // six data lines
  // Six lines ending with row 500 start at row 495. The selected order S499 is thus on the last
  // data line, and S504, which is 999 - 495, on the first.
  EXPECT_EQ(app_.orders_table.offset, 495u);
  EXPECT_EQ(column_of(buf, 7, "S499 "), 1);
  EXPECT_EQ(column_of(buf, 2, "S504 "), 1);
  // Columns 0 and 119 are the borders; the highlight fills everything between them, including the
  // gaps between cells.
  for (int x = 1; x < 119; ++x) EXPECT_EQ(buf.style_at(x, 7), look(Color::White, Color::Blue, true)) << x;

  app_.orders_table.selected = 0;
  const auto top = table(9);
  EXPECT_EQ(app_.orders_table.offset, 0u);
  EXPECT_EQ(column_of(top, 2, "S999 "), 1);
  EXPECT_EQ(top.style_at(1, 2).bg, Color::Blue);

  // The offset is held to 1000 - 6 = 994, the start of the last full page. The selection keeps its
  // value of 5000, so drawing does not silently pick another order.
  app_.orders_table.selected = 5000;  // past the end: nothing highlighted, offset kept inside the rows
  app_.orders_table.offset = 5000;
  const auto past = table(9);
  EXPECT_EQ(app_.orders_table.offset, 994u);
  EXPECT_EQ(app_.orders_table.selected, 5000u);
  for (int y = 2; y < 8; ++y) EXPECT_NE(past.style_at(1, y).bg, Color::Blue);
}

// A fill's row flashes for a moment; the table without the focus marks its
// selected row in its border only; a table that scrolls says where it is.
TEST_F(OrdersTable, FlashMarkerAndScrollMark) {
  std::vector<OrderSpec> specs;
  for (int i = 0; i < 20; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2024-03-01T10:00:%02dZ", i);
    specs.push_back({.id = std::to_string(i), .instrument = "S" + std::to_string(i), .time = time});
  }
  app_.session_orders = order_map(specs);
  // The flash names the order by its id and carries its own end time on QuoteClock. One second
  // ahead keeps it active while the frames below are drawn.
  app_.book.flashes.push_back({"19", "S19", QuoteClock::now() + std::chrono::seconds(1)});
  app_.orders_table.selected = 2;
  auto buf = table(9);
  EXPECT_EQ(buf.style_at(1, 2), look(Color::Black, Color::Yellow, true)) << "the newest order, just filled";
  EXPECT_EQ(buf.style_at(1, 4).bg, Color::Reset) << "not focused: no highlight";
  EXPECT_EQ(buf.at(0, 4).symbol, "▸");
  // The mark counts from one, so index 2 reads "row 3". It is there because 20 orders do not fit
  // the six lines.
  EXPECT_NE(row(buf, 8).find(" row 3 of 20 ┘"), std::string::npos) << row(buf, 8);
  // With the focus the highlight takes over from the marker: the row turns blue and the border
  // gets its plain line back.
  app_.orders_focused = true;
  buf = table(9);
  EXPECT_EQ(buf.style_at(1, 4), look(Color::White, Color::Blue, true));
  EXPECT_EQ(buf.at(0, 4).symbol, "│");
}

}  // namespace
}  // namespace vornix::tui
