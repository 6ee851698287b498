// The real vornix-tui started from an interactive shell in a tmux pane, as a
// shell user starts it: Ctrl+Z gives the terminal back and stops the job, fg
// brings the screen back drawn whole, and Ctrl+C quits as q does.

#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"

namespace vornix::tui {
namespace {

using testing::e2e::eventually;
using testing::e2e::shell_quote;
using testing::e2e::Tmux;

TEST(SuspendEndToEnd, CtrlZStopsTheJobFgRedrawsCtrlCQuits) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  testing::TempDir home;
  testing::write_file(home.path() / ".config/vornix/config.toml",
                      "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"http://127.0.0.1:1\"\n");
  Tmux tmux;
  // A shell with job control: the program runs as its foreground job.
  tmux.run({"new-session", "-d", "-s", "e2e", "-x", "120", "-y", "40", "bash --norc --noprofile -i"});
  tmux.keys("HOME=" + shell_quote(home.path().string()) + " LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
            shell_quote(VORNIX_TUI_BINARY));
  tmux.press("Enter");

  std::string screen;
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
  ASSERT_EQ(tmux.pane_flag("alternate_on"), "1\n");

  tmux.press("C-z");
  ASSERT_TRUE(tmux.wait_for({"Stopped"}, {"DISCONNECTED"}, screen)) << screen;
  EXPECT_EQ(tmux.pane_flag("alternate_on"), "0\n") << "the shell has its screen back";

  tmux.keys("fg");
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {"Stopped"}, screen)) << screen;
  EXPECT_EQ(tmux.pane_flag("alternate_on"), "1\n") << "the screen taken again and drawn whole";

  tmux.press("C-c");
  ASSERT_TRUE(eventually([&] { return tmux.pane_flag("alternate_on") == "0\n"; })) << tmux.screen();
  tmux.keys("echo \"vornix-exit=$?\"");
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
}

}  // namespace
}  // namespace vornix::tui
