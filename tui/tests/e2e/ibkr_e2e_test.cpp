// The real vornix-tui in a tmux pane against the in-tree fake TWS on
// 127.0.0.1 (paper account DU1234567; 100 AAPL and 50 MSFT; a working order
// 1000 to buy 10 MSFT): connect, an order from the form seen on the wire and
// on the screen, a fill pushed by TWS, "x" cancelling, and a TWS that drops
// the connection; hotkeys at delayed quotes and Shift+X closing a position.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace vornix::tui {
namespace {

using testing::e2e::eventually;
using testing::e2e::Tmux;

TEST(IbkrEndToEnd, ConnectTradeCancelAndALostConnection) {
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
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DU1234567", "PAPER", "100000.00", " Positions (2) ", "AAPL", "MSFT",
                             " Orders (1) ", "WORKING"},
                            {"DISCONNECTED"}, screen))
      << screen;
  EXPECT_NE(screen.find("Connected to ibkr"), std::string::npos) << screen;

  // "b" opens the form; no row is selected, so the symbol is typed. Leaving
  // the symbol field asks TWS for its quote, and the next key fills the
  // empty price with the ask.
  tmux.keys("b");
  ASSERT_TRUE(tmux.wait_for({"┌ Buy "}, {}, screen)) << screen;
  tmux.keys("aapl");
  ASSERT_TRUE(tmux.wait_for({"Symbol AAPL"}, {}, screen)) << screen;
  tmux.press("Tab");
  ASSERT_TRUE(tmux.wait_for({"Ask 150.30"}, {}, screen)) << screen;
  tmux.keys("5");
  tmux.press("Tab");
  ASSERT_TRUE(tmux.wait_for({"Qty 5", "150.30▌"}, {}, screen)) << screen;
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"Sent: Order 1001 submitted"}, {}, screen)) << screen;
  auto placed = tws.wait_for_request(vornix::testing::tws_request_id::place_order);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->field(1), "1001");
  EXPECT_EQ(placed->field(3), "AAPL");
  EXPECT_EQ(placed->field(16), "BUY");
  EXPECT_EQ(placed->field(17), "5");
  EXPECT_EQ(placed->field(18), "LMT");
  EXPECT_EQ(placed->field(19), "150.3");
  EXPECT_EQ(placed->field(23), "DU1234567");
  tmux.press("Escape");
  ASSERT_TRUE(tmux.wait_for({" Orders (2) "}, {"┌ Buy "}, screen)) << screen;

  // TWS fills it: the pushed status reaches the screen.
  ASSERT_GT(tws.fill_order(1001, 149.5), 0u);
  ASSERT_TRUE(tmux.wait_for({"FILLED"}, {}, screen)) << screen;

  // Tab focuses the orders; "x" cancels the working order 1000 (one row
  // down when the filled order is on top).
  tmux.press("Tab");
  ASSERT_TRUE(tmux.wait_for({"x:cancel"}, {}, screen)) << screen;
  tmux.keys("x");
  ASSERT_TRUE(eventually([&] {
    screen = tmux.screen();
    return screen.find("Cancelling 1000") != std::string::npos ||
           screen.find("Cancelled 1000") != std::string::npos ||
           screen.find("Order already FILLED") != std::string::npos;
  })) << screen;
  if (screen.find("Order already FILLED") != std::string::npos) {
    tmux.press("Down");
    tmux.keys("x");
  }
  // "Cancelling 1000" gives way to the outcome once the order shows it.
  ASSERT_TRUE(tmux.wait_for({"Cancelled 1000", "CANCELLED"}, {}, screen)) << screen;
  auto cancel = tws.wait_for_request(vornix::testing::tws_request_id::cancel_order);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->field(1), "1000");
  ASSERT_TRUE(tws.order(1000));
  EXPECT_EQ(tws.order(1000)->status, "Cancelled");

  // TWS goes away: the stream shows as closed.
  tws.drop_connections();
  // capture-pane drops trailing blanks, so the badge shows as " STREAM CLOSED".
  ASSERT_TRUE(tmux.wait_for({" STREAM CLOSED", "Stream closed"}, {" CONNECTED"}, screen)) << screen;

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
}

