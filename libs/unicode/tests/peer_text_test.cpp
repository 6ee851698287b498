// Cleaning a peer's text: what is removed, what becomes a space or U+FFFD,
// and what stays as it was.

#include <unicode/peer_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unicode {
namespace {

// Builds long runs of one character or sequence; an n of zero or less gives an empty string.
std::string times(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// Compares whole strings, so a character wrongly kept, dropped or replaced fails its case.
TEST(CleanPeerText, RemovesWhatTerminalsActOnAndKeepsTheText) {
  struct Case {
    const char* name;
    std::string text;
    std::string clean;
  };
  // Each break becomes its own space, so CR LF leaves two between "two" and "three". An escape
  // sequence loses just its ESC byte, and "[31m" stays as plain text. In E2 82 |, the bar is no
  // continuation byte, so E2 and then 82 each give U+FFFD. The NUL case passes the length 5, since
  // a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"plain ASCII stays", "HTTP 500 from https://demo/api: {\"error\":\"x\"}",
       "HTTP 500 from https://demo/api: {\"error\":\"x\"}"},
      {"wide characters stay", times("\u26A1", 70), times("\u26A1", 70)},
      {"letters, marks and CJK stay", "Caf\u00E9 e\u0301 \u65E5\u672C \U0001F600",
       "Caf\u00E9 e\u0301 \u65E5\u672C \U0001F600"},
      {"bidi override and isolates go", "a\u202E" + times("\u2066\u2067\u2068\u2069", 17) + "b", "ab"},
      {"zero-width and BOM go", "\uFEFFa\u200Bb\u200Cc\u200Dd\u2060e", "abcde"},
      {"marks and embeddings of every kind go", "\u200E\u200F\u202A\u202B\u202C\u202D\u061C\u00ADx", "x"},
      {"tag characters go", "flag\U000E0067\U000E0062\U000E007F", "flag"},
      {"presentation selectors go", "\u2764\uFE0F \u26A0\uFE0E", "\u2764 \u26A0"},
      {"escape sequences lose their escape", "red\x1B[31mtext\x1B]0;title\x07", "red[31mtext]0;title"},
      {"C1 controls go", "a\u0080\u009B\u009Fb", "ab"},
      {"line breaks and tabs become spaces", "one\ntwo\r\nthree\tfour\vfive\fsix\u0085seven\u2028eight\u2029nine",
       "one two  three four five six seven eight nine"},
      {"NUL and other C0 controls go", std::string("a\0b\x01\x7F", 5) + "c", "abc"},
      {"invalid UTF-8 becomes U+FFFD byte by byte", "a\xFF\xC3 \xE2\x82|\xED\xA0\x80|\xF4\x90\x80\x80",
       "a\uFFFD\uFFFD \uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"unassigned code points become U+FFFD", "\u0378x\U0001FAF9\uFDD0", "\uFFFDx\uFFFD\uFFFD"},
      {"private use stays", "\uE000", "\uE000"},
      {"empty stays empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clean = clean_peer_text(c.text);
    EXPECT_EQ(clean, c.clean);
    // The output holds spaces, U+FFFD and assigned visible characters, and a second pass keeps all
    // of these.
    EXPECT_EQ(clean_peer_text(clean), clean) << "cleaning twice changes nothing";
  }
}

}  // namespace
}  // namespace unicode
