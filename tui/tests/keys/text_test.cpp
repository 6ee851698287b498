// The symbol's upper-casing: full Unicode, so characters whose upper case is
// several characters expand.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/text.hpp"

namespace vornix::tui {
namespace {

TEST(Text, UpperCaseIsFullUnicode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"aapl", "AAPL"},
      {"brk.b", "BRK.B"},
      {"straße", "STRASSE"},
      {"\uFB01x", "FIX"},             // the "fi" ligature
      {"\u1F80", "\u1F08\u0399"},     // alpha with psili and ypogegrammeni
      {"éñø", "ÉÑØ"},
      {"\xFF" "a", "\xFF" "A"},       // a stray byte is kept
  };
  for (const auto& [text, upper] : cases) EXPECT_EQ(to_upper_unicode(text), upper) << text;
}

}  // namespace
}  // namespace vornix::tui
