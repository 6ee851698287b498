// The broker's own link to its servers (TWS's 1100 and what follows) as the
// terminal shows it: events from the connector, applied by the loop, read
// by the screen and by every trading key.

#include <gtest/gtest.h>

#include <string>

#include "../screen/screen_support.hpp"
#include "keys/normal_key.hpp"
#include "keys/trading_gate.hpp"
#include "loop_support.hpp"
#include "screen/render.hpp"
#include "session/event_drain.hpp"

namespace vornix::tui {
namespace {

using testing::BrokerCalls;
using testing::FakeHandle;

std::string whole_screen(App& app) {
  const term::Buffer screen = testing::draw(120, 30, [&](term::Rect area, term::Buffer& b) { render(app, area, b); });
  std::string all;
  for (const auto& line : testing::rows(screen)) all += line + "\n";
  return all;
}

// Connected to IBKR: account DU1 with an AAPL position (selected, active),
// an AAPL quote and metrics.
class BrokerLink : public ::testing::Test {
 protected:
  void SetUp() override {
    app.handle = std::make_shared<FakeHandle>(calls, "ibkr");
    app.broker_name = "ibkr";
    app.config.hotkeys = core::default_hotkeys();
    app.state = testing::state_with_account("DU1");
    core::Position position;
    position.symbol = "AAPL";
    position.uid = "DU1-265598";
    position.quantity = 100;
    app.state.positions = {position};
    app.positions_table.key = "DU1-265598";
    app.active_symbol = "AAPL";
    core::PriceQuote quote;
    quote.symbol = "AAPL";
    quote.bid = 10.0;
    quote.ask = 10.5;
    app.state.quotes["AAPL"] = quote;
    app.state.metrics = core::AccountMetrics{};
    app.state.metrics->equity = 1000.0;
    auto [sender, receiver] = core::make_channel<core::BrokerEvent>();
    tx = std::move(sender);
    app.event_rx = std::move(receiver);
  }

  std::shared_ptr<BrokerCalls> calls = std::make_shared<BrokerCalls>();
  App app;
  std::optional<core::EventSender> tx;
};

TEST_F(BrokerLink, WhileTwsHasLostItsServersTheDataIsStaleAndNoKeyTrades) {
  ASSERT_TRUE(tx->send(core::event::BrokerLink{.up = false}));
  ASSERT_TRUE(tx->send(core::event::StatusText{"TWS has lost its connection to its servers (1100) — trading waits"}));
  drain_events(app);
  EXPECT_EQ(app.status, "TWS has lost its connection to its servers (1100) — trading waits");
  std::string screen = whole_screen(app);
  EXPECT_NE(screen.find(" TWS: NO SERVER CONNECTION"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(" CONNECTED"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Bid 10.00  Ask 10.50  stale"), std::string::npos) << screen;
  EXPECT_NE(screen.find("stale", screen.find("Day RPL")), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Positions (1) stale — Tab:switch"), std::string::npos) << screen;

  // Every trading key asks the gate, and sends nothing.
  for (const term::KeyEvent key : {term::KeyEvent::character(U'!', {true, false, false}),
                                   term::KeyEvent::character(U'x'), term::KeyEvent::character(U'X', {true, false, false})}) {
    app.status = "before";
    normal_key(app, key);
    EXPECT_EQ(app.status, "TWS has no connection to its servers — waiting") << static_cast<char>(key.ch);
    EXPECT_FALSE(app.broker_calls) << "a call went to the broker";
  }

  // Back, with the data renewed: live again.
  ASSERT_TRUE(tx->send(core::event::BrokerLink{.up = true}));
  drain_events(app);
  EXPECT_EQ(trading_refusal(app), std::nullopt);
  screen = whole_screen(app);
  EXPECT_NE(screen.find(" CONNECTED"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("stale"), std::string::npos) << screen;
}

// A farm that connected is a line for the message log, not for the status
// line; so is the reason TWS streams no quotes.
TEST_F(BrokerLink, LinesForTheLogOnlyLeaveTheStatusLineAlone) {
  app.status = "Order 1001 submitted";
  ASSERT_TRUE(tx->send(core::event::StatusText{.text = "TWS 2104: Market data farm connection is OK:usfarm",
                                               .log_only = true}));
  ASSERT_TRUE(tx->send(core::event::QuoteUnavailable{"AAPL", "no market-data permission for AAPL (live or delayed)"}));
  drain_events(app);
  EXPECT_EQ(app.status, "Order 1001 submitted");
  const auto& log = app.status.log().messages();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 2].text, "TWS 2104: Market data farm connection is OK:usfarm");
  EXPECT_EQ(log.back().text, "no market-data permission for AAPL (live or delayed)");
}

}  // namespace
}  // namespace vornix::tui
