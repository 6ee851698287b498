// Account selection during connect: the switch request, the reopened push
// channel, and the live-account guard.
#include <future>

#include "dxtrade_fixture.hpp"
#include "vornix/dxtrade/connect.hpp"
#include "vornix/dxtrade/handle.hpp"

namespace vornix::dxtrade::test {
namespace {

using testing::DxtradePlatform;
using testing::DxtradePlatformOptions;
using testing::PlatformAccount;
using testing::FakeDxtrade;

class Connect : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(keyring_.store("trader", "s3cret pass")); }
  PrivateKeyring keyring_;
};

std::vector<std::string> request_paths(const FakeDxtrade& fake) {
  std::vector<std::string> paths;
  for (const auto& request : const_cast<FakeDxtrade&>(fake).server().requests()) {
    paths.push_back(request.method + " " + request.path());
  }
  return paths;
}

TEST_F(Connect, ConfiguredAccountSwitchesAndReopensTheChannel) {
  FakeDxtrade fake;
  DxtradePlatform platform(fake);
  auto session = connect(config_for(fake.base_url(), "DEMO-2"), fast_timings());
  ASSERT_TRUE(session) << session.error().display();

  EXPECT_EQ(request_paths(fake),
            (std::vector<std::string>{"GET /", "POST /api/auth/login", "GET /client/connector",
                                      "POST /api/accounts/switch", "GET /client/connector"}));
  const auto requests = fake.server().requests();
  EXPECT_EQ(requests[3].target, "/api/accounts/switch?accountId=DEMO-2");
  // The second channel goes out with the cookie the switch answer set.
  EXPECT_NE(requests[4].header("Cookie").value_or("").find("dx-account=DEMO-2"), std::string::npos);

  // Everything comes from the second channel: its account, metrics and tracking id.
  EXPECT_EQ(session->state.current_account_id(), "DEMO-2");
  ASSERT_TRUE(session->state.metrics);
  EXPECT_EQ(session->state.metrics->equity, 11000.0);
  EXPECT_EQ(session->state.orders.size(), 1u);
  EXPECT_EQ(session->state.positions.size(), 1u);
  auto handle = std::dynamic_pointer_cast<DxTradeHandle>(session->handle);
  EXPECT_EQ(handle->tracking_id(), "0A1B2C3D-4E5F-4A6B-9C7D-8E9F0A1B2C3D");
  EXPECT_EQ(handle->account_id(), "DEMO-2");
  // The first channel was closed by the client with a close frame.
  EXPECT_TRUE(fake.server().wait_for_websocket_event(testing::WsEvent::Kind::Close));
}

TEST_F(Connect, ServersChoiceIsConfirmedAndTheChannelKept) {
  FakeDxtrade fake;
  DxtradePlatform platform(fake);
  auto session = connect(config_for(fake.base_url(), "DEMO-1"), fast_timings());
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(request_paths(fake),
            (std::vector<std::string>{"GET /", "POST /api/auth/login", "GET /client/connector",
                                      "POST /api/accounts/switch"}));
  EXPECT_EQ(session->state.current_account_id(), "DEMO-1");
}

// With live trading allowed; without, the guard refuses (below).
TEST_F(Connect, RefusedSwitchIsReportedAndTheConnectGoesOn) {
  FakeDxtrade fake;
  DxtradePlatform platform(fake);
  DiagnosticCapture diagnostics;
  auto session = connect(config_for(fake.base_url(), "GHOST", true), fast_timings());
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{
                R"([auth] switch_account got 400 for account GHOST: {"error":"unknown account GHOST"})"});
  // The account differed from the server's, so the channel was reopened all the same.
  EXPECT_EQ(fake.server().requests_to("/client/connector").size(), 2u);
  EXPECT_EQ(session->state.current_account_id(), "DEMO-1");
  EXPECT_EQ(std::dynamic_pointer_cast<DxTradeHandle>(session->handle)->account_id(), "GHOST");
}

struct GuardCase {
  const char* name;
  std::optional<bool> paper_money;
  bool allow_live;
  std::optional<std::string> refused_text;  // nothing: the connect succeeds
};

void PrintTo(const GuardCase& test_case, std::ostream* os) { *os << test_case.name; }

