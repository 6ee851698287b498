/*
 * Classifies code points by a binary search in a sorted range table, and converts between UTF-8
 * and code points. The width, hidden and assigned queries all go through kind_of, so they rest on
 * one answer per character. decode_utf8 takes the length from the lead byte and then checks the
 * other bytes and the value itself, while append_utf8 checks nothing.
 */
#include <unicode/characters.hpp>

#include <algorithm>

#include "tables.hpp"

namespace unicode {

namespace {

using detail::Kind;

Kind kind_of(char32_t c) {
  // Most text is printable ASCII, which the table does not hold.
  if (c >= 0x20 && c < 0x7F) return Kind::Narrow;
  if (c > 0x10FFFF) return Kind::Unassigned;
  const auto& table = detail::kTable;
  // upper_bound finds the first range that starts after c, so only the range before it can hold c.
  // This needs the table sorted and disjoint. A c ahead of the first range or in a gap is Narrow.
  const auto after = std::upper_bound(table.begin(), table.end(), c,
                                      [](char32_t v, const detail::Range& r) { return v < r.first; });
  if (after == table.begin() || c > std::prev(after)->last) return Kind::Narrow;
  return std::prev(after)->kind;
}

}  // namespace

int terminal_width(char32_t c) {
  switch (kind_of(c)) {
    case Kind::Narrow:
    case Kind::Unassigned: return 1;
    case Kind::Wide:
    case Kind::UnassignedWide: return 2;
    case Kind::Mark:
    case Kind::Hidden: return 0;
  }
  return 1;
}

bool is_hidden(char32_t c) { return kind_of(c) == Kind::Hidden; }

bool is_assigned(char32_t c) {
  const Kind kind = kind_of(c);
  return kind != Kind::Unassigned && kind != Kind::UnassignedWide;
}

std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could begin only overlong forms, and F5 upwards only values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Utf8Step decode_utf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const auto lead = static_cast<unsigned char>(utf8[0]);
  const std::size_t length = utf8_sequence_length(lead);
  if (length == 0 || length > utf8.size()) return {0xFFFD, 1};
  if (length == 1) return {lead, 1};
  // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so E2 9A A1 grows from 0x2 to
  // 0x9A to 0x26A1.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMinimum[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {0xFFFD, 1};
  return {c, length};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace unicode
