// The configuration's warnings in the real vornix-tui, in a tmux pane: the
// first screen counts them, "?" lists them, and they are on standard error
// once the program has ended.

#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"

namespace vornix::tui {
namespace {

using testing::e2e::Tmux;

TEST(ConfigWarningsEndToEnd, StatusLineHelpPopupAndStandardError) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  testing::TempDir home;
  testing::write_file(home.path() / ".config/vornix/config.toml",
                      "[broker]\nbase_url = \"https://127.0.0.1:9\"\n[account]\nallow_lve = true\n"
                      "[[hotkeys]]\nkey = \"F5\"\naction = \"limit_buy\"\nquantity = 100\n");
  Tmux tmux;
  testing::e2e::start_tui_in_pane(tmux, home.path(), "user", "pass");
  std::string screen;
  ASSERT_TRUE(tmux.wait_for({"2 configuration warnings — ? for details"}, {}, screen)) << screen;

  tmux.keys("?");
  ASSERT_TRUE(tmux.wait_for({"Configuration warnings", "allow_lve: unknown key in [account]; did you mean allow_live?",
                             "F5        limit_buy: buy 100 at the ask", "✗ not a key name"},
                            {}, screen))
      << screen;
  tmux.press("Escape");
  ASSERT_TRUE(tmux.wait_for({"2 configuration warnings"}, {"Configuration warnings"}, screen)) << screen;

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0",
                             "Config warning: allow_lve: unknown key in [account]; did you mean allow_live?",
                             "Config warning: hotkey 1 (F5): not a key name"},
                            {}, screen))
      << screen;
}

// A password the start-up cannot cut out of the file (here a dotted key):
// the first screen says so, the file keeps it byte for byte, and the warning
// is on standard error after the end, where the user sees it again.
TEST(ConfigWarningsEndToEnd, APasswordLeftInTheFileIsShownAndListed) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  testing::TempDir home;
  const auto config_file = home.path() / ".config/vornix/config.toml";
  const std::string text =
      "broker.base_url = \"https://127.0.0.1:9\"\nbroker.username = \"user\"\nbroker.password = \"pass\"\n";
  testing::write_file(config_file, text);
  Tmux tmux;
  testing::e2e::start_tui_in_pane(tmux, home.path(), "user", "pass");
  std::string screen;
  ASSERT_TRUE(tmux.wait_for({"Could not remove the password from " + config_file.string()}, {}, screen)) << screen;
  EXPECT_EQ(testing::read_file(config_file), text);

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0", "Config warning: Could not remove the password from"}, {}, screen))
      << screen;
}

}  // namespace
}  // namespace vornix::tui