class LiveAccountGuard : public Connect, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(LiveAccountGuard, RefusesAccountsNotKnownAsPaper) {
  FakeDxtrade fake;
  DxtradePlatformOptions options;
  options.accounts = {{"ACC-7", GetParam().paper_money}};
  options.current_account = "ACC-7";
  DxtradePlatform platform(fake, options);
  auto session = connect(config_for(fake.base_url(), std::nullopt, GetParam().allow_live),
                         fast_timings());
  if (!GetParam().refused_text) {
    ASSERT_TRUE(session) << session.error().display();
    return;
  }
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, core::Error::Kind::LiveAccountGuard);
  EXPECT_EQ(session.error().display(), *GetParam().refused_text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveAccountGuard,
    ::testing::Values(
        GuardCase{"paper_passes", true, false, std::nullopt},
        GuardCase{"flag_absent", std::nullopt, false,
                  "live account guard: account ACC-7 is not a paper account (paperMoney=None). "
                  "Set allow_live = true to trade on live accounts."},
        GuardCase{"live", false, false,
                  "live account guard: account ACC-7 is not a paper account (paperMoney=Some(false)). "
                  "Set allow_live = true to trade on live accounts."},
        GuardCase{"live_allowed", false, true, std::nullopt}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct TradedAccountCase {
  const char* name;
  std::string configured;
  bool switch_refused;
  std::optional<core::Error> refusal;  // nothing: the connect succeeds
};

void PrintTo(const TradedAccountCase& test_case, std::ostream* os) { *os << test_case.name; }

class GuardCoversTheTradedAccount : public Connect,
                                    public ::testing::WithParamInterface<TradedAccountCase> {};

// The handle trades in the configured account. A refused switch leaves the
// server's paper account current; the guard must judge the account the orders
// would go to, not the one the screen shows.
TEST_P(GuardCoversTheTradedAccount, WhenTheSwitchDidNotHappen) {
  FakeDxtrade fake;
  DxtradePlatform platform(fake);  // DEMO-1 (paper, current), DEMO-2 (paper), LIVE-1 (live)
  if (GetParam().switch_refused) {
    platform.answer_with("POST", "/api/accounts/switch",
                         testing::Response::json(R"({"error":"switch not allowed"})", 403));
  }
  DiagnosticCapture diagnostics;  // keeps the refused switch's line off the test's output
  auto session = connect(config_for(fake.base_url(), GetParam().configured), fast_timings());
  EXPECT_EQ(fake.server().requests_to("/api/accounts/switch").size(), 1u);
  if (!GetParam().refusal) {
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(session->state.current_account_id(), GetParam().configured);
    EXPECT_EQ(std::dynamic_pointer_cast<DxTradeHandle>(session->handle)->account_id(),
              GetParam().configured);
    return;
  }
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), *GetParam().refusal) << session.error().display();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardCoversTheTradedAccount,
    ::testing::Values(
        TradedAccountCase{"live_switch_refused", "LIVE-1", true,
                          core::Error::live_account_guard("LIVE-1", false)},
        TradedAccountCase{"paper_switch_refused", "DEMO-2", true,
                          core::Error::live_account_guard("DEMO-2", true)},
        TradedAccountCase{"unlisted_account", "GHOST", false,
                          core::Error::live_account_guard("GHOST", std::nullopt)},
        TradedAccountCase{"paper_switch_accepted", "DEMO-2", false, std::nullopt},
        TradedAccountCase{"live_switch_accepted", "LIVE-1", false,
                          core::Error::live_account_guard("LIVE-1", false)}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(Connect, NoAccountAtAllIsRefusedAsUnknown) {
  FakeDxtrade fake;
  DxtradePlatformOptions options;
  options.current_account = std::nullopt;
  DxtradePlatform platform(fake, options);
  auto session = connect(config_for(fake.base_url(), std::nullopt), fast_timings());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), core::Error::live_account_guard("unknown", std::nullopt));
  // Without a target there is nothing to switch to.
  EXPECT_TRUE(fake.server().requests_to("/api/accounts/switch").empty());
}

// The one connect with the production waits: the server's greeting, its
// close, and the fixed pause after the switch.
TEST_F(Connect, WorksWithTheRealWindows) {
  FakeDxtrade fake;
  DxtradePlatform platform(fake);
  auto pending = std::async(std::launch::async, [&] {
    return connect(config_for(fake.base_url(), std::nullopt), Timings{});
  });
  ASSERT_TRUE(fake.server().wait_for_websockets(1));
  fake.server().close_websockets();
  auto session = pending.get();
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(session->state.current_account_id(), "DEMO-1");
  EXPECT_EQ(std::dynamic_pointer_cast<DxTradeHandle>(session->handle)->tracking_id(),
            "6f1a9b3c-2d4e-4f5a-8b6c-7d8e9f0a1b2c");
}