// Hotkeys on IBKR quotes: without a live market data subscription the
// quotes come delayed and say so; "!" buys one at the ask of a quote TWS
// pushed, Shift+X closes the whole position with a market order.
TEST(IbkrEndToEnd, HotkeysTradeOnDelayedQuotesAndCloseThePosition) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  testing::TempDir home;
  vornix::testing::FakeTwsOptions options;
  options.live_market_data = false;
  vornix::testing::FakeTws tws(options);
  testing::write_file(home.path() / ".config/vornix/config.toml",
                      "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"" + tws.address() +
                          "\"\n\n[tui]\nrefresh_ms = 100\n");
  Tmux tmux;
  testing::e2e::start_tui_in_pane(tmux, home.path(), "unused", "unused");
  std::string screen;
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;

  tmux.keys("c");
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", " Positions (2) ", "AAPL"}, {}, screen)) << screen;
  // Selecting the first position (AAPL: Down from no selection) makes it the
  // active symbol; its line is refused live and served delayed.
  tmux.press("Down");
  ASSERT_TRUE(tmux.wait_for({"Bid 150.20", "Ask 150.30", "Last 150.25", "delayed"}, {}, screen)) << screen;
  namespace rid = vornix::testing::tws_request_id;
  auto delayed = tws.wait_for_request(rid::req_market_data_type);
  ASSERT_TRUE(delayed);
  EXPECT_EQ(delayed->field(2), "3");

  // TWS pushes a new quote; "!" buys one at its ask.
  tws.push_quote("AAPL", vornix::testing::TwsQuote{.bid = 151.0, .ask = 151.1, .last = 151.05});
  ASSERT_TRUE(tmux.wait_for({"Ask 151.10"}, {}, screen)) << screen;
  tmux.keys("!");
  ASSERT_TRUE(tmux.wait_for({"Buy AAPL ×1 @ 151.10 → Order 1001 submitted"}, {}, screen)) << screen;
  auto bought = tws.wait_for_request(rid::place_order);
  ASSERT_TRUE(bought);
  EXPECT_EQ(bought->field(3), "AAPL");
  EXPECT_EQ(bought->field(16), "BUY");
  EXPECT_EQ(bought->field(17), "1");
  EXPECT_EQ(bought->field(18), "LMT");
  EXPECT_EQ(bought->field(19), "151.1");

  // Shift+X closes the whole AAPL position: a market sell of 100.
  tmux.keys("X");
  ASSERT_TRUE(tmux.wait_for({"Closing AAPL"}, {"Close error"}, screen)) << screen;
  auto closed = tws.wait_for_request(rid::place_order, std::chrono::seconds(5), 2);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->field(3), "AAPL");
  EXPECT_EQ(closed->field(16), "SELL");
  EXPECT_EQ(closed->field(17), "100");
  EXPECT_EQ(closed->field(18), "MKT");
  EXPECT_EQ(closed->field(23), "DU1234567");

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
  EXPECT_FALSE(tws.requests_with_id(rid::cancel_mkt_data).empty()) << "the line is cancelled on the way out";
}

