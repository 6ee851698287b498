/*
 * Checks that a Buffer's grid stays consistent when writes, fills, clears, copies and styles touch
 * part of it, above all where they cut a wide character, and that text widths fit that grid. A
 * wide character has its symbol in the left cell and a covered cell to the right, so losing one
 * half must blank the other. The tests change a small buffer and read the text back with line_text
 * or lines; at and style_at show what text cannot, the covered cells and the looks.
 */
#include <term/buffer.hpp>
#include <term/unicode.hpp>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace term {
namespace {

// One write into a row of dots. expected_end is the column set_string returns, where the next text
// would go on; render_line chains spans by it.
struct WriteCase {
  const char* name;
  int x;
  std::string text;
  int max_width;
  std::string expected_line;  // buffer 6 wide, starts as "......"
  int expected_end;
};

// Makes a failure name the case instead of dumping the struct's bytes. GoogleTest finds it by
// argument type, so it has to stay in WriteCase's namespace.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class SetString : public ::testing::TestWithParam<WriteCase> {};

// The dots make every untouched cell visible, so a write that strays or blanks too much shows up
// in the line.
TEST_P(SetString, WritesAndClips) {
  const auto& c = GetParam();
  Buffer buf(6, 1);
  buf.set_string(0, 0, "......", Style{});
  EXPECT_EQ(buf.set_string(c.x, 0, c.text, Style{}, c.max_width), c.expected_end);
  EXPECT_EQ(buf.line_text(0), c.expected_line);
}

// Columns are counted from x even outside the buffer: "abcd" at -2 loses a and b, puts c and d in
// columns 0 and 1, and ends at 2. A wide character that does not fit whole is left out and the end
// stays before it: "a中" with room for 2 ends at 1. Marks and skipped characters do not move the
// end.
INSTANTIATE_TEST_SUITE_P(Term, SetString,
    ::testing::Values(WriteCase{"fits", 1, "abc", 10, ".abc..", 4},
                      WriteCase{"cut_at_right_edge", 4, "abcdef", 10, "....ab", 6},
                      WriteCase{"cut_at_max_width", 0, "abcdef", 2, "ab....", 2},
                      WriteCase{"left_of_buffer_is_skipped", -2, "abcd", 10, "cd....", 2},
                      WriteCase{"wide_takes_two_cells", 0, "中a", 10, "中a...", 3},
                      WriteCase{"wide_not_split_at_edge", 5, "中", 10, "......", 5},
                      WriteCase{"wide_not_split_at_max_width", 0, "a中", 2, "a.....", 1},
                      WriteCase{"combining_mark_joins_its_base", 0, "e\u0301x", 10, "e\u0301x....", 2},
                      WriteCase{"control_characters_skipped", 0, "a\tb\x1b", 10, "ab....", 2},
                      // A broker's text that once scrambled the screen: the
                      // lightning sign takes the two cells a terminal draws,
                      // format characters are never sent at all.
                      WriteCase{"emoji_presentation_takes_two_cells", 0, "\u26A1\u26A1x", 10, "\u26A1\u26A1x.", 5},
                      WriteCase{"format_characters_skipped", 0, "a\u202E\u2066b\u2069\uFEFF\u200Bc", 10, "abc...", 3},
                      WriteCase{"presentation_selector_skipped", 0, "\u2764\uFE0Fx", 10, "\u2764x....", 2},
                      WriteCase{"invalid_utf8_replaced", 0, "a\xffz", 10, "a\uFFFDz...", 3},
                      WriteCase{"row_outside_buffer_or_no_room", 0, "", 0, "......", 0}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// 中 holds columns 0 and 1, 文 holds 2 and 3. The x in column 1 blanks column 0, and the y in column
// 2 blanks column 3.
TEST(TermBuffer, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  Buffer buf(4, 1);
  buf.set_string(0, 0, "中文", Style{});
  ASSERT_EQ(buf.line_text(0), "中文");
  buf.set_string(1, 0, "x", Style{});  // right half of 中
  EXPECT_EQ(buf.line_text(0), " x文");
  buf.set_string(2, 0, "y", Style{});  // left half of 文
  EXPECT_EQ(buf.line_text(0), " xy ");
}

// The cleared columns are 3 and 4, but column 2 holds the left half of 中 and has to go blank too,
// though it lies outside the area. No covered cell may be left without its wide character.
TEST(TermBuffer, ClearCutsWideCharactersAtTheAreaEdge) {
  Buffer buf(6, 1);
  buf.set_string(0, 0, "ab中cd", Style{});
  buf.clear(Rect{3, 0, 2, 1});  // right half of 中 and "c"
  EXPECT_EQ(buf.line_text(0), "ab   d");
  for (int x = 0; x < 6; ++x) EXPECT_FALSE(buf.at(x, 0).covered()) << x;
}

// é is two bytes in one column and 中 three bytes in columns 1 and 2. Writing a must leave no byte
// of é behind, and b over the left half of 中 must turn column 2 into an ordinary blank.
TEST(TermBuffer, OneByteTextReplacesLongerTextWhole) {
  Buffer buf(4, 1);
  buf.set_string(0, 0, "é中", Style{});
  buf.set_string(0, 0, "ab", Style{});  // over é, then the left half of 中
  EXPECT_EQ(buf.line_text(0), "ab  ");
  EXPECT_EQ(buf.at(0, 0).symbol, "a");
  EXPECT_FALSE(buf.at(2, 0).covered());
}

// The end row is exclusive: 1 to 2 copies row 1 alone, replacing "qrs", while rows 0 and 2 stay
// blank. Covered cells and looks have to come along with the text.
TEST(TermBuffer, CopyRowsCopiesThoseRowsOnly) {
  Buffer from(3, 3);
  from.set_string(0, 0, "abc", Style{});
  from.set_string(0, 1, "é中", Style{.fg = Color::Red});
  from.set_string(0, 2, "xyz", Style{});
  Buffer to(3, 3);
  to.set_string(0, 1, "qrs", Style{});
  to.copy_rows(from, 1, 2);
  EXPECT_EQ(to.lines(), (std::vector<std::string>{"   ", "é中", "   "}));
  EXPECT_TRUE(to.at(2, 1).covered());
  EXPECT_EQ(to.style_at(0, 1).fg, Color::Red);

  Buffer other(2, 3);
  other.copy_rows(from, 0, 3);
  EXPECT_EQ(other.lines(), (std::vector<std::string>{"  ", "  ", "  "})) << "another size: nothing copied";
}

// fill is set_string cell by cell, done faster: the same cells whatever
// the glyph, wide characters across the area's edges included.
TEST(TermBuffer, FillIsSetStringInEveryCell) {
  // Columns 1 to 3 of both rows. In the first row 中 lies across the left edge (columns 0 and 1)
  // and another across the right (3 and 4), so filling must blank halves outside the area.
  const Rect area{1, 0, 3, 2};
  const Style style{.fg = Color::Cyan};
  for (const std::string glyph : {"─", "x", "中", "e\u0301", "\u200B"}) {
    Buffer filled(6, 2);
    filled.set_string(0, 0, "中é中", Style{.bg = Color::Blue});
    filled.set_string(0, 1, "a中b中", Style{});
    // Copied before the fill, so both ways start from the same cells.
    Buffer expected = filled;
    filled.fill(area, glyph, style);
    for (int y = area.top(); y < area.bottom(); ++y) {
      // A width of 1 leaves no room for 中, and U+200B takes no column, so fill must also match
      // what set_string does when a glyph cannot be placed.
      for (int x = area.left(); x < area.right(); ++x) expected.set_string(x, y, glyph, style, 1);
    }
    EXPECT_EQ(filled.lines(), expected.lines()) << glyph;
    // Equal text could still hide a different look, so the buffers themselves are compared as
    // well.
    EXPECT_TRUE(filled == expected) << glyph;
  }
}

TEST(TermBuffer, StylesPatchWhatTheyName) {
  Buffer buf(3, 1);
  buf.set_string(0, 0, "abc", Style{.fg = Color::White, .bg = Color::Blue, .bold = true});
  // Only the foreground is named, so the blue background and bold remain.
  buf.set_style(Rect{1, 0, 1, 1}, Style{.fg = Color::Green});
  // Naming bold as false turns it off, whereas leaving it out would keep it; the colours already
  // in the cell stay.
  buf.set_string(2, 0, "z", Style{.bold = false});
  EXPECT_EQ(buf.style_at(0, 0), (Style{Color::White, Color::Blue, true}));
  EXPECT_EQ(buf.style_at(1, 0), (Style{Color::Green, Color::Blue, true}));
  EXPECT_EQ(buf.style_at(2, 0), (Style{Color::White, Color::Blue, false}));
}

// The first area starts left of and above the buffer and ends far beyond it, yet colours the cells
// inside. The clear then reaches only (1, 1), which loses its red, while (0, 0) keeps it.
TEST(TermBuffer, SetStyleAndClearStayInsideTheBuffer) {
  Buffer buf(2, 2);
  buf.set_style(Rect{-5, -5, 50, 50}, Style{.fg = Color::Red});
  buf.clear(Rect{1, 1, 10, 10});
  EXPECT_EQ(buf.style_at(0, 0).fg, Color::Red);
  EXPECT_EQ(buf.style_at(1, 1).fg, Color::Reset);
  EXPECT_EQ(buf.lines(), (std::vector<std::string>{"  ", "  "}));
}

TEST(TermUnicode, Widths) {
  EXPECT_EQ(text_width("abc"), 3);
  EXPECT_EQ(text_width("中文"), 4);
  EXPECT_EQ(text_width("한"), 2);
  EXPECT_EQ(text_width("—…●½×▌│"), 7);  // the screen's symbols are one column each
  EXPECT_EQ(text_width("e\u0301"), 1);
  EXPECT_EQ(text_width("Ａ"), 2);  // full-width A
  // Control characters take no column, C1 included; the edges of ASCII do.
  // The soft hyphen is a format character: never drawn, so no column.
  for (const auto& [c, width] : std::vector<std::pair<char32_t, int>>{
           {0x00, 0}, {0x1F, 0}, {0x20, 1}, {0x7E, 1}, {0x7F, 0}, {0x9F, 0}, {0xA0, 1}, {0xAD, 0}}) {
    // The cast prints the code point as a hex number, as a char32_t does not stream as one.
    EXPECT_EQ(char_width(c), width) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace term
