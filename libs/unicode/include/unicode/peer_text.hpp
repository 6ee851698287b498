#pragma once
// Text that a peer sent (a broker's answer, message or error), made safe to
// keep, log and draw. Each connector cleans a peer's text once, where it
// enters the program; from then on every width counted is the width a
// terminal draws.

#include <string>
#include <string_view>

namespace unicode {

// The text with
// - invalid UTF-8 (a stray byte, a cut or overlong sequence, a surrogate)
//   and unassigned code points replaced by U+FFFD,
// - tabs, line breaks (LF, CR, VT, FF, NEL) and the line and paragraph
//   separators replaced by one space each,
// - every other hidden character (characters.hpp: controls, format
//   characters such as the bidi controls and zero-width characters, the
//   presentation selectors) removed.
// Everything else stays as it was; clean text comes back unchanged.
std::string clean_peer_text(std::string_view text);

}  // namespace unicode
