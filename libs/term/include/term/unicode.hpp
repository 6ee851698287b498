#pragma once
// UTF-8 and display widths, independent of the process locale. The
// character facts come from libs/unicode (the Unicode Character Database).

#include <cstddef>
#include <string>
#include <string_view>

#include <unicode/characters.hpp>

namespace term {

// Columns a code point takes on a terminal: 2 for East Asian Wide and
// Fullwidth characters and emoji with default emoji presentation, 0 for
// combining marks and for the characters a terminal is never sent
// (controls, format characters such as bidi controls and zero-width
// characters, presentation selectors: see unicode::is_hidden), 1 for
// everything else.
int char_width(char32_t c);

// Columns a UTF-8 text takes (invalid bytes count as one replacement
// character).
int text_width(std::string_view utf8);

// One code point decoded from the front of `utf8` (see unicode::decode_utf8):
// invalid or truncated sequences give U+FFFD and use one byte; an empty
// input gives {0, 0}.
using unicode::Utf8Step;
using unicode::decode_utf8;

// The length of a valid UTF-8 sequence that starts with `lead` (1-4), or 0
// when `lead` cannot start one.
using unicode::utf8_sequence_length;

using unicode::append_utf8;

}  // namespace term
