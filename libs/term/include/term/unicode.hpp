#pragma once
// UTF-8 and display widths, independent of the process locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace term {

// Columns a code point takes on a terminal: 2 for East Asian wide and
// full-width characters (CJK, Hangul, full-width forms, most emoji), 0 for
// combining marks, zero-width joiners and variation selectors, 0 for control
// characters (which are never drawn), 1 for everything else.
int char_width(char32_t c);

// Columns a UTF-8 text takes (invalid bytes count as one replacement
// character).
int text_width(std::string_view utf8);

// One code point decoded from the front of `utf8`: the code point and the
// bytes it used. Invalid or truncated sequences give U+FFFD and use one byte;
// an empty input gives {0, 0}.
struct Utf8Step {
  char32_t code_point = 0;
  std::size_t length = 0;
};
Utf8Step decode_utf8(std::string_view utf8);

// The length of a valid UTF-8 sequence that starts with `lead` (1-4), or 0
// when `lead` cannot start one.
std::size_t utf8_sequence_length(unsigned char lead);

void append_utf8(std::string& out, char32_t c);

}  // namespace term
