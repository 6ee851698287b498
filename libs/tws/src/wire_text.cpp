// Text helpers of the TWS wire format: fields split off a payload, the
// \uXXXX escapes some messages carry, and UTF-8 made safe to show.

#include <tws/wire.hpp>

namespace tws {

namespace {

// Picks the shortest of the four UTF-8 lengths for the code point. U+82F9 takes three bytes:
// 0xE0|8, 0x80|0x0B and 0x80|0x39, so E8 8B B9. Surrogates aren't checked here;
// decode_unicode_escapes replaces them before the call.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads exactly four hex digits of either case, each shifting the value by 4 bits. Text that ends
// too early or holds another character gives no value, which tells it from a valid 0000.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------- helpers

std::vector<std::string> split_fields(std::string_view payload) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < payload.size()) {
    const auto nul = payload.find('\0', start);
    if (nul == std::string_view::npos) {
      fields.emplace_back(payload.substr(start));  // an unterminated last field, kept as it is
      break;
    }
    fields.emplace_back(payload.substr(start, nul - start));
    start = nul + 1;
  }
  return fields;
}

std::string decode_unicode_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A backslash without "u" and four hex digits behind it isn't an escape and falls through to
    // be copied as it is.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
      if (auto unit = hex4(text, i + 2)) {
        char32_t cp = *unit;
        // Characters taken from the input: 6 for one escape, 12 for a surrogate pair.
        std::size_t used = 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate: joined with the low surrogate that should follow.
          if (i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
            if (auto low = hex4(text, i + 8); low && *low >= 0xDC00 && *low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
              used = 12;
            } else {
              // A high half alone becomes U+FFFD and uses 6 characters, so the escape after it is
              // still decoded for itself.
              cp = 0xFFFD;
            }
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        append_utf8(out, cp);
        i += used;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// Copies valid sequences unchanged and puts U+FFFD in place of each byte that doesn't start one.
// The result can be up to three times as long as the input.
std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // C0 and C1 could start only overlong forms, and F5 and above only values beyond U+10FFFF, so
    // they keep len 0 and fail like a stray continuation byte.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    }
    // The length test comes first, so a sequence cut off at the end of the text is refused without
    // reading past it.
    bool valid = len > 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (valid) {
      // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
      if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
          (cp >= 0xD800 && cp <= 0xDFFF))
        valid = false;
    }
    if (!valid) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte, not by len, so a valid character right after a broken lead byte
      // isn't swallowed. E0 80 80 gives three replacements.
      ++i;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace tws
