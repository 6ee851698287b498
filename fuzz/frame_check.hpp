#pragma once
// What every drawn frame must be, whatever text went into it: each cell
// holds one well-formed character that takes the cell (a wide one and the
// covered cell after it), followed only by marks drawn on it, and nothing a
// terminal is never sent. So each row draws exactly as wide as the screen.
// A frame that breaks this aborts the fuzzing program.

#include <cstdlib>
#include <string_view>

#include <term/buffer.hpp>
#include <term/unicode.hpp>

namespace vornix::fuzz {

// The character at the front of `text`; aborts on invalid UTF-8.
inline char32_t next_character(std::string_view& text) {
  const auto step = term::decode_utf8(text);
  if (step.code_point == 0xFFFD && !text.starts_with("\xEF\xBF\xBD")) std::abort();
  text.remove_prefix(step.length);
  return step.code_point;
}

inline void check_frame(const term::Buffer& frame) {
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      std::string_view symbol = frame.at(x, y).symbol;
      if (symbol.empty()) {
        // Covered: the right half of the wide character on its left.
        if (x == 0 || term::text_width(frame.at(x - 1, y).symbol) != 2) std::abort();
        continue;
      }
      const int width = term::char_width(next_character(symbol));
      if (width == 0) std::abort();
      if (width == 2 && (x + 1 == frame.width() || !frame.at(x + 1, y).symbol.empty())) std::abort();
      while (!symbol.empty()) {
        const char32_t mark = next_character(symbol);
        if (term::char_width(mark) != 0 || unicode::is_hidden(mark)) std::abort();
      }
    }
  }
}

}  // namespace vornix::fuzz
