/*
 * Draws blocks, paragraphs and Clear into small buffers and checks both the characters and the
 * styles they leave behind. A block draws its frame and title, and its inner area is what remains
 * for content, which is how a paragraph with a block places its lines. Several tests draw into
 * part of a buffer or draw twice over the same cells, because a widget must leave alone what it
 * does not cover. Expected lines include trailing spaces, since each one spans the full buffer
 * width.
 */
#include <term/block.hpp>
#include <term/paragraph.hpp>

#include <gtest/gtest.h>

namespace term {
namespace {

const Style kCyan{.fg = Color::Cyan};

TEST(TermBlock, DrawsBordersAndTitle) {
  Buffer buf(15, 4);
  // The title starts just after the corner and fills 12 of the 13 columns between the corners, so
  // one border cell remains before the right corner.
  Block{.border_style = kCyan, .title = Line(" Orders (2) ")}.render(buf.area(), buf);
  EXPECT_EQ(buf.lines(), (std::vector<std::string>{
                             "┌ Orders (2) ─┐",
                             "│             │",
                             "│             │",
                             "└─────────────┘",
                         }));
  EXPECT_EQ(buf.style_at(0, 0).fg, Color::Cyan);
  EXPECT_EQ(buf.style_at(3, 0).fg, Color::Cyan);  // the title takes the border's colour
  EXPECT_EQ(buf.style_at(5, 1).fg, Color::Reset);  // the inside keeps its own
}

TEST(TermBlock, TitleStyleCoversOnlyTheTitle) {
  Buffer buf(10, 3);
  Block{.title = Line("ab", Style{.bold = true})}.render(buf.area(), buf);
  EXPECT_EQ(buf.line_text(0), "┌ab──────┐");
  // The title occupies columns 1 and 2, so column 3 is border again. Bold is optional in a Style,
  // hence the dereference; cells read back from the buffer are expected to hold a value.
  EXPECT_TRUE(*buf.style_at(1, 0).bold);
  EXPECT_FALSE(*buf.style_at(3, 0).bold);
}

struct InnerCase {
  const char* name;
  // A bit mask: sides are combined with |, as in Borders::Top | Borders::Left.
  std::uint8_t borders;
  Rect area;
  Rect expected;
};
void PrintTo(const InnerCase& c, std::ostream* os) { *os << c.name; }
class BlockInner : public ::testing::TestWithParam<InnerCase> {};
TEST_P(BlockInner, IsTheAreaLessItsBorders) {
  EXPECT_EQ(Block{.borders = GetParam().borders}.inner(GetParam().area), GetParam().expected);
}
// With all borders, 10 by 5 shrinks to 8 by 3 and the origin moves by one each way. In the 1 by 1
// case the size stops at 0 instead of going to -1, though the origin still moves to (1, 1). With
// only top and left borders, each dimension loses one cell.
INSTANTIATE_TEST_SUITE_P(Term, BlockInner,
                         ::testing::Values(InnerCase{"all", Borders::All, {2, 3, 10, 5}, {3, 4, 8, 3}},
                                           InnerCase{"none", Borders::None, {2, 3, 10, 5}, {2, 3, 10, 5}},
                                           InnerCase{"top_left", Borders::Top | Borders::Left, {0, 0, 4, 4}, {1, 1, 3, 3}},
                                           InnerCase{"too_small", Borders::All, {0, 0, 1, 1}, {1, 1, 0, 0}}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(TermBlock, TooSmallForItsBordersDrawsWhatFits) {
  Buffer buf(3, 3);
  // Two columns hold just the corners, which leaves no room for the title, and with a single row
  // the top border wins over the bottom one. The buffer is larger than the area so that drawing
  // outside it would show.
  Block{.title = Line("long title")}.render(Rect{0, 0, 2, 1}, buf);
  EXPECT_EQ(buf.lines(), (std::vector<std::string>{"┌┐ ", "   ", "   "}));
}

TEST(TermBlock, TitleCutBeforeTheCorner) {
  Buffer buf(8, 3);
  // Between the corners are 8 - 2 = 6 columns, so the title is cut to its first six characters,
  // leading space included.
  Block{.title = Line(" Positions ")}.render(buf.area(), buf);
  EXPECT_EQ(buf.line_text(0), "┌ Posit┐");
}

TEST(TermParagraph, AlignsAndCutsLines) {
  Buffer buf(8, 3);
  // The right-aligned line starts at 8 - 5 = 3. A line's own alignment applies to that line alone,
  // and the overlong line loses its end without wrapping.
  Paragraph{.lines = {Line("left"), Line("right").aligned(Alignment::Right), Line("far too long a line")}}.render(
      buf.area(), buf);
  EXPECT_EQ(buf.lines(), (std::vector<std::string>{"left    ", "   right", "far too "}));
}

TEST(TermParagraph, RightAlignmentFromTheParagraph) {
  Buffer buf(10, 1);
  // The trailing space counts towards the width of 7, so the text starts at column 3 and keeps a
  // margin on the right.
  Paragraph{.lines = {Line("v0.9.9 ", Style{.fg = Color::DarkGray})}, .alignment = Alignment::Right}.render(
      buf.area(), buf);
  EXPECT_EQ(buf.line_text(0), "   v0.9.9 ");
  EXPECT_EQ(buf.style_at(3, 0).fg, Color::DarkGray);
}

TEST(TermParagraph, TwoParagraphsShareARowWithoutRestylingEachOther) {
  Buffer buf(12, 1);
  Paragraph{.lines = {Line(" Saved ", Style{.fg = Color::White, .bg = Color::DarkGray})}}.render(buf.area(), buf);
  // Covers the same row as the first paragraph, yet may touch only its own three cells, from 12 -
  // 3 = 9. Filling the whole area would erase the first text and its background.
  Paragraph{.lines = {Line("v1 ", Style{.fg = Color::DarkGray})}, .alignment = Alignment::Right}.render(buf.area(),
                                                                                                       buf);
  EXPECT_EQ(buf.line_text(0), " Saved   v1 ");
  EXPECT_EQ(buf.style_at(1, 0), (Style{Color::White, Color::DarkGray, false}));
  EXPECT_EQ(buf.style_at(7, 0), (Style{Color::Reset, Color::Reset, false}));
  EXPECT_EQ(buf.style_at(9, 0).fg, Color::DarkGray);
}

TEST(TermParagraph, SpansKeepTheirStylesOverTheLineStyle) {
  Buffer buf(12, 1);
  // The first span sets every attribute itself, while the second sets none and so takes white from
  // the line. The first fills 9 of the 12 columns, which leaves two spaces and the "a" for the
  // second.
  Line line({Span(" dxTrade ", Style{.fg = Color::Black, .bg = Color::Cyan, .bold = true}), Span("  acct")},
            Style{.fg = Color::White});
  Paragraph{.lines = {line}}.render(buf.area(), buf);
  EXPECT_EQ(buf.line_text(0), " dxTrade   a");
  EXPECT_EQ(buf.style_at(1, 0), (Style{Color::Black, Color::Cyan, true}));
  EXPECT_EQ(buf.style_at(11, 0), (Style{Color::White, Color::Reset, false}));  // cut, but in the line's style
}

TEST(TermParagraph, LinesBeyondTheHeightAreNotDrawnAndTheBlockFramesThem) {
  Buffer buf(6, 3);
  // A default block has all four borders, so a height of 3 leaves one row and the second line is
  // dropped.
  Paragraph{.lines = {Line("one"), Line("two")}, .block = Block{}}.render(buf.area(), buf);
  EXPECT_EQ(buf.lines(), (std::vector<std::string>{"┌────┐", "│one │", "└────┘"}));
}

TEST(TermParagraph, CentreAlignment) {
  Buffer buf(7, 1);
  // Five columns are spare and half of that rounds down, giving two on the left and three on the
  // right.
  Paragraph{.lines = {Line("ab").aligned(Alignment::Center)}}.render(buf.area(), buf);
  EXPECT_EQ(buf.line_text(0), "  ab   ");
}

TEST(TermClear, BlanksTextAndStyles) {
  Buffer buf(5, 3);
  buf.set_string(0, 1, "abcde", Style{.fg = Color::Red, .bg = Color::Blue});
  // Covers columns 1 to 3 on every row, so columns 0 and 4 must keep both text and colours.
  Clear{}.render(Rect{1, 0, 3, 3}, buf);
  EXPECT_EQ(buf.lines(), (std::vector<std::string>{"     ", "a   e", "     "}));
  EXPECT_EQ(buf.style_at(2, 1), (Style{Color::Reset, Color::Reset, false}));
  EXPECT_EQ(buf.style_at(0, 1).bg, Color::Blue);
}

}  // namespace
}  // namespace term
