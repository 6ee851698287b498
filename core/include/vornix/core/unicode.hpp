#pragma once
// UTF-8 text rules shared by the terminal's forms and the connectors:
// encoding and decoding one character, and full Unicode upper-casing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vornix::core {

// Appends the character encoded as UTF-8 (invalid code points are dropped).
void append_utf8(std::string& text, char32_t ch);

struct DecodedChar {
  char32_t ch;
  std::size_t length;  // in bytes
};
// The character that starts at byte `at`; nullopt for a byte that does not
// start a valid sequence.
std::optional<DecodedChar> decode_utf8_at(std::string_view text, std::size_t at);

// The length in bytes (1 to 4) of the well-formed UTF-8 sequence that starts
// at byte `at`, or 0 when none does. Strict, unlike decode_utf8_at: no
// overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
std::size_t well_formed_utf8_length(std::string_view text, std::size_t at);

// The text in full Unicode upper case: characters whose upper case is
// several characters expand ("ß" → "SS"), the others go through the C.UTF-8
// locale's case table (ASCII only when that locale is missing). Invalid
// UTF-8 bytes are kept as they are.
std::string to_upper_unicode(std::string_view text);
// The upper case of a character that becomes several characters; nullopt
// for every other character.
std::optional<std::string_view> multi_character_upper(char32_t ch);

}  // namespace vornix::core
