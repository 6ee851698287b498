// Event-to-screen latency: from a QUOTE frame written by the DXtrade fake
// platform on 127.0.0.1 to the new price leaving vornix-tui's main loop for
// the terminal (a pty). The loop runs as in the program: connect result
// picked up, stream started, events drained, one frame drawn, waiting on the
// terminal and the wake-up descriptor.
//
// Each iteration pushes one quote for the active symbol whose every digit
// differs from the last one shown, and times until its digits arrive on the
// pty. Reported: manual time per iteration plus the median and 99th
// percentile in milliseconds (goal: median under 5 ms), and per quote shown
// (each quote makes one frame) the write(2) calls that reached the pty
// (counter writes_per_frame, goal: at most 1, so that a terminal never shows
// half a frame; see terminal_writes.hpp). A second benchmark measures the
// CPU used while connected and idle.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <keyutils.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "bench_mode.hpp"
#include "pty_loop.hpp"
#include "terminal_writes.hpp"
#include "vornix/core/credentials.hpp"
#include "vornix/dxtrade/connect.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string frame(const std::string& envelope) { return std::to_string(envelope.size()) + "|" + envelope; }

std::string quote_frame(const std::string& price) {
  return frame(R"({"type":"QUOTE","body":[{"symbol":"ZZTOP","bid":)" + price + "}]}");
}

// vornix-tui's main loop on a pty, connected to the fake platform whose
// greeting holds one account and a position in ZZTOP, that position
// selected (by Down, as the user would); `refresh_ms` is set as given (the
// loop's wait no longer depends on it). `problem` names what went wrong when
// setting up failed.
class ConnectedLoop {
 public:
  explicit ConnectedLoop(std::uint64_t refresh_ms) {
    // Credentials in a keyring private to this process.
    const key_serial_t ring = ::add_key("keyring", "vornix-bench", nullptr, 0, KEY_SPEC_PROCESS_KEYRING);
    if (ring < 0) {
      problem = "cannot create a private keyring";
      return;
    }
    keyring_.emplace(ring);
    vornix::testing::FakeDxtradeOptions options;
    if (!vornix::core::save_credentials(options.username, options.password)) {
      problem = "cannot store the credentials";
      return;
    }

    platform.emplace(options);
    platform->set_push_greeting({
        frame(R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"B-1","paperMoney":true},)"
              R"("availableAccounts":[{"id":"B-1","paperMoney":true}]}})"),
        frame(R"({"type":"POSITIONS","accountId":"B-1","body":[{"uid":"p1","quantity":10,"symbol":"ZZTOP"}]})"),
    });
    platform->route_authenticated("POST", "/api/accounts/switch", [](const vornix::testing::Request&) {
      return vornix::testing::Response::json("{}");
    });

    vornix::core::Config config;
    config.broker.base_url = platform->base_url();
    vornix::dxtrade::Timings timings;
    timings.extension_window = 200ms;
    // The connect's last read would otherwise wait out its 15 s for a push
    // that a quiet fake platform never sends; the connect is not measured.
    timings.handshake_read_timeout = 1s;
    timings.switch_pause = 0ms;
    auto session = vornix::dxtrade::connect(config, timings);
    if (!session) {
      problem = "connect failed: " + session.error().display();
      return;
    }

    app_.config = config;
    auto [result_tx, result_rx] = vornix::core::make_channel<vornix::core::Result<vornix::core::BrokerSession>>();
    result_tx.send(std::move(*session));
    app_.connect_rx = std::move(result_rx);
    app_.connecting = true;
    app_.refresh_ms = refresh_ms;

    problem = pty.start(app_);
    if (!problem.empty()) return;
    if (!pty.read_until("ZZTOP", 10s)) {
      problem = "the screen never showed the position";
    } else if (!pty.select_first_position()) {
      problem = "the position was never selected";
    }
  }

  ConnectedLoop(const ConnectedLoop&) = delete;
  ConnectedLoop& operator=(const ConnectedLoop&) = delete;

  std::string problem;
  std::optional<vornix::testing::FakeDxtrade> platform;

 private:
  std::optional<vornix::core::ScopedCredentialKeyring> keyring_;
  vornix::tui::App app_;

 public:
  bench::PtyLoop pty;  // last: the loop stops before the app and the platform go
};

void BM_QuoteToScreen(benchmark::State& state) {
  // Far beyond any latency measured: every frame timed here was drawn
  // because the event woke the loop, not because the wait for input ran out.
  ConnectedLoop loop(60'000);
  if (!loop.problem.empty()) {
    state.SkipWithError(loop.problem.c_str());
    return;
  }

  std::vector<double> latencies_ms;
  int digit = 1;
  // The frames of the connect and the selection are out before counting.
  std::this_thread::sleep_for(200ms);
  const bench::TerminalWriteCount terminal_writes;
  for (auto _ : state) {
    digit = digit % 9 + 1;
    const std::string price = std::string(3, static_cast<char>('0' + digit)) + "." + std::string(2, static_cast<char>('0' + digit));
    const auto sent = Clock::now();
    loop.platform->server().push_text(quote_frame(price));
    if (!loop.pty.read_until(price.substr(4), 5s)) {
      state.SkipWithError("a quote never reached the screen");
      break;
    }
    const std::chrono::duration<double> elapsed = Clock::now() - sent;
    state.SetIterationTime(elapsed.count());
    latencies_ms.push_back(elapsed.count() * 1000.0);
    loop.pty.forget_old();
  }
  std::this_thread::sleep_for(200ms);  // the last frame is out whole
  if (!latencies_ms.empty()) {
    state.counters["writes_per_frame"] =
        static_cast<double>(terminal_writes.so_far()) / static_cast<double>(latencies_ms.size());
  }
  bench::report_latencies(state, std::move(latencies_ms));
}

// The whole process's CPU time (loop, push reader, fake platform) while
// connected and nothing happens, as a share of one core. Goal: well under
// 1 %.
void BM_IdleWhileConnected(benchmark::State& state) {
  ConnectedLoop loop(vornix::core::Config{}.tui.refresh_ms);
  if (!loop.problem.empty()) {
    state.SkipWithError(loop.problem.c_str());
    return;
  }
  const auto cpu_now = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  double cpu_seconds = 0;
  double wall_seconds = 0;
  for (auto _ : state) {
    const double cpu_start = cpu_now();
    const auto wall_start = Clock::now();
    std::this_thread::sleep_for(10s);
    cpu_seconds += cpu_now() - cpu_start;
    const std::chrono::duration<double> wall = Clock::now() - wall_start;
    wall_seconds += wall.count();
    state.SetIterationTime(wall.count());
  }
  state.counters["core_percent"] = wall_seconds > 0 ? 100.0 * cpu_seconds / wall_seconds : 0.0;
}

}  // namespace

BENCHMARK(BM_QuoteToScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(500, 100));
BENCHMARK(BM_IdleWhileConnected)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(bench::iterations(3, 1));
