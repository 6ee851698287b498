/*
 * Converts between UTF-8 bytes and code points and builds uppercasing on top. to_upper_unicode
 * walks the text with decode_utf8_at, asks multi_character_upper for a replacement string, and
 * otherwise maps the single code point and writes it back with append_utf8. The mapping outside
 * ASCII depends on a locale that is loaded once and shared by all calls. well_formed_utf8_length
 * is a separate, stricter test that the other functions here do not use.
 */
#include "vornix/core/unicode.hpp"

#include <exception>
#include <locale>

namespace vornix::core {

namespace {

// The lookup runs once, on first use, and its outcome is kept: if the system lacks this locale,
// every later call returns null without trying again.
const std::locale* utf8_locale() {
  static const std::optional<std::locale> locale = []() -> std::optional<std::locale> {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }();
  return locale ? &*locale : nullptr;
}

char32_t upper(char32_t c) {
  // ASCII is handled without the locale, so it works even where the locale is missing; other
  // characters then stay as they are.
  if (c < 0x80) return (c >= U'a' && c <= U'z') ? c - 32 : c;
  const std::locale* locale = utf8_locale();
  if (locale == nullptr) return c;
  return static_cast<char32_t>(std::use_facet<std::ctype<wchar_t>>(*locale).toupper(static_cast<wchar_t>(c)));
}

}  // namespace

void append_utf8(std::string& text, char32_t ch) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so nothing is appended and the caller
  // is not told.
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return;
  if (ch < 0x80) {
    text.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    // U+20AC, for example, is split into 4, 6 and 6 bits and becomes E2 82 AC.
    text.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    text.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    text.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

// The position must lie inside the text, as the first byte is read unchecked. Only the lead
// pattern, the length and the continuation bits are tested.
std::optional<DecodedChar> decode_utf8_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t ch = 0;
  if (lead < 0x80) return DecodedChar{lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    ch = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    ch = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    ch = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xC0 | 0x29, which is
    // U+00E9.
    ch = (ch << 6) | (next & 0x3F);
  }
  return DecodedChar{ch, length};
}

// Returns 0 for a malformed or cut-off sequence. The position must lie inside the text.
std::size_t well_formed_utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The second byte's allowed range excludes overlong forms, surrogates and
  // code points above U+10FFFF (the well-formed table of Unicode 3.9).
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  // Only the second byte has a narrowed range: E0 80 80 fails here because 80 is below A0. Later
  // bytes need just the continuation pattern.
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string to_upper_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = decode_utf8_at(text, at);
    if (!decoded) {
      // A byte that does not decode is copied unchanged, and moving on by one lets the loop pick
      // up again at the next valid character.
      out.push_back(text[at]);
      ++at;
      continue;
    }
    if (const auto expanded = multi_character_upper(decoded->ch)) {
      out += *expanded;
    } else {
      append_utf8(out, upper(decoded->ch));
    }
    // Advances by the length read from the input, since the uppercase form may take a different
    // number of bytes.
    at += decoded->length;
  }
  return out;
}

}  // namespace vornix::core
