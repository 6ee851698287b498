#pragma once
// Characters as a terminal treats them (Unicode 15.0), and UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace unicode {

// Columns a terminal draws the character in: 2 for East Asian Wide and
// Fullwidth characters and for emoji with default emoji presentation; 0 for
// marks drawn on the character before them (nonspacing and enclosing marks,
// Hangul medial vowels and final consonants) and for hidden characters
// (below); 1 for everything else, unassigned code points included (2 where
// an unassigned code point defaults to East Asian Wide).
int terminal_width(char32_t c);

// Characters never sent to a terminal, since terminals act on them or
// disagree on their width: controls (C0, DEL, C1), format characters
// (category Cf: the bidi controls U+202A..U+202E and U+2066..U+2069, the
// zero-width space, joiners and non-joiner, the byte order mark U+FEFF, the
// soft hyphen, ...), the line and paragraph separators U+2028 and U+2029,
// and the presentation selectors U+FE0E and U+FE0F.
bool is_hidden(char32_t c);

// Whether Unicode 15.0 assigns a character (or a private use) to the code
// point. Surrogates and noncharacters are not assigned.
bool is_assigned(char32_t c);

// One code point decoded from the front of `utf8`: the code point and the
// bytes it used. Invalid or truncated sequences, overlong forms, surrogates
// and values past U+10FFFF give U+FFFD and use one byte; an empty input
// gives {0, 0}.
struct Utf8Step {
  char32_t code_point = 0;
  std::size_t length = 0;
};
Utf8Step decode_utf8(std::string_view utf8);

// The length of a UTF-8 sequence that starts with `lead` (1-4), or 0 when
// `lead` cannot start one.
std::size_t utf8_sequence_length(unsigned char lead);

// Appends the code point as UTF-8 (the caller gives a valid code point).
void append_utf8(std::string& out, char32_t c);

}  // namespace unicode
