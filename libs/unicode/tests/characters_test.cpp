// The character table against what terminals draw: the characters a
// broker's text once scrambled the screen with, the classes they stand for,
// and every code point against the C library's own width table.

#include <unicode/characters.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

namespace unicode {
namespace {

struct CharacterCase {
  char32_t c;
  const char* what;
  int width;
  bool hidden;
  bool assigned = true;
};

TEST(TerminalWidth, AsTerminalsDrawEachKindOfCharacter) {
  const std::vector<CharacterCase> cases = {
      // What a broker's error body held.
      {0x26A1, "high voltage sign, emoji presentation", 2, false},
      {0x202E, "right-to-left override", 0, true},
      {0x2066, "left-to-right isolate", 0, true},
      {0x2067, "right-to-left isolate", 0, true},
      {0x2068, "first strong isolate", 0, true},
      {0x2069, "pop directional isolate", 0, true},
      {0xFEFF, "byte order mark (zero-width no-break space)", 0, true},
      // The other bidi and zero-width format characters.
      {0x061C, "Arabic letter mark", 0, true},
      {0x200B, "zero-width space", 0, true},
      {0x200D, "zero-width joiner", 0, true},
      {0x200E, "left-to-right mark", 0, true},
      {0x202A, "left-to-right embedding", 0, true},
      {0x2060, "word joiner", 0, true},
      {0x00AD, "soft hyphen", 0, true},
      {0xE0001, "language tag", 0, true},
      // Controls, separators, presentation selectors.
      {0x0009, "tab", 0, true},
      {0x001B, "escape", 0, true},
      {0x007F, "delete", 0, true},
      {0x0085, "next line (C1)", 0, true},
      {0x2028, "line separator", 0, true},
      {0x2029, "paragraph separator", 0, true},
      {0xFE0E, "text presentation selector", 0, true},
      {0xFE0F, "emoji presentation selector", 0, true},
      // Two columns: East Asian Wide, Fullwidth, emoji presentation.
      {0x4E2D, "CJK ideograph", 2, false},
      {0xAC00, "Hangul syllable", 2, false},
      {0x3042, "hiragana", 2, false},
      {0xFF21, "fullwidth A", 2, false},
      {0x3000, "ideographic space", 2, false},
      {0x231A, "watch", 2, false},
      {0x1F600, "grinning face", 2, false},
      {0x1F3FD, "skin tone modifier", 2, false},
      {0x1F1FA, "regional indicator U", 2, false},
      {0x20000, "CJK extension B", 2, false},
      // Marks drawn on the character before them.
      {0x0301, "combining acute accent", 0, false},
      {0x20DD, "combining enclosing circle", 0, false},
      {0x1160, "Hangul medial vowel filler", 0, false},
      {0xD7B0, "Hangul jungseong O-YEO", 0, false},
      {0xE0100, "variation selector 17", 0, false},
      // One column.
      {U'a', "ASCII letter", 1, false},
      {0x00A0, "no-break space", 1, false},
      {0x00E9, "e with acute", 1, false},
      {0x2014, "em dash", 1, false},
      {0x2764, "heavy black heart (text presentation by default)", 1, false},
      {0x26A0, "warning sign (text presentation by default)", 1, false},
      {0x25CF, "black circle", 1, false},
      {0x2502, "box drawing", 1, false},
      {0x0E33, "Thai sara am (a spacing vowel)", 1, false},
      {0xE000, "private use", 1, false},
      // No character yet.
      {0x0378, "unassigned in Greek", 1, false, false},
      {0x1FAF9, "unassigned among the emoji", 1, false, false},
      {0xFDD0, "noncharacter", 1, false, false},
      {0x2A6E0, "unassigned in CJK extension B's plane", 2, false, false},
      {0x110000, "past the last code point", 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    EXPECT_EQ(terminal_width(c.c), c.width);
    EXPECT_EQ(is_hidden(c.c), c.hidden);
    EXPECT_EQ(is_assigned(c.c), c.assigned);
  }
}

// A second source for the widths: the C library's table (glibc, Unicode 14
// on Debian 12). They must agree wherever both know the character and
// neither makes a choice of its own: glibc gives hidden characters a width
// since it does not drop them, knows nothing of Unicode 15's characters,
// draws the regional indicators (emoji presentation) one column wide, and
// two of its choices for characters of ambiguous or neutral width differ.
TEST(TerminalWidth, AgreesWithTheCLibrary) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const auto glibc_choice = [](char32_t c) {
    return (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x3248 && c <= 0x324F) || (c >= 0x4DC0 && c <= 0x4DFF);
  };
  int compared = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const int theirs = wcwidth(static_cast<wchar_t>(c));
    if (theirs < 0 || is_hidden(c) || !is_assigned(c) || glibc_choice(c)) continue;
    ++compared;
    ASSERT_EQ(terminal_width(c), theirs) << std::hex << "U+" << static_cast<unsigned>(c);
  }
  EXPECT_GT(compared, 280000);
  std::setlocale(LC_CTYPE, "C");
}

TEST(Utf8, DecodesWhatIsValidAndReplacesTheRestByteByByte) {
  struct Case {
    std::string bytes;
    char32_t code_point;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"a", U'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x9A\xA1", 0x26A1, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xFF", 0xFFFD, 1},
      {"\xC3", 0xFFFD, 1},              // cut short
      {"\xC0\xAF", 0xFFFD, 1},          // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // past U+10FFFF
      {"\xE2\x28\xA1", 0xFFFD, 1},      // a continuation byte missing
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    const auto step = decode_utf8(c.bytes);
    EXPECT_EQ(step.code_point, c.code_point) << c.bytes;
    EXPECT_EQ(step.length, c.length) << c.bytes;
    if (c.code_point != 0xFFFD && c.length > 0) {
      std::string encoded;
      append_utf8(encoded, c.code_point);
      EXPECT_EQ(encoded, c.bytes);
    }
  }
}

}  // namespace
}  // namespace unicode