// The account shows while the connect goes on: the connect hands the state
// of the account it will trade in to the progress sink as the push channel
// delivers it, before the handshake's window has ended and the switch has
// gone out, while the requests stay exactly those of a connect without a
// sink. Another account's state, or one the live-account guard refuses,
// never shows.
struct ProgressCase {
  const char* name;
  std::optional<std::string> configured;
  std::vector<PlatformAccount> accounts;
  bool allow_live;
  bool switch_refused;
  std::optional<std::string> shown;  // the account every progress shows; nothing: none shows
  std::size_t switches_before_first;
};

void PrintTo(const ProgressCase& test_case, std::ostream* os) { *os << test_case.name; }

class ConnectProgress : public Connect, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ConnectProgress, ShowsTheAccountItWillTradeInAtOnce) {
  const ProgressCase& c = GetParam();
  FakeDxtrade fake;
  DxtradePlatformOptions options;
  options.accounts = c.accounts;
  DxtradePlatform platform(fake, options);
  if (c.switch_refused) {
    platform.answer_with("POST", "/api/accounts/switch", testing::Response::json(R"({"error":"no"})", 403));
  }
  struct Shown {
    core::AppState state;
    std::size_t switches_sent;
    std::size_t channels_opened;
  };
  std::vector<Shown> shown;
  DiagnosticCapture diagnostics;  // a refused switch's line
  auto timings = fast_timings();
  auto session = connect(config_for(fake.base_url(), c.configured, c.allow_live), timings, {},
                         [&](core::ConnectProgress progress) {
                           shown.push_back({std::move(progress.state),
                                            fake.server().requests_to("/api/accounts/switch").size(),
                                            fake.server().requests_to("/client/connector").size()});
                         });

  if (!c.shown) {
    EXPECT_TRUE(shown.empty()) << shown.front().state.current_account_id().value_or("none");
    return;
  }
  ASSERT_TRUE(session) << session.error().display();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().switches_sent, c.switches_before_first);
  for (const auto& one : shown) {
    EXPECT_EQ(one.state.current_account_id(), c.shown);
    EXPECT_EQ(one.channels_opened, c.switches_before_first + 1) << "the channel of the account traded in";
  }
  // The greeting's account data, as the session itself starts with it.
  const core::AppState& last = shown.back().state;
  EXPECT_EQ(last.positions.size(), session->state.positions.size());
  EXPECT_EQ(last.orders.size(), session->state.orders.size());
  ASSERT_TRUE(last.metrics);
  EXPECT_EQ(last.metrics->equity, session->state.metrics->equity);
  EXPECT_EQ(last.positions.size(), 1u);
  EXPECT_EQ(last.orders.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectProgress,
    ::testing::Values(
        ProgressCase{"servers_choice", std::nullopt, {{"DEMO-1", true}, {"DEMO-2", true}}, false, false, "DEMO-1", 0},
        ProgressCase{"configured_is_the_servers", "DEMO-1", {{"DEMO-1", true}}, false, false, "DEMO-1", 0},
        ProgressCase{"configured_after_the_switch", "DEMO-2", {{"DEMO-1", true}, {"DEMO-2", true}}, false, false,
                     "DEMO-2", 1},
        ProgressCase{"live_refused", std::nullopt, {{"DEMO-1", false}}, false, false, std::nullopt, 0},
        ProgressCase{"live_allowed", std::nullopt, {{"DEMO-1", false}}, true, false, "DEMO-1", 0},
        ProgressCase{"switch_refused_leaves_another_account", "DEMO-2", {{"DEMO-1", true}, {"DEMO-2", true}}, true,
                     true, std::nullopt, 0}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// A sink changes nothing on the wire: the same requests in the same order.
TEST_F(Connect, ProgressLeavesTheRequestsAsTheyAre) {
  std::vector<std::vector<std::string>> paths;
  for (const bool with_sink : {false, true}) {
    FakeDxtrade fake;
    DxtradePlatform platform(fake);
    core::ConnectProgressSink sink;
    if (with_sink) sink = [](core::ConnectProgress) {};
    ASSERT_TRUE(connect(config_for(fake.base_url(), "DEMO-2"), fast_timings(), {}, sink));
    paths.push_back(request_paths(fake));
  }
  EXPECT_EQ(paths[0], paths[1]);
}

}  // namespace
}  // namespace vornix::dxtrade::test
