// A broker's text that once scrambled the screen: 70 lightning signs (two
// columns each on a terminal) or 70 bidi and zero-width format characters
// (none) as the status message and as an order's symbol. Every row of the
// frame draws exactly as wide as the screen, nothing a terminal acts on
// reaches a cell, and the cells after the text stay where they belong.

#include <term/unicode.hpp>
#include <unicode/characters.hpp>

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;

std::string times(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

struct HostileCase {
  const char* name;
  std::string text;
  int drawn_width;        // columns a terminal draws the text in, counted by hand
  int symbol_repeats = 1;  // times the text stands before an order's symbol
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileText : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileText, EveryRowDrawsAsWideAsTheScreen) {
  const auto& c = GetParam();
  constexpr int kWidth = 100;
  App app;
  connect(app);
  app.status = c.text + "end";
  app.session_orders = order_map(
      {{.id = "5001", .instrument = times(c.text, c.symbol_repeats) + "AAPL", .time = "2025-01-02T15:00:00Z"}});
  term::Buffer buf(kWidth, 24);
  buf.set_string(0, 20, times("old text ", 11), {});  // what the last frame left
  render(app, buf.area(), buf);

  for (int y = 0; y < buf.height(); ++y) {
    EXPECT_EQ(term::text_width(buf.line_text(y)), kWidth) << "row " << y << ": " << buf.line_text(y);
    for (int x = 0; x < kWidth; ++x) {
      for (std::string_view cell = buf.at(x, y).symbol; !cell.empty();) {
        const auto step = term::decode_utf8(cell);
        EXPECT_FALSE(unicode::is_hidden(step.code_point)) << "row " << y << " column " << x;
        cell.remove_prefix(step.length);
      }
    }
  }
  // The status line: " {message} " then the help; a message longer than
  // the line is cut with "…" in the last column it may take.
  const int status = buf.height() - 1;
  if (1 + c.drawn_width + 3 <= kWidth - 1) {
    EXPECT_EQ(cells_text(buf, 1 + c.drawn_width, status, 8), "end   ↑↓") << buf.line_text(status);
  } else {
    EXPECT_EQ(cells_text(buf, kWidth - 3, status, 2), "… ") << buf.line_text(status);  // 48 signs, 96 columns
  }
  // The orders table: the symbol's letters come after the text's columns,
  // and the Side, Type, Status and Time cells keep their headers' columns.
  int header = -1;
  for (int y = 0; y < buf.height() && header < 0; ++y) {
    if (row(buf, y).find("Side") != std::string::npos && row(buf, y).find("Status") != std::string::npos) header = y;
  }
  ASSERT_GE(header, 0);
  EXPECT_EQ(cells_text(buf, 1 + c.drawn_width * c.symbol_repeats, header + 1, 4), "AAPL") << row(buf, header + 1);
  for (const auto& [cell, title] : std::vector<std::pair<const char*, const char*>>{
           {"BUY", "Side"}, {"LIMIT", "Type"}, {"WORKING", "Status"}, {"15:00:00", "Time"}}) {
    EXPECT_EQ(column_of(buf, header + 1, cell), column_of(buf, header, title)) << cell << ": " << row(buf, header + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Broker, HostileText,
    ::testing::Values(
        // 140 columns: longer than the line, and kept out of the symbol.
        HostileCase{"lightning", times("\u26A1", 70), 140, 0},
        HostileCase{"four_lightning_signs", times("\u26A1", 4), 8},
        HostileCase{"right_to_left_override", times("\u202E", 70), 0},
        HostileCase{"isolates", times("\u2066\u2067\u2068\u2069", 18), 0},
        HostileCase{"byte_order_marks", times("\uFEFF", 70), 0},
        HostileCase{"zero_width_and_joiners", times("\u200B\u200C\u200D\u2060", 18), 0},
        HostileCase{"presentation_selectors", "\u2764" + times("\uFE0F", 69), 1},
        HostileCase{"controls", "\x1B[2J\x1B]0;x\x07\r\n", 7}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace vornix::tui
