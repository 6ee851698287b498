// The whole book live, in the real vornix-tui in a tmux pane against the
// paper-trading DXtrade platform with its market standing still (DEMO-1
// holds 100 AAPL at 193.27 and 50 MSFT at 418.60, and a working buy of 10
// NVDA at 119.50): the quotes the platform pushes move the positions' Last,
// Value and P&L; a resting limit that the market reaches fills, rings the
// bell and says so; a close shows its realised P&L; the watchlist from the
// configuration shows its symbols, and a symbol typed into it is active at
// once and saved. The same against the in-tree fake TWS for the symbol it
// quotes (the active one): IBKR orders carry no position effect, so the
// realised P&L of a sell comes from the position it goes against.

#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"
#include "vornix/testing/fake_tws.hpp"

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

// 100 AAPL at an average cost of 150.25, 50 MSFT, a working buy of 10 MSFT
// (order 1000); TWS quotes the active symbol.
TEST(BookIbkrEndToEnd, APositionFollowsTheQuoteAndASellOfItShowsItsRealisedPnl) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  testing::TempDir home;
  vornix::testing::FakeTws tws;
  testing::write_file(home.path() / ".config/vornix/config.toml",
                      "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"" + tws.address() +
                          "\"\n\n[tui]\nrefresh_ms = 100\nauto_reconnect = false\n");
  Tmux tmux;
  testing::e2e::start_tui_in_pane(tmux, home.path(), "unused", "unused");
  std::string screen;
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
  tmux.keys("c");
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", " Positions (2) ", " Orders (1) "}, {"DISCONNECTED"}, screen)) << screen;

  // AAPL active: its quote values the position at the last trade.
  tmux.press("Down");
  ASSERT_TRUE(tmux.wait_for({"  AAPL  Bid 150.20", "15025.00", "+0.00"}, {}, screen)) << screen;
  tws.push_quote("AAPL", vornix::testing::TwsQuote{.bid = 152.2, .ask = 152.3, .last = 152.25});
  ASSERT_TRUE(tmux.wait_for({"152.25", "15225.00", "+200.00"}, {}, screen)) << screen;

  // TWS fills the working MSFT buy.
  ASSERT_GT(tws.fill_order(1000, 405.0), 0u);
  ASSERT_TRUE(tmux.wait_for({"Filled BUY 10 MSFT @ 405.00 (order 1000)"}, {}, screen)) << screen;
  EXPECT_EQ(tmux.pane_flag("window_bell_flag"), "1\n") << "the fill rang the bell";

  // Alt+1 sells one AAPL at the bid + 0.05; filled there, it closes one of
  // the hundred held at 150.25.
  tmux.press("M-1");
  ASSERT_TRUE(tmux.wait_for({"Sell AAPL ×1 @ 152.25 → Order 1001 submitted"}, {}, screen)) << screen;
  ASSERT_GT(tws.fill_order(1001, 152.25), 0u);
  ASSERT_TRUE(tmux.wait_for({"Filled SELL 1 AAPL @ 152.25 (order 1001)", "+2.00"}, {}, screen)) << screen;

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
}

}  // namespace
}  // namespace vornix::tui
