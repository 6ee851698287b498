#pragma once
// Small text rules shared by the forms: UTF-8 appending and removal of the
// last character, Unicode white-space trimming, upper-casing of symbols.

#include <optional>
#include <string>
#include <string_view>

namespace vornix::tui {

// Appends the character encoded as UTF-8 (invalid code points are dropped).
void append_utf8(std::string& text, char32_t ch);
// Removes the last UTF-8 character; an empty text stays empty.
void pop_utf8(std::string& text);
// The text without Unicode white space (White_Space property) at both ends.
std::string trim_unicode(std::string_view text);
// The text in full Unicode upper case: characters whose upper case is
// several characters expand ("ß" → "SS"), the others go through the C.UTF-8
// locale's case table (ASCII only when that locale is missing). Invalid
// UTF-8 bytes are kept as they are.
std::string to_upper_unicode(std::string_view text);
// The upper case of a character that becomes several characters; nullopt
// for every other character.
std::optional<std::string_view> multi_character_upper(char32_t ch);

}  // namespace vornix::tui
