/*
 * Edits UTF-8 text by whole characters. Trimming decodes forward from the front in two passes, one
 * to skip leading space and one to find where the last kept character ends.
 */
#include "keys/text.hpp"

namespace vornix::tui {

namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

void pop_utf8(std::string& text) {
  // Without this, size() - 1 would wrap around on an empty text.
  if (text.empty()) return;
  std::size_t at = text.size() - 1;
  // Step back over continuation bytes to the character's first byte.
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.erase(at);
}

std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = core::decode_utf8_at(text, begin);
    // Bytes that do not decode count as text, so they end the leading space.
    if (!decoded || !is_unicode_space(decoded->ch)) break;
    begin += decoded->length;
  }
  std::size_t end = begin;
  std::size_t kept_end = begin;
  while (end < text.size()) {
    const auto decoded = core::decode_utf8_at(text, end);
    // An undecodable byte advances by one, which keeps the loop moving.
    const std::size_t length = decoded ? decoded->length : 1;
    end += length;
    // Inner spaces are kept because a later non-space moves kept_end past them.
    if (!decoded || !is_unicode_space(decoded->ch)) kept_end = end;
  }
  return std::string(text.substr(begin, kept_end - begin));
}

}  // namespace vornix::tui
