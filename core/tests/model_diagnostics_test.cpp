#include "vornix/core/diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vornix::core {
namespace {

// What a terminal is shown of server text: nothing in it may act as a
// control sequence, and ordinary text, line feeds and tabs stay as they are.
TEST(EscapeControls, ShowsEveryControlAndKeepsText) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text", "[ws] {\"a\":1} é中 €", "[ws] {\"a\":1} é中 €"},
      {"line feed and tab kept", "a\nb\tc", "a\nb\tc"},
      {"escape sequences", "\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
      {"carriage return and backspace", "ok\rno\b", "ok\\x0dno\\x08"},
      {"nul and delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"c1 controls", "\xc2\x9b" "31m\xc2\x85\xc2\x80\xc2\x9f", "\\u009b31m\\u0085\\u0080\\u009f"},
      {"first character after c1 kept", "\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},
      {"stray bytes", "\x9b" "31m\xff", "\\x9b31m\\xff"},
      {"overlong escape", "\xc0\x9b\xe0\x80\x9b", "\\xc0\\x9b\\xe0\\x80\\x9b"},
      {"surrogate and beyond unicode", "\xed\xa0\x80\xf4\x90\x80\x80",
       "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
      {"truncated sequence at the end", "x\xe4\xb8", "x\\xe4\\xb8"},
      {"four-byte character kept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.text), c.shown) << c.name;
}

}  // namespace
}  // namespace vornix::core
