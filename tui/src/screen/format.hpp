#pragma once
// Number and text formats of the screen.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <term/style.hpp>

namespace vornix::tui {

// `value` with `decimals` fixed decimals ("12.30", "-0.50"); a value that is
// not a number reads "NaN", infinities "inf" and "-inf".
std::string fixed(double value, int decimals);

// Two decimals, or "--" when absent.
std::string fmt(std::optional<double> value);

struct ColoredText {
  std::string text;
  term::Color color;
  bool operator==(const ColoredText&) const = default;
};

// The text of fmt, green for zero or more, red for a negative number or one
// that is not a number; "--" in dark gray when absent.
ColoredText fmt_colored(std::optional<double> value);

// A P&L: "+12.00" for zero or more, "-3.40" below.
std::string signed_money(double value);

// Green for zero or more, red otherwise (negative, or not a number).
term::Color sign_color(double value);

// `text` padded on the right with spaces to `width` characters (code
// points); longer text is kept whole.
std::string pad_right(std::string_view text, std::size_t width);

// Number of characters (code points) of UTF-8 text.
std::size_t char_count(std::string_view text);

// The characters [first, last) of UTF-8 text, counted in code points.
std::string_view char_slice(std::string_view text, std::size_t first, std::size_t last);

// One option of a toggle in words, so that the choice reads without colour:
// chosen "[BUY]", not chosen " buy " (lower case, as wide).
std::string choice_text(std::string_view word, bool chosen);

}  // namespace vornix::tui
