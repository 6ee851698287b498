// The real vornix-tui in a tmux pane reconnecting by itself (auto_reconnect
// is on by default) after the connection drops: the DXtrade platform stopped
// and started again on the same port, its push channel closed by the server,
// a live account met on the way back, a session that expires under an
// order, and a TWS that goes away and comes back. The waits are the
// program's own (the first attempt comes 1 s after the loss, give or take a
// fifth).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.hpp"
#include "vornix/testing/dxtrade_frames.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace vornix::tui {
namespace {

using Json = nlohmann::json;
using testing::e2e::eventually;
using testing::e2e::Tmux;
namespace frames = vornix::testing::dxtrade_frames;
using namespace std::chrono_literals;

// capture-pane drops trailing blanks, so a badge at the end of the title
// bar shows without its last space.
const std::string kConnected = " CONNECTED";
const std::string kReconnecting = " RECONNECTING (attempt ";

// The journal's rows for one order id, read through a connection of the test's own.
int journal_rows_of(const std::filesystem::path& home, const std::string& order_id) {
  sqlite3* db = nullptr;
  int rows = -1;
  const auto path = home / ".local/share/vornix/orders.db";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM orders WHERE order_id = ?1", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(count, 1, order_id.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      rows = sqlite3_column_int(count, 0);
    }
    sqlite3_finalize(count);
  }
  sqlite3_close(db);
  return rows;
}

// The canned platform: DEMO-1 (current, paper), DEMO-2, LIVE-1; 100 AAPL and
// the working order 7001. It can be stopped and started again on its port.
class DxtradeRun {
 public:
  DxtradeRun() {
    start_platform(0, {});
    port_ = fake->server().port();
    testing::write_file(home.path() / ".config/vornix/config.toml",
                        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"http://127.0.0.1:" + std::to_string(port_) +
                            "\"\n\n[tui]\nrefresh_ms = 100\ndebug_log = \"" + debug_log().string() + "\"\n");
    testing::e2e::start_tui_in_pane(tmux, home.path(), credentials().username, credentials().password);
  }

  static vornix::testing::FakeDxtradeOptions credentials() {
    vornix::testing::FakeDxtradeOptions options;
    options.username = "reconnect-trader";
    options.password = "reconnect-pass";
    return options;
  }

  void stop_platform() {
    platform->stop_pushing();
    platform.reset();
    fake.reset();
  }

