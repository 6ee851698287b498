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

}  // namespace
}  // namespace vornix::dxtrade::test
