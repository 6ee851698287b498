// The order journal of the real vornix-tui in a tmux pane, against the
// in-tree DXtrade platform on 127.0.0.1: a journal that cannot start says so
// on the screen and after the exit.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e_support.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::tui {
namespace {

using testing::e2e::Tmux;
using namespace std::chrono_literals;

vornix::testing::FakeDxtradeOptions credentials() {
  vornix::testing::FakeDxtradeOptions options;
  options.username = "journal-trader";
  options.password = "journal-pass";
  return options;
}

// The platform trades on its paper book (DEMO-1 holds AAPL and MSFT and the
// greeting carries the quotes); its market only moves when told to.
vornix::testing::DxtradePlatformOptions paper_platform() {
  vornix::testing::DxtradePlatformOptions options;
  options.paper_trading = vornix::testing::PaperTradingOptions{.step_every = 0ms};
  return options;
}

class JournalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
    testing::write_file(home.path() / ".config/vornix/config.toml",
                        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + fake.base_url() +
                            "\"\n\n[tui]\nrefresh_ms = 100\n");
  }

  // Starts the program and connects with "c".
  void start_and_connect() {
    testing::e2e::start_tui_in_pane(tmux, home.path(), fake.options().username, fake.options().password);
    ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
    tmux.keys("c");
    ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DEMO-1", " Positions (2) "}, {"DISCONNECTED"}, screen)) << screen;
  }

  testing::TempDir home;
  vornix::testing::FakeDxtrade fake{credentials()};
  vornix::testing::DxtradePlatform platform{fake, paper_platform()};
  Tmux tmux;
  std::string screen;
};

// A plain file where the journal's directories must go (which stops root
// too): the status line says the journal is off, and the same line is on
// standard error after the exit.
TEST_F(JournalEndToEnd, AJournalThatCannotStartIsShownAndReportedAfterTheExit) {
  testing::write_file(home.path() / ".local", "a file where the journal's directory must go");
  start_and_connect();
  const std::string line = "Journal off: Failed to create DB directory: Not a directory";
  ASSERT_TRUE(tmux.wait_for({line}, {}, screen)) << screen;

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
  const auto after_screen = screen.find(line);
  ASSERT_NE(after_screen, std::string::npos) << screen;
  EXPECT_LT(after_screen, screen.find("vornix-exit=0")) << "written before the program ended";
}

}  // namespace
}  // namespace vornix::tui
