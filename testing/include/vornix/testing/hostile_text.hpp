#pragma once
// A broker's text that once scrambled the screen, for the tests that show a
// peer's text arrives cleaned: 70 lightning signs (two columns each on a
// terminal), 70 bidi and zero-width format characters, a byte order mark,
// an escape sequence and a line break; and what is left of it once cleaned
// (the signs stay: they are text, drawn two columns wide).

#include <string>
#include <string_view>

namespace vornix::testing {

inline std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

inline const std::string hostile_text = repeated("\u26A1", 70) + "\u202E" +
                                        repeated("\u2066\u2067\u2068\u2069", 17) + "\uFEFF" + "\x1B[2Jgone\nnext";
inline const std::string hostile_text_cleaned = repeated("\u26A1", 70) + "[2Jgone next";

}  // namespace vornix::testing
