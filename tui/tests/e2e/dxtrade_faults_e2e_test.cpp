// The real vornix-tui in a tmux pane against a DXtrade platform on 127.0.0.1
// that fails in one way, once: a login page answered 503, a login answered
// with a page instead of JSON, a push channel cut in the middle of a frame, a
// Close frame with the TCP connection left open, a server that cannot be
// reached, a server that never answers, a push channel that goes silent, an
// order answered 500 and then an order never answered. Each run connects (or
// tries to), meets its fault, and checks three things: the status line names
// the fault, the terminal still answers a key, and once the fault is gone "c"
// (after "d" when a session is held) connects again and shows the account.
// These runs keep a session whose stream has ended (auto_reconnect off);
// reconnect_e2e_test.cpp has the runs that come back by themselves.
//
// Several faults end at one of the program's time limits. Runs shorten them
// through VORNIX_TEST_LIMITS (an HTTP connect gives up after 2 s instead of
// 10 s and an order after 10 s instead of 30 s, a push channel without a
// byte is given up after 4 s instead of 30 s, a closing handshake is cut
// after 1 s instead of 5 s); the silent login page keeps the real 30 s
// limit. The waits below are bounded above those.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.hpp"
#include "fault_run.hpp"
#include "vornix/testing/dxtrade_frames.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::tui {
namespace {

using Json = nlohmann::json;
using testing::e2e::eventually;
using testing::e2e::Tmux;
using vornix::testing::LoopbackServer;
using vornix::testing::Response;
namespace frames = vornix::testing::dxtrade_frames;
using namespace std::chrono_literals;

// capture-pane drops trailing blanks, so a badge at the end of the title
// bar shows without its last space.
const std::string kConnected = " CONNECTED";
const std::string kStreamClosed = "Stream closed — press c to reconnect";

// A port where a connect never completes: a listener that accepts nothing
// and whose queue of connections is already full, so the kernel drops
// every further connection request (the way a host behind a firewall that
// drops packets looks to a client). Its sockets are closed on exec: the
// tmux server started afterwards must not hold the port.
class BlockedPort {
 public:
  BlockedPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Its connections inherit the flag, so the platform can take the port
    // over while they are still closing.
    const int one = 1;
    if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot open a listener on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~BlockedPort() {
    for (int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  BlockedPort(const BlockedPort&) = delete;
  BlockedPort& operator=(const BlockedPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::array<int, 3> fillers_{};
  std::uint16_t port_ = 0;
};

// The platform of every run: accounts DEMO-1 (current, paper), DEMO-2 and
// LIVE-1; a position of 100 AAPL and the working order 7001 to sell 10 AAPL.
// A run may start with the platform's port blocked instead, and bring the
// platform up there later.
class DxtradeRun {
 public:
  DxtradeRun(bool platform_up, const std::string& limits) {
    std::uint16_t port = 0;
    if (platform_up) {
      start_platform(0);
      port = fake->server().port();
    } else {
      blocked.emplace();
      port = blocked->port();
    }
    base_url_ = "http://127.0.0.1:" + std::to_string(port);
    testing::write_file(home.path() / ".config/vornix/config.toml",
                        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + base_url_ +
                            "\"\n\n[tui]\nrefresh_ms = 100\nauto_reconnect = false\ndebug_log = \"" + debug_log().string() +
                            "\"\n");
    testing::e2e::start_tui_in_pane(tmux, home.path(), credentials().username, credentials().password,
                                    testing::e2e::kQuickLimits + limits);
  }

  static vornix::testing::FakeDxtradeOptions credentials() {
    vornix::testing::FakeDxtradeOptions options;
    options.username = "fault-trader";
    options.password = "fault-pass";
    return options;
  }

  // The platform on the blocked port.
  void unblock() {
    const std::uint16_t port = blocked->port();
    blocked.reset();
    start_platform(port);
  }

  const std::string& base_url() const { return base_url_; }
  std::filesystem::path debug_log() const { return home.path() / "vornix-debug.log"; }
  LoopbackServer& server() { return fake->server(); }

  // Waits for every text on the screen (and none of `absent`); the test
  // fails with the last screen when they do not come.
  bool sees(const std::vector<std::string>& present, const std::vector<std::string>& absent = {}) {
    const bool seen = tmux.wait_for(present, absent, screen);
    EXPECT_TRUE(seen) << "waited for " << ::testing::PrintToString(present) << " without "
                      << ::testing::PrintToString(absent) << "; the screen:\n"
                      << screen;
    return seen;
  }

  // The account as the platform's greeting shows it.
  bool shows_the_account() { return sees({kConnected, "DEMO-1", "PAPER", "AAPL", " Orders (1) "}, {"DISCONNECTED"}); }

  bool connects() {
    tmux.keys("c");
    return shows_the_account();
  }

  // A debug log line with this text (the status line may cut a long one).
  bool logged(const std::string& text) {
    return eventually([&] { return testing::read_file(debug_log()).find(text) != std::string::npos; }, 10s);
  }

  testing::TempDir home;
  std::optional<BlockedPort> blocked;
  std::optional<vornix::testing::FakeDxtrade> fake;
  std::optional<vornix::testing::DxtradePlatform> platform;  // after fake: it goes first
  Tmux tmux;
  std::string screen;

 private:
  void start_platform(std::uint16_t port) {
    auto options = credentials();
    options.port = port;
    fake.emplace(options);
    platform.emplace(*fake);
  }

  std::string base_url_;
};

struct DxtradeFault {
  std::string name;
  // false: the run starts with the platform's port blocked.
  bool platform_up;
  // Injects the fault into a program that waits disconnected, and checks
  // that the status line reports it. It may connect first.
  std::function<void(DxtradeRun&)> meet;
  // Takes the fault away again.
  std::function<void(DxtradeRun&)> remove;
  // Further VORNIX_TEST_LIMITS entries, each starting with a comma.
  std::string limits = {};
};

void PrintTo(const DxtradeFault& fault, std::ostream* out) { *out << fault.name; }

// A connect failed with this error. The version at the right end of the
// status line covers what goes beyond it, so the screen is checked for the
// start of the message and the debug log for all of it.
void connect_failed_with(DxtradeRun& run, const std::string& error) {
  ASSERT_TRUE(run.sees({"Connection failed: " + error.substr(0, 60), "DISCONNECTED"}, {kConnected}));
  EXPECT_TRUE(run.logged("connection failed: " + error)) << testing::read_file(run.debug_log());
}

void connect_fails_with(DxtradeRun& run, const std::string& error) {
  run.tmux.keys("c");
  connect_failed_with(run, error);
}

// The push channel ends under a session that is connected: the session's
// data stays, the badge and the status line say the stream is closed.
void stream_closes(DxtradeRun& run) { ASSERT_TRUE(run.sees({" STREAM CLOSED", kStreamClosed, "DEMO-1", "AAPL"}, {kConnected})); }

std::vector<DxtradeFault> dxtrade_faults() {
  return {
      {
          "LoginPage503",
          true,
          [](DxtradeRun& run) {
            run.server().force_answer("GET", "/", Response::text(503, "Service Temporarily Unavailable"));
            connect_fails_with(run, "HTTP error: HTTP 503 from " + run.base_url() +
                                        ": Service Temporarily Unavailable");
          },
          [](DxtradeRun& run) { run.server().stop_forcing("GET", "/"); },
      },
      {
          "LoginAnsweredWithAPage",
          true,
          [](DxtradeRun& run) {
            run.server().force_answer(
                "POST", "/api/auth/login",
                Response::text(200, "<html><body>Scheduled maintenance</body></html>", "text/html"));
            connect_fails_with(run, "IO error: Failed to read JSON: ");
          },
          [](DxtradeRun& run) { run.server().stop_forcing("POST", "/api/auth/login"); },
      },
      {
          "PushChannelCutMidFrame",
          true,
          [](DxtradeRun& run) {
            ASSERT_TRUE(run.connects());
            ASSERT_TRUE(run.server().wait_for_websockets(1));
            // A whole order update first: it must reach the screen.
            const std::string update = frames::orders(
                "DEMO-1", Json::array({{{"orderId", 7001}, {"orderChainId", 7001}, {"version", 1},
                                        {"status", "WORKING"}, {"instrument", "AAPL"}, {"quantity", -10}},
                                       {{"orderId", 7002}, {"orderChainId", 7002}, {"version", 1},
                                        {"status", "WORKING"}, {"instrument", "MSFT"}, {"quantity", 5}}}));
            ASSERT_EQ(run.server().push_text(update), 1u);
            // Then an Atmosphere message cut short inside a whole frame, and
            // a frame cut short with the connection closed behind it.
            const std::string cut = frames::orders("DEMO-1", Json::array({{{"orderId", 7003}, {"version", 1}}}));
            ASSERT_EQ(run.server().push_text(cut.substr(0, cut.size() / 2)), 1u);
            const std::string frame = LoopbackServer::text_frame(update);
            ASSERT_EQ(run.server().push_raw(frame.substr(0, frame.size() / 2)), 1u);
            ASSERT_EQ(run.server().drop_websockets(), 1u);
            ASSERT_TRUE(run.sees({" Orders (2) ", "MSFT"}));
            stream_closes(run);
          },
          [](DxtradeRun&) {},
      },
      {
          "CloseFrameWithoutTcpClose",
          true,
          [](DxtradeRun& run) {
            // A hung channel reads nothing: the program's answer to the
            // Close is never read and the server never closes the connection.
            run.fake->set_push_hung(true);
            ASSERT_TRUE(run.connects());
            ASSERT_TRUE(run.server().wait_for_websockets(1));
            ASSERT_EQ(run.server().push_raw(LoopbackServer::close_frame(1001)), 1u);
            stream_closes(run);
          },
          [](DxtradeRun& run) { run.fake->set_push_hung(false); },
          ",dxtrade.channel_close=1s",
      },
      {
          "ServerUnreachable",
          false,
          [](DxtradeRun& run) {
            connect_fails_with(run, "HTTP error: GET " + run.base_url() +
                                        ": timed out: could not connect within 2 seconds");
          },
          [](DxtradeRun& run) { run.unblock(); },
          ",dxtrade.http_connect=2s",
      },
      {
          "ServerSilentAtLogin",
          true,
          [](DxtradeRun& run) {
            // At the real 30 s limit: the one run where the limit itself is
            // what is shown.
            run.server().force_answer("GET", "/", Response::no_answer());
            run.tmux.keys("c");
            ASSERT_TRUE(run.sees({"Connecting to dxTrade…", " CONNECTING…"}));
            // Still drawn while the connect waits: the configuration editor opens and closes.
            run.tmux.press("Escape");
            ASSERT_TRUE(run.sees({" Configuration "}));
            run.tmux.press("Escape");
            ASSERT_TRUE(run.sees({" CONNECTING…"}, {" Configuration "}));
            const std::string error = "HTTP error: GET " + run.base_url() +
                                      ": timed out: no complete answer within 30 seconds";
            connect_failed_with(run, error);
          },
          [](DxtradeRun& run) { run.server().stop_forcing("GET", "/"); },
      },
      {
          "PushChannelSilent",
          true,
          [](DxtradeRun& run) {
            // Connected, then not a byte more, not even a pong: the program
            // pings after half the idle limit and gives the channel up after
            // all of it.
            run.fake->set_push_hung(true);
            ASSERT_TRUE(run.connects());
            stream_closes(run);
          },
          [](DxtradeRun& run) { run.fake->set_push_hung(false); },
          ",dxtrade.channel_idle=4s",
      },
      {
          "OrderAnswered500ThenNeverAnswered",
          true,
          [](DxtradeRun& run) {
            ASSERT_TRUE(run.connects());
            // The position makes AAPL the active symbol; a quote gives "!" its price.
            run.tmux.press("Down");
            ASSERT_TRUE(run.sees({"  AAPL  no quote"}));
            ASSERT_TRUE(run.server().wait_for_websockets(1));
            ASSERT_EQ(run.server().push_text(frames::quotes(
                          Json::array({{{"symbol", "AAPL"}, {"bid", 10.0}, {"ask", 10.25}, {"markPrice", 10.1}}}))),
                      1u);
            ASSERT_TRUE(run.sees({"Ask 10.25"}));
            const std::string order_url = run.base_url() + "/api/orders/single";

            run.server().force_answer("POST", "/api/orders/single", Response::text(500, "Internal error"));
            run.tmux.keys("!");
            ASSERT_TRUE(run.sees({"Buy error: HTTP error: HTTP 500: Internal error (from " + order_url + ")"}));

            // Never answered: the order waits for the request's time limit
            // on the broker worker, while the screen goes on: an order
            // update pushed meanwhile is shown at once and the keys answer.
            run.server().force_answer("POST", "/api/orders/single", Response::no_answer());
            ASSERT_TRUE(testing::e2e::send_same_order_again(
                run.tmux, "!", [&] { return run.server().requests_to("/api/orders/single").size() == 2; }));
            ASSERT_EQ(run.server().push_text(frames::orders(
                          "DEMO-1", Json::array({{{"orderId", 7001}, {"orderChainId", 7001}, {"version", 2},
                                                  {"status", "CANCELLED"}, {"instrument", "AAPL"},
                                                  {"quantity", -10}}}))),
                      1u);
            // A cancel nobody asked for here is told on the status line.
            ASSERT_TRUE(run.sees({"CANCELLED", "Cancelled SELL 10 AAPL (order 7001)"}));
            run.tmux.press("Escape");
            ASSERT_TRUE(run.sees({" Configuration "}));
            run.tmux.press("Escape");
            ASSERT_TRUE(run.sees({"Cancelled SELL 10 AAPL (order 7001)"}, {" Configuration "}));
            // The rest, "answer within 10 seconds", is under the version text.
            ASSERT_TRUE(run.sees({"Buy error: HTTP error: POST " + order_url + ": timed out: no complete"}));
            EXPECT_EQ(run.server().requests_to("/api/orders/single").size(), 2u) << "an order is never sent twice";
          },
          [](DxtradeRun& run) { run.server().stop_forcing("POST", "/api/orders/single"); },
          // Long enough for the keys pressed while the order is out.
          ",dxtrade.http_total=10s",
      },
  };
}

// An order the server never answers: the screen keeps drawing (a quote
// pushed meanwhile shows), and "q" ends the program once the order's
// request has met its time limit, dropping the order queued behind it.
TEST(DxtradeStalledOrder, ScreenDrawsAndQuitWaitsForTheCallInFlight) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  // Long enough for the keys pressed while the order is out.
  DxtradeRun run(true, ",dxtrade.http_total=15s");
  ASSERT_TRUE(run.sees({"DISCONNECTED", "press c to connect"}));
  ASSERT_TRUE(run.connects());
  run.tmux.press("Down");
  ASSERT_TRUE(run.sees({"  AAPL  no quote"}));
  ASSERT_TRUE(run.server().wait_for_websockets(1));
  const auto push_ask = [&](double ask) {
    return run.server().push_text(frames::quotes(
        Json::array({{{"symbol", "AAPL"}, {"bid", 10.0}, {"ask", ask}, {"markPrice", 10.1}}})));
  };
  ASSERT_EQ(push_ask(10.25), 1u);
  ASSERT_TRUE(run.sees({"Ask 10.25"}));

  run.server().force_answer("POST", "/api/orders/single", Response::no_answer());
  run.tmux.keys("!");
  ASSERT_TRUE(run.sees({"Sending Buy AAPL ×1 @ 10.25…"}));
  ASSERT_TRUE(eventually([&] { return run.server().requests_to("/api/orders/single").size() == 1; }));
  // Queued behind the order that is out, at the new price.
  ASSERT_EQ(push_ask(10.5), 1u);
  ASSERT_TRUE(run.sees({"Ask 10.50"}));
  // A second press, not the key held down: it comes after hotkey_repeat_ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  run.tmux.keys("!");
  ASSERT_TRUE(run.sees({"Sending Buy AAPL ×1 @ 10.50…"}));

  run.tmux.keys("q");
  // Within the request's 15 s limit and the disconnect's own.
  ASSERT_TRUE(run.sees({"vornix-exit=0"}));
  EXPECT_NE(run.screen.find("Disconnected — 1 call to the broker not sent"), std::string::npos) << run.screen;
  EXPECT_EQ(run.server().requests_to("/api/orders/single").size(), 1u) << "the queued order is never sent";
}

class DxtradeFaultEndToEnd : public ::testing::TestWithParam<DxtradeFault> {};

TEST_P(DxtradeFaultEndToEnd, ReportedRespondsAndConnectsAgain) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  const DxtradeFault& fault = GetParam();
  DxtradeRun run(fault.platform_up, fault.limits);
  ASSERT_TRUE(run.sees({"DISCONNECTED", "press c to connect"}));

  fault.meet(run);
  if (HasFatalFailure()) return;

  testing::e2e::responds_then_connects_again(run, fault.remove);
}

INSTANTIATE_TEST_SUITE_P(Faults, DxtradeFaultEndToEnd, ::testing::ValuesIn(dxtrade_faults()),
                         [](const ::testing::TestParamInfo<DxtradeFault>& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace vornix::tui