  // On the same port as before, once the old server's connections are gone
  // (bounded: a port still held fails the test).
  void start_platform(std::uint16_t port, vornix::testing::DxtradePlatformOptions options) {
    auto fake_options = credentials();
    fake_options.port = port;
    ASSERT_TRUE(eventually([&] {
      try {
        fake.emplace(fake_options);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    }, 30s)) << "port " << port << " stays taken";
    platform.emplace(*fake, std::move(options));
  }
  void restart_platform(vornix::testing::DxtradePlatformOptions options = {}) { start_platform(port_, std::move(options)); }

  std::filesystem::path debug_log() const { return home.path() / "vornix-debug.log"; }

  bool sees(const std::vector<std::string>& present, const std::vector<std::string>& absent = {}) {
    const bool seen = tmux.wait_for(present, absent, screen);
    EXPECT_TRUE(seen) << "waited for " << ::testing::PrintToString(present) << " without "
                      << ::testing::PrintToString(absent) << "; the screen:\n"
                      << screen << "\nthe debug log:\n"
                      << testing::read_file(debug_log());
    return seen;
  }

  bool connects() {
    tmux.keys("c");
    return sees({kConnected, "DEMO-1", "PAPER", "AAPL", " Orders (1) "}, {"DISCONNECTED"});
  }

  // The AAPL position selected (AAPL active) and a quote for it.
  bool quotes_aapl() {
    tmux.press("Down");
    if (!sees({"  AAPL  no quote"})) return false;
    if (!fake->server().wait_for_websockets(1)) return false;
    fake->server().push_text(
        frames::quotes(Json::array({{{"symbol", "AAPL"}, {"bid", 10.0}, {"ask", 10.25}, {"markPrice", 10.1}}})));
    return sees({"Ask 10.25"});
  }

  testing::TempDir home;
  std::optional<vornix::testing::FakeDxtrade> fake;
  std::optional<vornix::testing::DxtradePlatform> platform;  // after fake: it goes first
  Tmux tmux;
  std::string screen;

 private:
  std::uint16_t port_ = 0;
};

struct DxtradeLoss {
  std::string name;
  // Takes the connection away from a connected program, brings it back and
  // checks what the program shows and does.
  std::function<void(DxtradeRun&)> run;
};

void PrintTo(const DxtradeLoss& loss, std::ostream* out) { *out << loss.name; }

std::vector<DxtradeLoss> dxtrade_losses() {
  return {
      {
          "PushChannelClosedByTheServer",
          [](DxtradeRun& run) {
            ASSERT_TRUE(run.fake->server().wait_for_websockets(1));
            ASSERT_EQ(run.fake->server().drop_websockets(), 1u);
            ASSERT_TRUE(run.sees({kConnected, "Reconnected after ", "DEMO-1", " Orders (1) "}, {"RECONNECTING"}));
            EXPECT_EQ(run.fake->server().requests_to("/api/auth/login").size(), 2u);
          },
      },
      {
          "SessionExpiredUnderAnOrder",
          [](DxtradeRun& run) {
            ASSERT_TRUE(run.quotes_aapl());
            run.fake->expire_session();
            run.tmux.keys("!");
            ASSERT_TRUE(run.sees({"Buy AAPL ×1 @ ", " → order "}));
            EXPECT_EQ(run.fake->server().requests_to("/api/orders/single").size(), 1u)
                << "the pre-check met the expired session; the order went once, after the new login";
            EXPECT_EQ(run.fake->server().requests_to("/api/auth/login").size(), 2u);
          },
      },
  };
}

// The platform stopped and started again on its port.
std::vector<DxtradeLoss> platform_restarts() {
  return {
      {
          "PlatformRestartedOnTheSamePort",
          [](DxtradeRun& run) {
            ASSERT_TRUE(run.quotes_aapl());
            run.stop_platform();
            // Stale while away; the keys answer, trading keys say why they cannot.
            ASSERT_TRUE(run.sees({kReconnecting, "Ask 10.25", "stale", "DEMO-1", "AAPL"}, {kConnected}));
            run.tmux.keys("b");
            ASSERT_TRUE(run.sees({"Not connected — reconnecting"}));
            run.tmux.keys("!");
            ASSERT_TRUE(run.sees({"Not connected — reconnecting"}));
            ASSERT_TRUE(run.sees({"Reconnect attempt ", " failed: "}));

            // Back with an order placed meanwhile (7002, MSFT).
            ASSERT_NO_FATAL_FAILURE(run.restart_platform());
            auto greeting = run.platform->greeting();
            greeting.push_back(frames::orders(
                "DEMO-1", Json::array({{{"orderId", 7001}, {"orderChainId", 7001}, {"version", 1},
                                        {"status", "WORKING"}, {"instrument", "AAPL"}, {"quantity", -10}},
                                       {{"orderId", 7002}, {"orderChainId", 7002}, {"version", 1},
                                        {"status", "WORKING"}, {"instrument", "MSFT"}, {"quantity", 5}}})));
            run.fake->set_push_greeting(greeting);
            ASSERT_TRUE(run.sees({kConnected, "Reconnected after ", " Orders (2) ", "MSFT", "DEMO-1"},
                                 {"stale", "RECONNECTING"}));
            // The selection and the active symbol came through; the quote is asked for again.
            ASSERT_TRUE(run.sees({"  AAPL  no quote"}));
            EXPECT_TRUE(eventually([&] { return !run.fake->server().requests_to("/api/marketdata").empty(); }, 10s));
            EXPECT_TRUE(eventually([&] { return journal_rows_of(run.home.path(), "7002") == 1; }, 10s))
                << "the order placed meanwhile is journaled";
          },
      },
      {
          "LiveAccountMetOnTheWayBack",
          [](DxtradeRun& run) {
            run.stop_platform();
            ASSERT_TRUE(run.sees({kReconnecting}));
            vornix::testing::DxtradePlatformOptions options;
            options.accounts = {{"DEMO-1", false}, {"DEMO-2", true}};
            ASSERT_NO_FATAL_FAILURE(run.restart_platform(options));
            ASSERT_TRUE(run.sees({"DISCONNECTED", "Reconnect stopped: live account guard: account DEMO-1"},
                                 {"RECONNECTING", kConnected}));
            // It stays stopped.
            std::this_thread::sleep_for(3s);
            ASSERT_TRUE(run.sees({"DISCONNECTED"}, {"RECONNECTING"}));
          },
      },
  };
}

class DxtradeReconnectEndToEnd : public ::testing::TestWithParam<DxtradeLoss> {};

TEST_P(DxtradeReconnectEndToEnd, ComesBackByItself) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  DxtradeRun run;
  ASSERT_TRUE(run.sees({"DISCONNECTED", "press c to connect"}));
  ASSERT_TRUE(run.connects());

