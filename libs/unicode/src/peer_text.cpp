#include <unicode/characters.hpp>
#include <unicode/peer_text.hpp>

namespace unicode {

namespace {

// Breaks between words that the text loses as hidden characters: kept as a
// space, so that "Order rejected:\nmargin" does not read "rejected:margin".
bool is_break(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

bool is_clean_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string clean_peer_text(std::string_view text) {
  // Most of what peers send is printable ASCII.
  if (is_clean_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto step = decode_utf8(text);
    const char32_t c = step.code_point;
    if (is_break(c)) {
      out.push_back(' ');
    } else if (!is_assigned(c)) {
      append_utf8(out, 0xFFFD);
    } else if (!is_hidden(c)) {
      append_utf8(out, c);  // invalid bytes decode as U+FFFD
    }
    text.remove_prefix(step.length);
  }
  return out;
}

}  // namespace unicode
