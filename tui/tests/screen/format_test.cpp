// Number formats of the screen.

#include <cmath>
#include <limits>

#include "screen/format.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using term::Color;

// Checks the number formatter case by case, with fmt() expected to give the same text as
// fmt_colored(), and then the helpers that count, pad and slice text by character instead of by
// byte.
struct FmtCase {
  std::optional<double> value;
  ColoredText expected;
};
void PrintTo(const FmtCase& c, std::ostream* os) { *os << c.expected.text; }

class FmtColored : public ::testing::TestWithParam<FmtCase> {};
TEST_P(FmtColored, TextAndColour) {
  EXPECT_EQ(fmt_colored(GetParam().value), GetParam().expected);
  EXPECT_EQ(fmt(GetParam().value), GetParam().expected.text);
}
// The colour follows the value before rounding: -0.004 prints as "-0.00" and is still red, while
// 0.0 is green.
INSTANTIATE_TEST_SUITE_P(
    Cases, FmtColored,
    ::testing::Values(FmtCase{std::nullopt, {"--", Color::DarkGray}}, FmtCase{0.0, {"0.00", Color::Green}},
                      FmtCase{1234.567, {"1234.57", Color::Green}}, FmtCase{-0.004, {"-0.00", Color::Red}},
                      FmtCase{-12.5, {"-12.50", Color::Red}}, FmtCase{std::nan(""), {"NaN", Color::Red}},
                      FmtCase{std::numeric_limits<double>::infinity(), {"inf", Color::Green}},
                      FmtCase{-std::numeric_limits<double>::infinity(), {"-inf", Color::Red}}));

TEST(TextHelpers, CountAndSliceByCharacter) {
  EXPECT_EQ(char_count("sëcret"), 6u);
  EXPECT_EQ(pad_right("ë", 3), "ë  ");
  EXPECT_EQ(pad_right("longer", 3), "longer");
  // The range is half open: "2024-03-01T" fills characters 0 to 10, so 11 to 19 yields the eight
  // of the time.
  EXPECT_EQ(char_slice("2024-03-01T14:30:45.123Z", 11, 19), "14:30:45");
  EXPECT_EQ(char_slice("ääää-ää-ääTöö:öö:ööZ", 11, 19), "öö:öö:öö");
  // A start beyond the end gives an empty string.
  EXPECT_EQ(char_slice("short", 11, 19), "");
}

}  // namespace
}  // namespace vornix::tui