  GetParam().run(run);
  if (HasFatalFailure()) return;

  run.tmux.keys("q");
  ASSERT_TRUE(run.sees({"vornix-exit=0"}));
}

INSTANTIATE_TEST_SUITE_P(Losses, DxtradeReconnectEndToEnd, ::testing::ValuesIn(dxtrade_losses()),
                         [](const ::testing::TestParamInfo<DxtradeLoss>& case_info) { return case_info.param.name; });
INSTANTIATE_TEST_SUITE_P(Restarts, DxtradeReconnectEndToEnd, ::testing::ValuesIn(platform_restarts()),
                         [](const ::testing::TestParamInfo<DxtradeLoss>& case_info) { return case_info.param.name; });

// TWS goes away (its nightly restart) and comes back on the same port a few
// seconds later: the terminal comes back to the same account with its open
// orders; "d" while it waits stops the reconnecting.
TEST(IbkrReconnectEndToEnd, TwsDroppedAndBack) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  std::optional<vornix::testing::FakeTws> tws{std::in_place};
  const std::uint16_t port = tws->port();
  testing::TempDir home;
  testing::write_file(home.path() / ".config/vornix/config.toml",
                      "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"127.0.0.1:" +
                          std::to_string(port) + "\"\n\n[tui]\nrefresh_ms = 100\n");
  Tmux tmux;
  std::string screen;
  testing::e2e::start_tui_in_pane(tmux, home.path(), "unused", "unused");
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
  tmux.keys("c");
  ASSERT_TRUE(tmux.wait_for({kConnected, "ibkr · client id 2001", "DU1234567", "MSFT"}, {"DISCONNECTED"}, screen))
      << screen;

  tws->drop_connections();
  tws.reset();
  ASSERT_TRUE(tmux.wait_for({kReconnecting, "DU1234567", "MSFT"}, {kConnected}, screen)) << screen;
  ASSERT_TRUE(tmux.wait_for({"Reconnect attempt 2 failed: "}, {}, screen)) << screen;
  vornix::testing::FakeTwsOptions options;
  options.port = port;
  tws.emplace(options);
  ASSERT_TRUE(tmux.wait_for({kConnected, "Reconnected after ", "DU1234567", "MSFT"}, {"RECONNECTING"}, screen))
      << screen;
  // The same client id as before, so the orders placed under it stay this session's to cancel.
  EXPECT_EQ(tws->client_ids(), std::vector<int>{2001});
  EXPECT_NE(screen.find("ibkr · client id 2001"), std::string::npos) << screen;
  EXPECT_TRUE(eventually([&] { return journal_rows_of(home.path(), "1000") >= 1; }, 10s))
      << "the open orders of the connect are journaled";

  // Gone again; "d" stops the reconnecting for good.
  tws->drop_connections();
  tws.reset();
  ASSERT_TRUE(tmux.wait_for({kReconnecting}, {}, screen)) << screen;
  tmux.keys("d");
  ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "Disconnected"}, {"RECONNECTING"}, screen)) << screen;
  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
}

}  // namespace
}  // namespace vornix::tui
