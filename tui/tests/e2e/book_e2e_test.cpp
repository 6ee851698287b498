// The whole book live, in the real vornix-tui in a tmux pane against the
// paper-trading DXtrade platform with its market standing still (DEMO-1
// holds 100 AAPL at 193.27 and 50 MSFT at 418.60, and a working buy of 10
// NVDA at 119.50): the quotes the platform pushes move the positions' Last,
// Value and P&L; a resting limit that the market reaches fills, rings the
// bell and says so; a close shows its realised P&L; the watchlist from the
// configuration shows its symbols, and a symbol typed into it is active at
// once and saved.

#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::tui {
namespace {

using testing::e2e::Tmux;

vornix::testing::DxtradePlatformOptions standing_market() {
  vornix::testing::DxtradePlatformOptions options;
  options.paper_trading = vornix::testing::PaperTradingOptions{.seed = 7, .step_every = std::chrono::milliseconds(0)};
  return options;
}

class BookEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
    testing::write_file(config_path(), "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + fake.base_url() +
                                           "\"\n\n[tui]\nrefresh_ms = 100\n\n[watchlist]\nsymbols = [\"TSLA\", "
                                           "\"GOOGL\"]\n");
    testing::e2e::start_tui_in_pane(tmux, home.path(), fake.options().username, fake.options().password);
    ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
    tmux.keys("c");
    ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DEMO-1", " Positions (2) · P&L ", " Watchlist (2) ", "TSLA", "GOOGL",
                               " Orders (1) "},
                              {"DISCONNECTED"}, screen))
        << screen;
  }

  std::filesystem::path config_path() const { return home.path() / ".config/vornix/config.toml"; }

  testing::TempDir home;
  vornix::testing::FakeDxtrade fake;
  vornix::testing::DxtradePlatform platform{fake, standing_market()};
  Tmux tmux;
  std::string screen;
};

TEST_F(BookEndToEnd, PositionsFollowPushedQuotesFillsRingAndCloseShowTheirPnl) {
  // The platform's quote gives AAPL a last price (its mark, the middle of
  // bid and ask): 100 × (200.01 − 193.27).
  ASSERT_TRUE(platform.set_quote("AAPL", 200.00, 200.02));
  ASSERT_TRUE(tmux.wait_for({"200.01", "20001.00", "+674.00"}, {}, screen)) << screen;
  ASSERT_TRUE(platform.set_quote("AAPL", 190.00, 190.02));
  ASSERT_TRUE(tmux.wait_for({"190.01", "19001.00", "-326.00"}, {"+674.00"}, screen)) << screen;

  // The market comes to the resting NVDA buy: it fills at its limit.
  EXPECT_EQ(tmux.pane_flag("window_bell_flag"), "0\n");
  ASSERT_TRUE(platform.set_quote("NVDA", 119.40, 119.45));
  ASSERT_TRUE(tmux.wait_for({"Filled BUY 10 NVDA @ 119.50 (order 5001)", " Positions (3) "}, {}, screen)) << screen;
  EXPECT_EQ(tmux.pane_flag("window_bell_flag"), "1\n") << "the fill rang the bell";

  // "x" on AAPL (the first position) closes it at the bid: a closing fill of
  // 100 × (190.00 − 193.27).
  tmux.press("Down");
  ASSERT_TRUE(tmux.wait_for({"  AAPL  Bid 190.00"}, {}, screen)) << screen;
  tmux.keys("x");
  ASSERT_TRUE(tmux.wait_for({"Filled SELL 100 AAPL @ 190.00 (order 5002)", " Positions (2) ", "-327.00", "FILLED"},
                            {}, screen))
      << screen;

  // A symbol typed into the watchlist is the active one at once, and saved.
  tmux.keys("w");
  tmux.keys("msft");
  ASSERT_TRUE(tmux.wait_for({" add MSFT▌"}, {}, screen)) << screen;
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"Watching MSFT", " Watchlist (3) ", "  MSFT  Bid "}, {}, screen)) << screen;
  EXPECT_NE(testing::read_file(config_path()).find(R"(symbols = ["TSLA", "GOOGL", "MSFT"])"), std::string::npos)
      << testing::read_file(config_path());
}

}  // namespace
}  // namespace vornix::tui