// TWS keeps the socket up while it loses IB's servers (its nightly reset,
// network trouble on its side) and says so only with notices: while they
// say it is gone the screen says so, marks the data stale and no key
// trades; after 1101 everything it streamed is asked for again.
TEST(IbkrEndToEnd, TwsLosingItsServersStopsTradingUntilItIsBack) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  namespace rid = vornix::testing::tws_request_id;
  testing::TempDir home;
  vornix::testing::FakeTws tws;
  testing::write_file(home.path() / ".config/vornix/config.toml",
                      "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"" + tws.address() +
                          "\"\n\n[tui]\nrefresh_ms = 100\n");
  Tmux tmux;
  testing::e2e::start_tui_in_pane(tmux, home.path(), "unused", "unused");
  std::string screen;
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
  tmux.keys("c");
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", " Positions (2) ", "AAPL"}, {}, screen)) << screen;
  tmux.press("Down");
  ASSERT_TRUE(tmux.wait_for({"Ask 150.30"}, {}, screen)) << screen;

  tws.push_notice(1100, "Connectivity between IB and Trader Workstation has been lost.");
  ASSERT_TRUE(tmux.wait_for({" TWS: NO SERVER CONNECTION", "TWS has lost its connection to its servers (1100)",
                             "Last 150.25  stale", "Positions (2) · P&L +0.00 (1 of 2) stale — Tab:switch"},
                            {" CONNECTED"}, screen))
      << screen;
  tmux.keys("!");
  ASSERT_TRUE(tmux.wait_for({"TWS has no connection to its servers — waiting"}, {}, screen)) << screen;
  tws.push_notice(2103, "Market data farm connection is broken:usfarm");
  ASSERT_TRUE(tmux.wait_for({"TWS 2103: Market data farm connection is broken:usfarm"}, {}, screen)) << screen;
  EXPECT_TRUE(tws.requests_with_id(rid::place_order).empty()) << "an order went out while TWS had no servers";

  tws.clear_requests();
  tws.push_notice(1101, "Connectivity between IB and Trader Workstation has been restored - data lost.");
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", "TWS's data renewed"}, {"stale"}, screen)) << screen;
  for (const int id : {rid::req_mkt_data, rid::req_pnl, rid::req_positions, rid::req_all_open_orders}) {
    EXPECT_TRUE(tws.wait_for_request(id)) << "request " << id << " was not made again after 1101";
  }
  tws.push_quote("AAPL", vornix::testing::TwsQuote{.bid = 151.0, .ask = 151.1, .last = 151.05});
  ASSERT_TRUE(tmux.wait_for({"Ask 151.10"}, {}, screen)) << screen;

  tws.push_notice(1100, "Connectivity between IB and Trader Workstation has been lost.");
  ASSERT_TRUE(tmux.wait_for({" TWS: NO SERVER CONNECTION"}, {}, screen)) << screen;
  tws.push_notice(1102, "Connectivity between IB and Trader Workstation has been restored - data maintained.");
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", "TWS is connected to its servers again (1102)"}, {"stale"}, screen))
      << screen;
  // A farm that is fine again goes to the message log only.
  tws.push_notice(2104, "Market data farm connection is OK:usfarm");
  tmux.keys("m");
  ASSERT_TRUE(tmux.wait_for({"TWS 2104: Market data farm connection is OK:usfarm"}, {}, screen)) << screen;
  tmux.press("Escape");
  ASSERT_TRUE(tmux.wait_for({"TWS is connected to its servers again (1102)"}, {"TWS 2104"}, screen)) << screen;

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
}

// The configuration editor's IBKR fields: a DXtrade configuration switched
// to IBKR with the fake's address and a client id, saved, connects there.
TEST(IbkrEndToEnd, AConfigurationSavedInTheEditorConnects) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  testing::TempDir home;
  vornix::testing::FakeTws tws;
  const auto config_path = home.path() / ".config/vornix/config.toml";
  testing::write_file(config_path, "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://unused.example\"\n"
                                   "\n[tui]\nrefresh_ms = 100\n");
  Tmux tmux;
  testing::e2e::start_tui_in_pane(tmux, home.path(), "unused", "unused");
  std::string screen;
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;

  // Esc opens the editor on the broker toggle; → chooses IBKR, whose fields
  // are the gateway address and the client id.
  tmux.press("Escape");
  ASSERT_TRUE(tmux.wait_for({" Configuration "}, {}, screen)) << screen;
  tmux.press("Right");
  tmux.press("Tab");
  tmux.keys(tws.address());
  tmux.press("Tab");
  tmux.keys("31");
  ASSERT_TRUE(tmux.wait_for({tws.address(), "31▌"}, {}, screen)) << screen;
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"Config saved"}, {" Configuration "}, screen)) << screen;
  const std::string saved = testing::read_file(config_path);
  EXPECT_NE(saved.find("broker_type = \"ibkr\""), std::string::npos) << saved;
  EXPECT_NE(saved.find(tws.address()), std::string::npos) << saved;

  tmux.keys("c");
  ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DU1234567", "PAPER", "Connected to ibkr"}, {"DISCONNECTED"}, screen))
      << screen;
  EXPECT_EQ(tws.client_ids(), std::vector<int>{31});

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
}

}  // namespace
}  // namespace vornix::tui
