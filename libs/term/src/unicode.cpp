/*
 * Measures UTF-8 text in terminal columns, decoding one code point at a time and adding up the
 * widths.
 */
#include <term/unicode.hpp>

namespace term {

int char_width(char32_t c) { return unicode::terminal_width(c); }

int text_width(std::string_view utf8) {
  int width = 0;
  while (!utf8.empty()) {
    // Each step must take at least one byte, or the loop would never end.
    const auto step = decode_utf8(utf8);
    width += char_width(step.code_point);
    utf8.remove_prefix(step.length);
  }
  return width;
}

}  // namespace term
