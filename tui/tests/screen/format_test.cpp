// Number formats of the screen.

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <fmt/format.h>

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

// Prices take a short way through integers; it must read exactly as the
// general formatter reads: ties to even on the exact binary value, the sign
// of a negative value that rounds to zero, values near the way's limit.
TEST(Fixed, ReadsAsTheGeneralFormatter) {
  const std::vector<double> edges = {0.0,   -0.0,   0.125,  0.375,  2.675,         1.005,   -0.125, 195.465,
                                     0.5,   1.5,    2.5,    -0.004, 0.00005,       0.99995, 9.5e-5, 8.99999e14,
                                     9e14,  -9e14,  1e15,   1e300,  5e-324,        -1e-300, 12345.67895};
  std::mt19937_64 random(20270102);
  std::vector<double> values = edges;
  for (int i = 0; i < 20000; ++i) {
    // Cents, tenths of cents and ticks of 1/8 or 1/64, where ties lie; and
    // arbitrary magnitudes.
    values.push_back(static_cast<double>(random() % 100000000) / (i % 2 ? 8.0 : 64.0));
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 70)));
  }
  for (double value : values) {
    for (int decimals = 0; decimals <= 6; ++decimals) {
      EXPECT_EQ(fixed(value, decimals), ::fmt::format("{:.{}f}", value, decimals)) << value << " with " << decimals;
      EXPECT_EQ(fixed(-value, decimals), ::fmt::format("{:.{}f}", -value, decimals)) << -value << " with " << decimals;
    }
  }
}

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
