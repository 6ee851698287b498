// Upper-case forms of more than one character: the unconditional
// multi-character mappings of Unicode's SpecialCasing (Unicode 14), such as
// "ß" → "SS" and "ﬁ" → "FI". Characters with a one-to-one mapping are not
// listed; the C.UTF-8 case table covers those.

#include "vornix/core/unicode.hpp"

#include <algorithm>
#include <iterator>

namespace vornix::core {

namespace {

// One table row: a character and the text that replaces it in upper case. The rows must stay in
// ascending order of ch, because the lookup below is a binary search and could miss entries placed
// out of order.
struct Expansion {
  char32_t ch;
  // UTF-8 text ending in a zero byte. It is a string literal, so it lives as long as the program
  // and can be handed out without a copy.
  const char8_t* upper;
};

// Sorted by character.
constexpr Expansion kExpansions[] = {
    {0x00DF, u8"SS"},
    {0x0149, u8"\u02BCN"},
    {0x01F0, u8"J\u030C"},
    {0x0390, u8"\u0399\u0308\u0301"},
    {0x03B0, u8"\u03A5\u0308\u0301"},
    {0x0587, u8"\u0535\u0552"},
    {0x1E96, u8"H\u0331"},
    {0x1E97, u8"T\u0308"},
    {0x1E98, u8"W\u030A"},
    {0x1E99, u8"Y\u030A"},
    {0x1E9A, u8"A\u02BE"},
    {0x1F50, u8"\u03A5\u0313"},
    {0x1F52, u8"\u03A5\u0313\u0300"},
    {0x1F54, u8"\u03A5\u0313\u0301"},
    {0x1F56, u8"\u03A5\u0313\u0342"},
    {0x1F80, u8"\u1F08\u0399"},
    {0x1F81, u8"\u1F09\u0399"},
    {0x1F82, u8"\u1F0A\u0399"},
    {0x1F83, u8"\u1F0B\u0399"},
    {0x1F84, u8"\u1F0C\u0399"},
    {0x1F85, u8"\u1F0D\u0399"},
    {0x1F86, u8"\u1F0E\u0399"},
    {0x1F87, u8"\u1F0F\u0399"},
    {0x1F88, u8"\u1F08\u0399"},
    {0x1F89, u8"\u1F09\u0399"},
    {0x1F8A, u8"\u1F0A\u0399"},
    {0x1F8B, u8"\u1F0B\u0399"},
    {0x1F8C, u8"\u1F0C\u0399"},
    {0x1F8D, u8"\u1F0D\u0399"},
    {0x1F8E, u8"\u1F0E\u0399"},
    {0x1F8F, u8"\u1F0F\u0399"},
    {0x1F90, u8"\u1F28\u0399"},
    {0x1F91, u8"\u1F29\u0399"},
    {0x1F92, u8"\u1F2A\u0399"},
    {0x1F93, u8"\u1F2B\u0399"},
    {0x1F94, u8"\u1F2C\u0399"},
    {0x1F95, u8"\u1F2D\u0399"},
    {0x1F96, u8"\u1F2E\u0399"},
    {0x1F97, u8"\u1F2F\u0399"},
    {0x1F98, u8"\u1F28\u0399"},
    {0x1F99, u8"\u1F29\u0399"},
    {0x1F9A, u8"\u1F2A\u0399"},
    {0x1F9B, u8"\u1F2B\u0399"},
    {0x1F9C, u8"\u1F2C\u0399"},
    {0x1F9D, u8"\u1F2D\u0399"},
    {0x1F9E, u8"\u1F2E\u0399"},
    {0x1F9F, u8"\u1F2F\u0399"},
    {0x1FA0, u8"\u1F68\u0399"},
    {0x1FA1, u8"\u1F69\u0399"},
    {0x1FA2, u8"\u1F6A\u0399"},
    {0x1FA3, u8"\u1F6B\u0399"},
    {0x1FA4, u8"\u1F6C\u0399"},
    {0x1FA5, u8"\u1F6D\u0399"},
    {0x1FA6, u8"\u1F6E\u0399"},
    {0x1FA7, u8"\u1F6F\u0399"},
    {0x1FA8, u8"\u1F68\u0399"},
    {0x1FA9, u8"\u1F69\u0399"},
    {0x1FAA, u8"\u1F6A\u0399"},
    {0x1FAB, u8"\u1F6B\u0399"},
    {0x1FAC, u8"\u1F6C\u0399"},
    {0x1FAD, u8"\u1F6D\u0399"},
    {0x1FAE, u8"\u1F6E\u0399"},
    {0x1FAF, u8"\u1F6F\u0399"},
    {0x1FB2, u8"\u1FBA\u0399"},
    {0x1FB3, u8"\u0391\u0399"},
    {0x1FB4, u8"\u0386\u0399"},
    {0x1FB6, u8"\u0391\u0342"},
    {0x1FB7, u8"\u0391\u0342\u0399"},
    {0x1FBC, u8"\u0391\u0399"},
    {0x1FC2, u8"\u1FCA\u0399"},
    {0x1FC3, u8"\u0397\u0399"},
    {0x1FC4, u8"\u0389\u0399"},
    {0x1FC6, u8"\u0397\u0342"},
    {0x1FC7, u8"\u0397\u0342\u0399"},
    {0x1FCC, u8"\u0397\u0399"},
    {0x1FD2, u8"\u0399\u0308\u0300"},
    {0x1FD3, u8"\u0399\u0308\u0301"},
    {0x1FD6, u8"\u0399\u0342"},
    {0x1FD7, u8"\u0399\u0308\u0342"},
    {0x1FE2, u8"\u03A5\u0308\u0300"},
    {0x1FE3, u8"\u03A5\u0308\u0301"},
    {0x1FE4, u8"\u03A1\u0313"},
    {0x1FE6, u8"\u03A5\u0342"},
    {0x1FE7, u8"\u03A5\u0308\u0342"},
    {0x1FF2, u8"\u1FFA\u0399"},
    {0x1FF3, u8"\u03A9\u0399"},
    {0x1FF4, u8"\u038F\u0399"},
    {0x1FF6, u8"\u03A9\u0342"},
    {0x1FF7, u8"\u03A9\u0342\u0399"},
    {0x1FFC, u8"\u03A9\u0399"},
    {0xFB00, u8"FF"},
    {0xFB01, u8"FI"},
    {0xFB02, u8"FL"},
    {0xFB03, u8"FFI"},
    {0xFB04, u8"FFL"},
    {0xFB05, u8"ST"},
    {0xFB06, u8"ST"},
    {0xFB13, u8"\u0544\u0546"},
    {0xFB14, u8"\u0544\u0535"},
    {0xFB15, u8"\u0544\u053B"},
    {0xFB16, u8"\u054E\u0546"},
    {0xFB17, u8"\u0544\u053D"},
};

}  // namespace

// Returns nullopt when the character has no row, which does not mean that it has no upper case:
// "a" is absent too, since its mapping is one-to-one. Characters that are already capitals can
// have a row as well: 0x1F88 gives the same text as 0x1F80.
std::optional<std::string_view> multi_character_upper(char32_t ch) {
  // Finds the first row whose character is not below ch. For 0x00DF that is the first row itself;
  // for 0x0061 it is the same row, although the character differs.
  const auto found = std::lower_bound(std::begin(kExpansions), std::end(kExpansions), ch,
                                      [](const Expansion& e, char32_t c) { return e.ch < c; });
  // The search yields a neighbour when there is no exact match, so the character has to be
  // compared. The end test comes first because a ch above 0xFB17 leaves no row to read.
  if (found == std::end(kExpansions) || found->ch != ch) return std::nullopt;
  // The view's length comes from the terminating zero and counts bytes, not characters: 0x00DF
  // gives 2 bytes, and 0x0390 gives 6, three characters of two bytes each. Reading char8_t data
  // through a char pointer is allowed by the aliasing rules.
  return std::string_view(reinterpret_cast<const char*>(found->upper));
}

}  // namespace vornix::core
