#pragma once
// Small text rules shared by the forms: UTF-8 appending and removal of the
// last character, Unicode white-space trimming, upper-casing of symbols.
// The UTF-8 and upper-casing rules live in the core model, where the
// connectors reach them too (IBKR's status words).

#include <string>
#include <string_view>

#include "vornix/core/unicode.hpp"

namespace vornix::tui {

using core::append_utf8;
using core::multi_character_upper;
using core::to_upper_unicode;

// Removes the last UTF-8 character; an empty text stays empty.
void pop_utf8(std::string& text);
// The text without Unicode white space (White_Space property) at both ends.
std::string trim_unicode(std::string_view text);

}  // namespace vornix::tui
