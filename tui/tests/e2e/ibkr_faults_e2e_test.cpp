// The real vornix-tui in a tmux pane against a TWS on 127.0.0.1 that fails
// in one way, once: nothing listening (connection refused), every client id
// the connect tries already in use (error 326), the connection dropped in the middle of a
// message, and a TWS that accepts and then never answers. Each run connects
// (or tries to), meets its fault, and checks three things: the status line
// names the fault, the terminal still answers a key, and once the fault is
// gone "c" (after "d" when a session is held) connects again and shows the
// account. These runs keep a session whose stream has ended (auto_reconnect
// off); reconnect_e2e_test.cpp has the runs that come back by themselves.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "fault_run.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace vornix::tui {
namespace {

using testing::e2e::eventually;
using testing::e2e::Tmux;
using vornix::testing::FakeTws;
using vornix::testing::FakeTwsOptions;
using namespace std::chrono_literals;

// capture-pane drops trailing blanks, so a badge at the end of the title
// bar shows without its last space.
const std::string kConnected = " CONNECTED";

// A port that nothing listens on: a fake TWS is started there and stopped.
std::uint16_t closed_port() {
  const FakeTws probe;
  return probe.port();
}

// The default fake TWS: paper account DU1234567, 100 AAPL and 50 MSFT, the
// working order 1000 to buy 10 MSFT.
class TwsRun {
 public:
  explicit TwsRun(std::uint16_t port) : port_(port) {
    testing::write_file(home.path() / ".config/vornix/config.toml",
                        "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"" + address() +
                            "\"\n\n[tui]\nrefresh_ms = 100\nauto_reconnect = false\ndebug_log = \"" + debug_log().string() + "\"\n");
    testing::e2e::start_tui_in_pane(tmux, home.path(), "unused", "unused");
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }
  std::filesystem::path debug_log() const { return home.path() / "vornix-debug.log"; }

  bool sees(const std::vector<std::string>& present, const std::vector<std::string>& absent = {}) {
    const bool seen = tmux.wait_for(present, absent, screen);
    EXPECT_TRUE(seen) << "waited for " << ::testing::PrintToString(present) << " without "
                      << ::testing::PrintToString(absent) << "; the screen:\n"
                      << screen;
    return seen;
  }

  bool connects() {
    tmux.keys("c");
    return sees({kConnected, "DU1234567", "PAPER", "AAPL", "MSFT", "Connected to ibkr"}, {"DISCONNECTED"});
  }

  // A debug log line with this text (the status line may cut a long one).
  bool logged(const std::string& text) {
    const bool found =
        eventually([&] { return testing::read_file(debug_log()).find(text) != std::string::npos; }, 10s);
    EXPECT_TRUE(found) << "no debug log line with " << text << " in\n" << testing::read_file(debug_log());
    return found;
  }

  testing::TempDir home;
  std::optional<FakeTws> tws;
  Tmux tmux;
  std::string screen;

 private:
  std::uint16_t port_;
};

struct TwsFault {
  std::string name;
  // Injects the fault into a program that waits disconnected (starting the
  // fake TWS as the fault needs it) and checks that the status line reports it.
  std::function<void(TwsRun&)> meet;
  // Takes the fault away again, with a TWS listening at the address.
  std::function<void(TwsRun&)> remove;
};

void PrintTo(const TwsFault& fault, std::ostream* out) { *out << fault.name; }

// The first connect fails. On a 120-column terminal the status line shows
// the message up to the client id; the version at its right end covers the
// cause, which the debug log holds in full.
void connect_fails_with(TwsRun& run, const std::string& error) {
  run.tmux.keys("c");
  const std::string message =
      "config error: Failed to connect to TWS/Gateway at " + run.address() + " (client_id=2001)";
  ASSERT_TRUE(run.sees({"Connection failed: " + message, "DISCONNECTED"}, {kConnected}));
  ASSERT_TRUE(run.logged("connection failed: " + message + ": " + error));
}

FakeTwsOptions with_port(std::uint16_t port) {
  FakeTwsOptions options;
  options.port = port;
  return options;
}

std::vector<TwsFault> tws_faults() {
  return {
      {
          "ConnectionRefused",
          [](TwsRun& run) {
            connect_fails_with(run, "cannot connect to " + run.address() +
                                        ": Connection refused — is TWS/Gateway running and accepting API connections?");
          },
          [](TwsRun& run) { run.tws.emplace(with_port(run.port())); },
      },
      {
          "ClientIdInUse",
          [](TwsRun& run) {
            auto options = with_port(run.port());
            options.client_ids_in_use = {2001, 2002, 2003, 2004, 2005};
            run.tws.emplace(options);
            connect_fails_with(run, "TWS refused the session (client id 2005): error 326: Unable to connect as the "
                                    "client id is already in use.");
          },
          [](TwsRun& run) { run.tws->set_client_ids_in_use({}); },
      },
      {
          "DroppedMidMessage",
          [](TwsRun& run) {
            run.tws.emplace(with_port(run.port()));
            ASSERT_TRUE(run.connects());
            // A whole order update first: it must reach the screen.
            ASSERT_GT(run.tws->fill_order(1000, 400.0), 0u);
            ASSERT_TRUE(run.sees({"FILLED"}));
            auto order = *run.tws->order(1000);
            order.status = "Cancelled";
            ASSERT_EQ(run.tws->close_mid_message(vornix::testing::tws_frames::order_status(order)), 1u);
            ASSERT_TRUE(run.sees({" STREAM CLOSED", "Stream closed — press c to reconnect", "DU1234567",
                                  "FILLED"},
                                 {kConnected}));
          },
          [](TwsRun&) {},
      },
      {
          "SilentAfterAccept",
          [](TwsRun& run) {
            auto options = with_port(run.port());
            options.behaviour = vornix::testing::TwsBehaviour::SilentAtAccept;
            run.tws.emplace(options);
            connect_fails_with(run, "no answer from TWS at " + run.address() + " within 5000 ms");
          },
          [](TwsRun& run) { run.tws->set_behaviour(vornix::testing::TwsBehaviour::Normal); },
      },
  };
}

class IbkrFaultEndToEnd : public ::testing::TestWithParam<TwsFault> {};

TEST_P(IbkrFaultEndToEnd, ReportedRespondsAndConnectsAgain) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
  const TwsFault& fault = GetParam();
  TwsRun run(closed_port());
  ASSERT_TRUE(run.sees({"DISCONNECTED", "press c to connect"}));

  fault.meet(run);
  if (HasFatalFailure()) return;

  testing::e2e::responds_then_connects_again(run, fault.remove);
}

INSTANTIATE_TEST_SUITE_P(Faults, IbkrFaultEndToEnd, ::testing::ValuesIn(tws_faults()),
                         [](const ::testing::TestParamInfo<TwsFault>& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace vornix::tui
