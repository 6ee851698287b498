// The real vornix-tui in a real terminal (a tmux pane) against the fake
// DXtrade platform on 127.0.0.1: start disconnected, "c" connects and shows
// the account, its metrics and positions, "d" disconnects, "q" gives the
// terminal back and ends with status 0.

#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::tui {
namespace {

using testing::e2e::frame;
using testing::e2e::Tmux;

TEST(TuiEndToEnd, ConnectsShowsTheAccountDisconnectsAndGivesTheTerminalBack) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";

  testing::TempDir home;
  vornix::testing::FakeDxtradeOptions options;
  options.username = "e2e-trader";
  options.password = "e2e-pass";
  vornix::testing::FakeDxtrade platform(options);
  platform.set_push_greeting({
      "36|0f8b6c1e-7a4d-4e2b-9c3f-5d6a7b8c9d0e|",
      frame(R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"E2E-1","accountCode":"E2E-1","paperMoney":true},)"
            R"("availableAccounts":[{"id":"E2E-1","accountCode":"E2E-1","paperMoney":true}]}})"),
      frame(R"({"type":"ACCOUNT_METRICS","accountId":"E2E-1","body":{"allMetrics":{"equity":25000.5,)"
            R"("stockBuyingPower":98765.25,"openPl":12.75,"dayClosedPl":-3.5,"initialMargin":1500}}})"),
      frame(R"({"type":"POSITIONS","accountId":"E2E-1","body":[{"uid":"p1","accountId":"E2E-1",)"
            R"("quantity":10,"symbol":"ZZTOP"}]})"),
  });
  platform.route_authenticated("POST", "/api/accounts/switch",
                               [](const vornix::testing::Request&) { return vornix::testing::Response::json("{}"); });

  testing::write_file(home.path() / ".config/vornix/config.toml",
                      "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + platform.base_url() +
                          "\"\n\n[tui]\nrefresh_ms = 100\n");
  Tmux tmux;
  testing::e2e::start_tui_in_pane(tmux, home.path(), options.username, options.password);

  std::string screen;
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
  EXPECT_EQ(tmux.pane_flag("alternate_on"), "1\n") << "the screen is drawn on the alternate screen";

  tmux.keys("c");
  // capture-pane drops trailing blanks, so the badge shows as " CONNECTED".
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", "E2E-1", "PAPER", "25000.50", "98765.25", "12.75", "-3.50", "ZZTOP"},
                            {"DISCONNECTED"}, screen))
      << screen;

  tmux.keys("d");
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "Disconnected"}, {"ZZTOP"}, screen)) << screen;

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
  EXPECT_EQ(tmux.pane_flag("alternate_on"), "0\n") << "the main screen is back";
  EXPECT_EQ(tmux.pane_flag("cursor_flag"), "1\n") << "the cursor is visible again";
  const std::string modes = testing::read_file(testing::e2e::stty_after(home.path()));
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
}

// A terminal that cannot address the cursor (TERM=dumb) would show nothing
// of the screen while keys still act: the program refuses to start, says
// why, ends with status 1 and leaves the keys typed ahead unread.
TEST(TuiEndToEnd, RefusesATerminalThatCannotAddressTheCursor) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";

  testing::TempDir home;
  testing::write_file(home.path() / ".config/vornix/config.toml",
                      "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://demo.example\"\n");
  const auto go = home.path() / "go";
  // The program starts once the keys are typed; whatever it leaves unread,
  // the shell reads afterwards.
  const std::string script =
      "while [ ! -e " + testing::e2e::shell_quote(go.string()) + " ]; do sleep 0.1; done\n"
      "HOME=" + testing::e2e::shell_quote(home.path().string()) + " LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=dumb " +
      testing::e2e::shell_quote(VORNIX_TUI_BINARY) + "\n"
      "echo \"vornix-exit=$?\"\n"
      "IFS= read -r -t 30 line\n"
      "echo \"left=[$line]\"\n"
      "exec sleep 600\n";
  testing::write_file(home.path() / "run.sh", script);
  Tmux tmux;
  tmux.run({"new-session", "-d", "-s", "e2e", "-x", "120", "-y", "40", "bash " + (home.path() / "run.sh").string()});
  tmux.keys("qc");
  tmux.press("Enter");
  std::string screen;
  ASSERT_TRUE(tmux.wait_for({"qc"}, {}, screen)) << screen;
  testing::write_file(go, "");

  ASSERT_TRUE(tmux.wait_for({"vornix-exit=", "left=["}, {}, screen)) << screen;
  EXPECT_NE(screen.find("TUI error: terminal type \"dumb\" cannot address the cursor; set TERM to e.g. "
                        "xterm-256color"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("vornix-exit=1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("left=[qc]"), std::string::npos) << screen << "\n(the keys typed ahead were not taken)";
}

}  // namespace
}  // namespace vornix::tui
