// TWS's notices about its own connection (errMsg id -1) against the fake
// TWS: TWS keeps the socket up while it loses IB's servers, and says so only
// with these notices, so each must reach the terminal as events.

#include <string>
#include <variant>
#include <vector>

#include "ibkr_support.hpp"

namespace vornix::ibkr::test {
namespace {

using BrokerLink = core::event::BrokerLink;
using StatusText = core::event::StatusText;

// The link and status events up to the first StatusText; other events
// (positions polled, metrics) are passed over.
struct Told {
  std::vector<bool> links;
  std::optional<StatusText> status;
};

Told told(core::EventReceiver& events, std::chrono::milliseconds limit = 5s) {
  Told seen;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    auto received = events.try_receive();
    if (!received) {
      if (received.error() == core::ChannelStatus::Closed) break;
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (const auto* link = std::get_if<BrokerLink>(&*received)) seen.links.push_back(link->up);
    if (auto* status = std::get_if<StatusText>(&*received)) {
      seen.status = std::move(*status);
      break;
    }
  }
  return seen;
}

TEST(IbkrConnectivity, EveryConnectionNoticeReachesTheTerminal) {
  struct Case {
    int code;
    const char* text;
    std::vector<bool> links;
    std::string status;
    bool log_only;
  };
  const std::vector<Case> cases = {
      {1100, "Connectivity between IB and Trader Workstation has been lost.", {false},
       "TWS has lost its connection to its servers (1100) — trading waits", false},
      {1102, "Connectivity between IB and Trader Workstation has been restored - data maintained.", {true},
       "TWS is connected to its servers again (1102)", false},
      {2103, "Market data farm connection is broken:usfarm", {},
       "TWS 2103: Market data farm connection is broken:usfarm", false},
      {2105, "HMDS data farm connection is broken:ushmds", {}, "TWS 2105: HMDS data farm connection is broken:ushmds",
       false},
      {2104, "Market data farm connection is OK:usfarm", {}, "TWS 2104: Market data farm connection is OK:usfarm",
       true},
      {2106, "HMDS data farm connection is OK:ushmds", {}, "TWS 2106: HMDS data farm connection is OK:ushmds", true},
      {2158, "Sec-def data farm connection is OK:secdefnj", {},
       "TWS 2158: Sec-def data farm connection is OK:secdefnj", true},
  };
  DiagnosticCapture diagnostics;
  FakeTws tws;
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(tws.push_notice(c.code, c.text), 1u);
    const Told seen = told(started.events);
    EXPECT_EQ(seen.links, c.links);
    ASSERT_TRUE(seen.status);
    EXPECT_EQ(seen.status->text, c.status);
    EXPECT_EQ(seen.status->log_only, c.log_only);
    EXPECT_EQ(diagnostics.count("[ibkr] TWS " + std::to_string(c.code) + ": " + c.text), 1u);
  }
  started.session.handle->disconnect();
}

// 1101: TWS is back but has dropped the market data subscriptions. The quote
// line and the P&L are asked for again, positions and orders read again,
// and only then is the data live again.
TEST(IbkrConnectivity, AfterTwsLostItsMarketDataEverythingIsAskedForAgainBeforeTheDataIsLive) {
  DiagnosticCapture diagnostics;
  FakeTws tws;
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto& events = started.events;
  ASSERT_TRUE(started.session.handle->keep_quotes({"AAPL"}));
  ASSERT_TRUE(next_event<core::event::PriceUpdate>(events, 5s));
  ASSERT_TRUE(tws.wait_for_request(request_id::req_pnl));

  tws.push_notice(1100, "Connectivity between IB and Trader Workstation has been lost.");
  EXPECT_EQ(told(events).links, std::vector<bool>{false});
  tws.clear_requests();
  tws.push_notice(1101, "Connectivity between IB and Trader Workstation has been restored - data lost.");
  const Told back = told(events);
  EXPECT_TRUE(back.links.empty());
  ASSERT_TRUE(back.status);
  EXPECT_EQ(back.status->text,
            "TWS is connected to its servers again (1101) — asking again for quotes, P&L, positions and orders");

  // Positions, orders and metrics arrive first (the order stream may tell
  // orders too); the link is up after them.
  std::vector<std::string> kinds;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    auto received = events.try_receive();
    if (!received) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (std::holds_alternative<core::event::Positions>(*received)) kinds.push_back("positions");
    if (std::holds_alternative<core::event::Orders>(*received)) kinds.push_back("orders");
    if (std::holds_alternative<core::event::AccountMetrics>(*received)) kinds.push_back("metrics");
    if (const auto* link = std::get_if<BrokerLink>(&*received)) {
      EXPECT_TRUE(link->up);
      kinds.push_back("link up");
      break;
    }
  }
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.back(), "link up");
  for (const char* kind : {"positions", "orders", "metrics"}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind << " before the link is up";
  }
  const Told renewed = told(events);
  ASSERT_TRUE(renewed.status);
  EXPECT_EQ(renewed.status->text, "TWS's data renewed: quotes, P&L, positions and orders asked for again");

  for (const int id : {request_id::req_mkt_data, request_id::req_pnl, request_id::req_positions,
                       request_id::req_all_open_orders, request_id::req_account_summary}) {
    EXPECT_TRUE(tws.wait_for_request(id, 5s)) << "request " << id << " was not made again";
  }
  const auto line = tws.wait_for_request(request_id::req_mkt_data);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->field(4), "AAPL");
  // The renewed line streams.
  tws.push_quote("AAPL", testing::TwsQuote{.bid = 160.0, .ask = 160.1, .last = 160.05});
  EXPECT_TRUE(next_event<core::event::PriceUpdate>(events, 5s, [](const core::event::PriceUpdate& e) {
    return e.quote.ask == 160.1;
  }));
  started.session.handle->disconnect();
}

// A loss reported while the renewal after a 1101 was under way wins: the
// renewal must not report the link up.
TEST(IbkrConnectivity, ARenewalOvertakenByANewLossDoesNotReportTheLinkUp) {
  ServerLink link;
  std::vector<std::string> reported;
  link.note(false, [&] { reported.push_back("lost"); });
  link.note(true, [&] { reported.push_back("back, data lost"); });
  const auto renewal = link.renewal_after(0);
  ASSERT_TRUE(renewal);
  link.note(false, [&] { reported.push_back("lost again"); });
  EXPECT_FALSE(link.report_if_last(*renewal, [&] { reported.push_back("up"); }));
  EXPECT_EQ(reported, (std::vector<std::string>{"lost", "back, data lost", "lost again"}));
  EXPECT_FALSE(link.renewal_after(*renewal)) << "one renewal per 1101";
}

}  // namespace
}  // namespace vornix::ibkr::test
