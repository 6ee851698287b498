#include "keys/text.hpp"

#include <locale>
#include <optional>

namespace vornix::tui {

namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// One decoded character and its length in bytes; nullopt for a byte that
// does not start a valid sequence.
struct Decoded {
  char32_t ch;
  std::size_t length;
};

std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t ch = 0;
  if (lead < 0x80) return Decoded{lead, 1};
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
    ch = (ch << 6) | (next & 0x3F);
  }
  return Decoded{ch, length};
}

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
  if (c < 0x80) return (c >= U'a' && c <= U'z') ? c - 32 : c;
  const std::locale* locale = utf8_locale();
  if (locale == nullptr) return c;
  return static_cast<char32_t>(std::use_facet<std::ctype<wchar_t>>(*locale).toupper(static_cast<wchar_t>(c)));
}

}  // namespace

void append_utf8(std::string& text, char32_t ch) {
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return;
  if (ch < 0x80) {
    text.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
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

void pop_utf8(std::string& text) {
  if (text.empty()) return;
  std::size_t at = text.size() - 1;
  // Step back over continuation bytes to the character's first byte.
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.erase(at);
}

std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_at(text, begin);
    if (!decoded || !is_unicode_space(decoded->ch)) break;
    begin += decoded->length;
  }
  std::size_t end = begin;
  std::size_t kept_end = begin;
  while (end < text.size()) {
    const auto decoded = decode_at(text, end);
    const std::size_t length = decoded ? decoded->length : 1;
    end += length;
    if (!decoded || !is_unicode_space(decoded->ch)) kept_end = end;
  }
  return std::string(text.substr(begin, kept_end - begin));
}

std::string to_upper_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = decode_at(text, at);
    if (!decoded) {
      out.push_back(text[at]);
      ++at;
      continue;
    }
    if (const auto expanded = multi_character_upper(decoded->ch)) {
      out += *expanded;
    } else {
      append_utf8(out, upper(decoded->ch));
    }
    at += decoded->length;
  }
  return out;
}

}  // namespace vornix::tui
