#include <term/table.hpp>

#include <gtest/gtest.h>

namespace term {
namespace {

using C = Constraint;

const Style kHeader{.fg = Color::Yellow, .bold = true};
// Sets foreground, background and bold together, so a highlighted cell keeps nothing of its
// earlier style and can be compared with one full value.
const Style kHighlight{.fg = Color::White, .bg = Color::Blue, .bold = true};

// Row i reads "r" followed by i, then i * 10, so a line such as "r3    30   " proves that row 3 is
// shown there. The expected strings in the scroll cases depend on this format.
Table numbered_table(int count) {
  Table table{.header = Row{{"Sym", "Qty"}, kHeader}, .widths = {C::percentage(50), C::percentage(50)},
              .highlight_style = kHighlight};
  for (int i = 0; i < count; ++i) table.rows.push_back(Row{{"r" + std::to_string(i), std::to_string(i * 10)}});
  return table;
}

TEST(TermTable, HeaderRowsAndPercentageColumns) {
  Buffer buf(11, 4);
  Table table = numbered_table(2);
  table.render(buf.area(), buf);
  // 11 columns less one space between them: 5 + 1 + 5.
  EXPECT_EQ(buf.lines(), (std::vector<std::string>{"Sym   Qty  ", "r0    0    ", "r1    10   ", "           "}));
  EXPECT_EQ(buf.style_at(0, 0), (Style{Color::Yellow, Color::Reset, true}));
  EXPECT_EQ(buf.style_at(0, 1), (Style{Color::Reset, Color::Reset, false}));
}

TEST(TermTable, LengthAndPercentageWidthsAndCuttingAtTheColumnEdge) {
  Buffer buf(20, 1);
  Table table{.rows = {Row{{"abcdefgh", "x", "12345678901234567890"}}},
              .widths = {C::length(4), C::percentage(10), C::percentage(50)}};
  table.render(buf.area(), buf);
  // 18 usable: 4, floor(1.8)=1, 9, the rest (4) to the last column.
  EXPECT_EQ(buf.line_text(0), "abcd x 1234567890123");
  // Each column starts one space after the previous one ends: 4 + 1 = 5, then 5 + 1 + 1 = 7, and 7
  // + 13 reaches the right edge at 20.
  EXPECT_EQ(table.column_rects(buf.area()),
            (std::vector<Rect>{{0, 0, 4, 1}, {5, 0, 1, 1}, {7, 0, 13, 1}}));
}

TEST(TermTable, CellStyleOverRowStyle) {
  Buffer buf(9, 1);
  // The first cell has no style of its own and shows the row's gray; the second sets a foreground
  // that wins over it.
  Table table{.rows = {Row{{"a", TableCell("b", Style{.fg = Color::Green})}, Style{.fg = Color::Gray}}},
              .widths = {C::length(4), C::length(4)}};
  table.render(buf.area(), buf);
  EXPECT_EQ(buf.style_at(0, 0).fg, Color::Gray);
  EXPECT_EQ(buf.style_at(4, 0).fg, Color::Gray);  // the spacing between cells carries the row style
  EXPECT_EQ(buf.style_at(5, 0).fg, Color::Green);
}

TEST(TermTable, SelectedRowIsHighlightedOverTheCellColours) {
  Buffer buf(11, 4);
  Table table = numbered_table(3);
  // The red is set before rendering so that the test can tell whether the highlight is applied
  // after the cell styles.
  table.rows[1].cells[1].style = Style{.fg = Color::Red};
  TableState state{.selected = 1};
  table.render(buf.area(), buf, state);
  for (int x = 0; x < 11; ++x) EXPECT_EQ(buf.style_at(x, 2), (Style{Color::White, Color::Blue, true})) << x;
  EXPECT_EQ(buf.style_at(0, 1).bg, Color::Reset);
  EXPECT_EQ(buf.style_at(0, 3).bg, Color::Reset);
}

TEST(TermTable, BlockFramesTheTable) {
  Buffer buf(13, 4);
  Table table = numbered_table(1);
  // The frame takes one cell on each side, which leaves 11 by 2 inside: the header and one data
  // row.
  table.block = Block{.title = Line(" P ")};
  table.render(buf.area(), buf);
  EXPECT_EQ(buf.lines(),
            (std::vector<std::string>{"┌ P ────────┐", "│Sym   Qty  │", "│r0    0    │", "└───────────┘"}));
}

struct ScrollCase {
  const char* name;
  std::size_t rows;
  std::optional<std::size_t> selected;
  // The offset goes in through TableState and is read back after a single render, so each case
  // checks one adjustment.
  std::size_t offset_before;
  std::size_t offset_after;
  std::string first_row_shown;
};
void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class TableScroll : public ::testing::TestWithParam<ScrollCase> {};

// A table with room for three data rows below its header.
TEST_P(TableScroll, KeepsTheSelectedRowVisible) {
  const auto& c = GetParam();
  Buffer buf(11, 4);
  Table table = numbered_table(static_cast<int>(c.rows));
  TableState state{.selected = c.selected, .offset = c.offset_before};
  table.render(buf.area(), buf, state);
  EXPECT_EQ(state.offset, c.offset_after);
  EXPECT_EQ(state.selected, c.selected);  // the selection itself is never changed
  EXPECT_EQ(buf.line_text(1), c.first_row_shown);
}

// Three rows are visible, so a selection below the window moves the offset to selected - 2: row 5
// gives 3 and row 9 gives 7. A selection above it becomes the offset itself. An offset past the
// data is pulled back to rows - 3, so 4 rows give 1, and to 0 when all rows fit. A selection
// beyond the last row causes no scrolling.
INSTANTIATE_TEST_SUITE_P(Term, TableScroll,
    ::testing::Values(ScrollCase{"nothing_selected", 10, std::nullopt, 0, 0, "r0    0    "},
                      ScrollCase{"selected_visible_stays", 10, 2, 0, 0, "r0    0    "},
                      ScrollCase{"selected_below_scrolls_down", 10, 5, 0, 3, "r3    30   "},
                      ScrollCase{"selected_last_row", 10, 9, 0, 7, "r7    70   "},
                      ScrollCase{"selected_above_scrolls_up", 10, 1, 6, 1, "r1    10   "},
                      ScrollCase{"offset_past_the_data_pulled_back", 4, std::nullopt, 9, 1, "r1    10   "},
                      ScrollCase{"rows_fit_offset_zero", 2, 1, 5, 0, "r0    0    "},
                      ScrollCase{"selection_past_the_rows_ignored", 3, 7, 0, 0, "r0    0    "},
                      ScrollCase{"no_rows", 0, 0, 3, 0, "           "}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(TermTable, HighlightFollowsTheScroll) {
  Buffer buf(11, 4);
  Table table = numbered_table(10);
  TableState state{.selected = 5};
  table.render(buf.area(), buf, state);
  EXPECT_EQ(buf.line_text(3), "r5    50   ");
  EXPECT_EQ(buf.style_at(0, 3).bg, Color::Blue);
  EXPECT_EQ(buf.style_at(0, 2).bg, Color::Reset);
}

TEST(TermTable, SelectedColumnAndCellHighlights) {
  Buffer buf(11, 3);
  Table table = numbered_table(2);
  table.column_highlight_style = Style{.fg = Color::Magenta};
  table.cell_highlight_style = Style{.bg = Color::Yellow};
  TableState state{.selected = 0, .selected_column = 1};
  table.render(buf.area(), buf, state);
  EXPECT_EQ(buf.style_at(6, 0).fg, Color::Yellow);   // header untouched
  EXPECT_EQ(buf.style_at(6, 2).fg, Color::Magenta);  // column, unselected row
  // The layers add up: the row highlight gives white on blue in bold, the column highlight
  // replaces only the foreground, and the cell highlight only the background. Bold survives
  // because neither of the later styles sets it.
  EXPECT_EQ(buf.style_at(6, 1), (Style{Color::Magenta, Color::Yellow, true}));
  EXPECT_EQ(buf.style_at(0, 2).fg, Color::Reset);
}

TEST(TermTable, NoRoomDrawsNothingAndKeepsTheState) {
  Buffer buf(5, 1);
  Table table = numbered_table(5);
  // Row 4 lies outside a window starting at 2 with no height, yet the offset must not be adjusted,
  // or the scroll position would be lost whenever the area briefly becomes too small.
  TableState state{.selected = 4, .offset = 2};
  table.render(buf.area(), buf, state);  // only the header fits
  EXPECT_EQ(state.offset, 2u);
  table.render(Rect{0, 0, 0, 0}, buf, state);
  EXPECT_EQ(state.offset, 2u);
}

}  // namespace
}  // namespace term
