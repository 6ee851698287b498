// ibkr::connect against a fake TWS on loopback: the session it builds, the
// snapshot it applies, each way it fails, and the client ids it uses.

#include <set>
#include <string>
#include <vector>

#include "ibkr_support.hpp"

namespace vornix::ibkr::test {
namespace {

// The fake runs on its default options here, so every expected value below is one it serves
// without being told to. A change to those defaults in the support code must be followed here.
TEST(IbkrConnect, BuildsTheSessionFromAccountsAndSnapshot) {
  FakeTws tws;
  DiagnosticCapture diagnostics;
  auto session = connect_to(tws);
  ASSERT_TRUE(session.handle);
  // This refers into the session object, which therefore has to outlive all the checks below.
  const core::AppState& state = session.session.state;

  // Sizes are asserted, not merely expected: a failed assertion leaves the test at once, so the
  // indexing that follows cannot read past the end.
  ASSERT_EQ(state.accounts.size(), 1u);
  EXPECT_EQ(state.accounts[0], types::account_from_ibkr("DU1234567"));
  ASSERT_TRUE(state.current_account);
  EXPECT_EQ(state.current_account->id, "DU1234567");

  ASSERT_EQ(state.positions.size(), 2u);
  EXPECT_EQ(state.positions[0].symbol, "AAPL");
  EXPECT_EQ(state.positions[0].quantity, 100);
  // A position's uid is the account id, a dash and the contract id. The closing tests pass the
  // same form to close_position, so a change of format reaches them too.
  EXPECT_EQ(state.positions[0].uid, "DU1234567-265598");
  EXPECT_EQ(state.positions[1].symbol, "MSFT");

  ASSERT_EQ(state.orders.size(), 1u);
  EXPECT_EQ(state.orders[0].order_id, "1000");
  EXPECT_EQ(state.orders[0].instrument, "MSFT");
  EXPECT_EQ(state.orders[0].status, "WORKING");
  EXPECT_EQ(state.orders[0].limit_price, 400.0);

  ASSERT_TRUE(state.metrics);
  EXPECT_EQ(state.metrics->net_liquidation, 100000.0);
  EXPECT_EQ(state.metrics->available_funds, 91177.25);
  EXPECT_EQ(state.metrics->equity, 100000.0);
  // The margin figures fit together: net liquidation 100000.0 less initial margin 8822.75 is the
  // 91177.25 of available funds above.
  EXPECT_EQ(state.metrics->initial_margin, 8822.75);
  EXPECT_EQ(state.metrics->maintenance_margin, 8020.5);
  EXPECT_EQ(state.metrics->cash_without_loan, 64709.0);
  EXPECT_EQ(state.metrics->stock_buying_power, 364436.0);
  EXPECT_EQ(state.metrics->open_pl, 310.75);
  EXPECT_EQ(state.metrics->day_closed_pl, 0.0);
  // A figure that did not arrive stays empty and is not turned into zero; day_closed_pl above
  // shows the other case, a value that is present and is 0.0.
  EXPECT_FALSE(state.metrics->settled_funds);
  EXPECT_FALSE(state.metrics->day_net_pl);

  EXPECT_EQ(session.handle->broker_name(), "ibkr");
  EXPECT_EQ(session.handle->account_id(), "DU1234567");
  EXPECT_EQ(session.handle->session_label(), "client id 2001");
  // The whole list is compared, so an additional diagnostic line or a changed order fails as well.
  // The capture has to exist before the connect for the first line to be in it.
  EXPECT_EQ(diagnostics.lines(),
            (std::vector<std::string>{"[ibkr] connecting to " + tws.address() + " with client_id=2001",
                                      "[ibkr] connected successfully (server_version=193)"}));

  // The summary asked for the 30 tags of every account.
  auto summary = tws.wait_for_request(request_id::req_account_summary, 1s);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->field(3), "All");
  // The tags travel as one comma-separated field, so their order matters to this comparison as
  // much as their names.
  EXPECT_EQ(summary->field(4),
            "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,"
            "EquityWithLoanValue,PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,"
            "SMA,InitMarginReq,MaintMarginReq,AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,"
            "FullMaintMarginReq,FullAvailableFunds,FullExcessLiquidity,LookAheadNextChange,"
            "LookAheadInitMarginReq,LookAheadMaintMarginReq,LookAheadAvailableFunds,"
            "LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL");
  auto pnl = tws.wait_for_request(request_id::req_pnl, 1s);
  ASSERT_TRUE(pnl);
  EXPECT_EQ(pnl->field(2), "DU1234567");
  // The account goes in one field and the model code after it; the empty model code is still sent
  // as a field of its own.
  EXPECT_EQ(pnl->field(3), "");
}

TEST(IbkrConnect, AnEmptySnapshotAppliesNothing) {
  FakeTwsOptions options;
  options.positions.clear();
  options.orders.clear();
  // The summary is not empty, yet neither row may count: the first belongs to the session's
  // account but holds text, the second holds a number but belongs to DU9.
  options.summary = {{"DU1234567", "AccountType", "INDIVIDUAL", "", false},
                     {"DU9", "NetLiquidation", "5.0", "USD", false}};
  FakeTws tws(options);
  auto session = connect_to(tws);
  ASSERT_TRUE(session.handle);
  const core::AppState& state = session.session.state;
  EXPECT_TRUE(state.positions.empty());
  EXPECT_TRUE(state.orders.empty());
  EXPECT_TRUE(state.pending_positions.empty());
  EXPECT_TRUE(state.pending_orders.empty());
  EXPECT_FALSE(state.metrics) << "a text value and another account's row give no metrics";
  // The row of DU9 is not put aside in the cache either.
  EXPECT_TRUE(state.metrics_cache.empty());
}

// One fake serves the four cases in turn, so only the configured account differs between them.
TEST(IbkrConnect, ChoosesTheConfiguredManagedAccountOrTheFirst) {
  struct Case {
    const char* name;
    std::optional<std::string> configured;
    std::string chosen;
  };
  // An account that TWS does not manage is no error: the first managed one is taken instead. Names
  // are compared exactly, so "du2" does not find "DU2" and ends at DU1.
  const std::vector<Case> cases = {
      {"configured and managed", "DU2", "DU2"},
      {"not managed", "DU7", "DU1"},
      {"case differs", "du2", "DU1"},
      {"none configured", std::nullopt, "DU1"},
  };
  FakeTwsOptions options;
  options.accounts = {"DU1", "DU2", "DU3"};
  FakeTws tws(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = connect_to(tws, c.configured);
    ASSERT_TRUE(session.handle);
    const auto& state = session.session.state;
    ASSERT_EQ(state.accounts.size(), 3u);
    // All managed accounts stay listed in the order TWS gave them, whichever one is chosen.
    EXPECT_EQ(state.accounts[2].id, "DU3");
    // The state and the handle each report the chosen account, and the two must agree.
    EXPECT_EQ(state.current_account_id(), c.chosen);
    EXPECT_EQ(session.handle->account_id(), c.chosen);
    // Each session ends before the next case connects to the same fake.
    session.handle->disconnect();
  }
}

TEST(IbkrConnect, FailuresAndTheirTexts) {
  DiagnosticCapture diagnostics;
  struct Case {
    const char* name;
    // Changes the options before the fake is built from them.
    std::function<void(FakeTwsOptions&)> setup;
    bool allow_live = false;
    // The whole display text, or its beginning when `prefix_only`.
    std::function<std::string(const FakeTws&, int client_id)> expected;
    // Rows that set this expect a text ending in a colon and a space; the cause that follows it is
    // left open.
    bool prefix_only = false;
  };
  // Used after the loop, for the connect that finds all its client ids taken. The leading space
  // and dash belong to the hint.
  const std::string rejected_hint =
      " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
      "Check that TWS is running and API connections are enabled.";
  const std::vector<Case> cases = {
      {"no managed accounts", [](FakeTwsOptions& o) { o.accounts.clear(); }, false,
       [](const FakeTws&, int) { return std::string("config error: No managed accounts returned by TWS"); }},
      {"live account", [](FakeTwsOptions& o) { o.accounts = {"U1234567", "DU1"}; }, false,
       [](const FakeTws&, int) {
         // No account is configured, so the first one, U1234567, is chosen and the guard stops the
         // connect. The paper account DU1 behind it in the list is not picked instead.
         return std::string(
             "live account guard: account U1234567 is not a paper account (paperMoney=Some(false)). "
             "Set allow_live = true to trade on live accounts.");
       }},
      {"order stream: the connection drops during the snapshot",
       [](FakeTwsOptions&) {}, false,
       [](const FakeTws&, int) { return std::string("config error: Failed to start order update stream: "); },
       true},
      {"P&L stream: an account name that cannot travel back", [](FakeTwsOptions& o) { o.accounts = {"DU\xC3\xA9"}; },
       false, [](const FakeTws&, int) { return std::string("config error: Failed to start P&L stream: "); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTwsOptions options;
    c.setup(options);
    FakeTws tws(options);
    // The row is recognised by the start of its name. Renaming it without changing this text would
    // leave the handler uninstalled, and the connection would then not drop.
    if (std::string(c.name).starts_with("order stream")) {
      // The drop happens when the account summary is asked for, yet the expected text speaks of
      // the order stream: connect reports the loss at that later step, not at the snapshot.
      tws.on_request(request_id::req_account_summary, [&tws](const testing::TwsRequest&) {
        tws.drop_connections();
        return std::optional<std::vector<testing::TwsFields>>(std::vector<testing::TwsFields>{});
      });
    }
    const int client_id = 2001;
    auto connected = connect(config_for(tws, std::nullopt, c.allow_live), fast_timings());
    ASSERT_FALSE(connected);
    const std::string expected = c.expected(tws, client_id);
    if (c.prefix_only) {
      EXPECT_TRUE(connected.error().display().starts_with(expected)) << connected.error().display();
    } else {
      EXPECT_EQ(connected.error().display(), expected);
    }
    // Whatever failed, the connection is closed again.
    EXPECT_TRUE(tws.wait_for_open_at_most(0, 5s));
  }
  // Every client id tried is in use: the refusal names the configured id,
  // the last one tried and the reason the hint is for.
  FakeTwsOptions in_use;
  // With no other id configured the attempts start at 2001. Five ids are taken and five are tried,
  // 2001 to 2005, after which connect gives up.
  in_use.client_ids_in_use = {2001, 2002, 2003, 2004, 2005};
  FakeTws tws(in_use);
  auto refused = connect(config_for(tws), fast_timings());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("config error: Failed to connect to TWS/Gateway at " +
                                                    tws.address() +
                                                    " (client_id=2001): TWS refused the session (client id 2005): "
                                                    "error 326"))
      << refused.error().display();
  // The start and the end of the text are checked apart, so the wording TWS gives with error 326
  // may change without breaking the test.
  EXPECT_TRUE(refused.error().message.ends_with(rejected_hint)) << refused.error().message;
  // The ids must reach TWS in this order, each of them once.
  EXPECT_EQ(tws.client_ids(), (std::vector<int>{2001, 2002, 2003, 2004, 2005}));
}

TEST(IbkrConnect, LiveAccountsConnectWhenAllowed) {
  FakeTwsOptions options;
  options.accounts = {"U1234567"};
  FakeTws tws(options);
  auto connected = connect(config_for(tws, std::nullopt, /*allow_live=*/true), fast_timings());
  ASSERT_TRUE(connected) << connected.error().display();
  // Compared with an optional that holds false: the account must be known to be live, and an empty
  // value, meaning unknown, would fail.
  EXPECT_EQ(connected->state.current_account->paper_money, std::optional<bool>(false));
  connected->handle->disconnect();
}

TEST(IbkrConnect, NothingListeningGivesTheRunningHint) {
  DiagnosticCapture diagnostics;
  std::uint16_t port = 0;
  {
    FakeTws closed;  // a port that was free a moment ago
    // The port has to be copied out before the block ends, because the fake is destroyed there and
    // the port closes with it.
    port = closed.port();
  }
  // The config is built by hand, since no running fake is left to take the address from.
  core::Config config;
  config.broker.broker_type = core::BrokerType::Ibkr;
  config.broker.gateway_address = "127.0.0.1:" + std::to_string(port);
  config.broker.client_id = 7;
  const int client_id = 7;
  auto connected = connect(config, fast_timings());
  ASSERT_FALSE(connected);
  const std::string& message = connected.error().message;
  // The message itself has no "config error: " in front; that prefix appears only in the display
  // text.
  EXPECT_TRUE(message.starts_with("Failed to connect to TWS/Gateway at 127.0.0.1:" + std::to_string(port) +
                                  " (client_id=" + std::to_string(client_id) + "): "))
      << message;
  // The system's own error text stands between the checked start and end and is not compared.
  EXPECT_TRUE(message.ends_with(" — is TWS/Gateway running and accepting API connections?")) << message;
}

TEST(IbkrConnect, HintsFollowTheErrorText) {
  const std::string rejected =
      " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
      "Check that TWS is running and API connections are enabled.";
  const std::string running = " — is TWS/Gateway running and accepting API connections?";
  // The fifth row differs from the third only in its small c and gets no hint. The sixth contains
  // a phrase of each kind, and the entries for a rejected connection are tried first, so that hint
  // wins.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"failed to fill whole buffer", rejected},
      {"connection reset by peer", rejected},
      {"Connection refused", running},
      {"No connection within 5000 ms", running},
      {"connection refused", ""},  // the searches are case-sensitive
      {"Connection refused after connection reset", rejected},  // tried in table order
      {"something else", ""},
  };
  for (const auto& [error, hint] : cases) {
    // The hint follows the error directly, so an empty hint leaves the message ending with the
    // error text.
    EXPECT_EQ(connect_failure_message("h:1", 5, error),
              "Failed to connect to TWS/Gateway at h:1 (client_id=5): " + error + hint);
  }
}

// Orders placed under one client id can be cancelled only under it: every
// connect (a reconnect is one) uses the configured id, and the next one
// only when TWS says the id is in use.
TEST(IbkrConnect, EveryConnectUsesTheConfiguredClientIdAndTheNextOnlyWhenItIsInUse) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> configured;
    std::set<int> in_use;
    std::vector<int> tried;
    std::optional<std::string> label;  // the session's; none: the connect fails
  };
  // The default appears twice to show that nothing is carried from one connect to the next: a
  // counter kept in the process would try 2002 the second time. In the last row six ids are taken
  // but the list stops at 11, so the limit is five attempts, not the end of the taken ids.
  const std::vector<Case> cases = {
      {"the default", std::nullopt, {}, {2001}, "client id 2001"},
      {"the default again", std::nullopt, {}, {2001}, "client id 2001"},
      {"a configured id", 7, {}, {7}, "client id 7"},
      {"the configured id in use", std::nullopt, {2001}, {2001, 2002}, "client id 2002"},
      {"two in use", 7, {7, 8}, {7, 8, 9}, "client id 9"},
      {"every id tried in use", 7, {7, 8, 9, 10, 11, 12}, {7, 8, 9, 10, 11}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that the count below covers this connect alone.
    DiagnosticCapture diagnostics;
    FakeTwsOptions options;
    options.client_ids_in_use = c.in_use;
    FakeTws tws(options);
    auto config = config_for(tws);
    config.broker.client_id = c.configured;
    auto connected = connect(config, fast_timings());
    // Checked before the outcome, so that the ids tried are compared for the failing connect too.
    EXPECT_EQ(tws.client_ids(), c.tried);
    ASSERT_EQ(connected.has_value(), c.label.has_value()) << (connected ? "" : connected.error().display());
    // The row with every id in use ends here, as there is no session to label or disconnect.
    if (!connected) continue;
    EXPECT_EQ(connected->handle->session_label(), *c.label);
    // Rows with a single id have no second element to read. For two in use the line is
    // "client_id=7 is in use (TWS error 326); trying 8"; the later step from 8 to 9 is not
    // checked.
    if (c.tried.size() > 1) {
      EXPECT_EQ(diagnostics.count("[ibkr] client_id=" + std::to_string(c.tried[0]) +
                                  " is in use (TWS error 326); trying " + std::to_string(c.tried[1])),
                1u);
    }
    connected->handle->disconnect();
  }
}

TEST(IbkrConnect, ASilentTwsFailsWithinTheLimits) {
  struct Case {
    const char* name;
    testing::TwsBehaviour behaviour;
  };
  const std::vector<Case> cases = {
      {"silent at accept", testing::TwsBehaviour::SilentAtAccept},
      {"silent after the handshake", testing::TwsBehaviour::SilentAfterHandshake},
      {"closes at accept", testing::TwsBehaviour::CloseAtAccept},
  };
  DiagnosticCapture diagnostics;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTwsOptions options;
    options.behaviour = c.behaviour;
    FakeTws tws(options);
    // Both limits are shortened because the first two rows fall silent at different stages.
    // Without a limit at either stage connect would hang there instead of returning an error.
    Timings timings = fast_timings();
    timings.handshake_timeout = 300ms;
    timings.ready_timeout = 300ms;
    auto connected = connect(config_for(tws), timings);
    ASSERT_FALSE(connected);
    EXPECT_TRUE(connected.error().message.starts_with("Failed to connect to TWS/Gateway at " + tws.address()))
        << connected.error().message;
  }
}

}  // namespace
}  // namespace vornix::ibkr::test
