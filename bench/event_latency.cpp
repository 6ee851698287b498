// Event-to-screen latency: from a QUOTE frame written by the DXtrade fake
// platform on 127.0.0.1 to the new price leaving vornix-tui's main loop for
// the terminal (a pty). The loop runs as in the program: connect result
// picked up, stream started, events drained, one frame drawn, waiting on the
// terminal and the wake-up descriptor.
//
// Each iteration pushes one quote for the active symbol whose every digit
// differs from the last one shown, and times until its digits arrive on the
// pty. Reported: manual time per iteration plus the median and 99th
// percentile in milliseconds (goal: median under 5 ms).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <keyutils.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app.hpp"
#include "run_tui.hpp"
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

// Reads the pty until `needle` has arrived (after what was read so far) or
// the time runs out.
bool read_until(int master, std::string& seen, const std::string& needle, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const std::size_t start = seen.size();
  char chunk[8192];
  while (seen.find(needle, start) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::read(master, chunk, sizeof(chunk));
    if (n > 0) seen.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

void BM_QuoteToScreen(benchmark::State& state) {
  // Credentials in a keyring private to this process.
  const key_serial_t ring = ::add_key("keyring", "vornix-bench", nullptr, 0, KEY_SPEC_PROCESS_KEYRING);
  if (ring < 0) {
    state.SkipWithError("cannot create a private keyring");
    return;
  }
  vornix::core::ScopedCredentialKeyring keyring(ring);
  vornix::testing::FakeDxtradeOptions options;
  if (!vornix::core::save_credentials(options.username, options.password)) {
    state.SkipWithError("cannot store the credentials");
    return;
  }

  vornix::testing::FakeDxtrade platform(options);
  platform.set_push_greeting({
      frame(R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"B-1","paperMoney":true},)"
            R"("availableAccounts":[{"id":"B-1","paperMoney":true}]}})"),
      frame(R"({"type":"POSITIONS","accountId":"B-1","body":[{"uid":"p1","quantity":10,"symbol":"ZZTOP"}]})"),
  });
  platform.route_authenticated("POST", "/api/accounts/switch",
                               [](const vornix::testing::Request&) { return vornix::testing::Response::json("{}"); });

  vornix::core::Config config;
  config.broker.base_url = platform.base_url();
  vornix::dxtrade::Timings timings;
  timings.extension_window = 200ms;
  timings.switch_pause = 0ms;
  auto session = vornix::dxtrade::connect(config, timings);
  if (!session) {
    state.SkipWithError(("connect failed: " + session.error().display()).c_str());
    return;
  }

  vornix::tui::App app;
  app.config = config;
  auto [result_tx, result_rx] = vornix::core::make_channel<vornix::core::Result<vornix::core::BrokerSession>>();
  result_tx.send(std::move(*session));
  app.connect_rx = std::move(result_rx);
  app.connecting = true;
  app.positions_table.selected = 0;  // the position's symbol becomes the active one
  // Far beyond any latency measured: every frame timed here was drawn
  // because the event woke the loop, not because the wait for input ran out.
  app.refresh_ms = 60'000;

  int master = -1;
  int screen = -1;
  winsize size{};
  size.ws_col = 160;
  size.ws_row = 48;
  if (::openpty(&master, &screen, nullptr, nullptr, &size) != 0) {
    state.SkipWithError("no pty");
    return;
  }
  ::setenv("TERM", "xterm-256color", 1);
  char home[] = "/tmp/vornix-bench-XXXXXX";  // the order journal writes here
  if (::mkdtemp(home) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  ::setenv("HOME", home, 1);

  term::TerminalOptions terminal;
  terminal.input_fd = screen;
  terminal.output_fd = screen;
  terminal.restore_on_signals = false;
  std::thread loop([&] { (void)vornix::tui::run_tui(app, terminal); });

  std::string seen;
  if (!read_until(master, seen, "ZZTOP", 10s)) state.SkipWithError("the screen never showed the position");

  std::vector<double> latencies_ms;
  int digit = 1;
  for (auto _ : state) {
    digit = digit % 9 + 1;
    const std::string price = std::string(3, static_cast<char>('0' + digit)) + "." + std::string(2, static_cast<char>('0' + digit));
    const auto sent = Clock::now();
    platform.server().push_text(quote_frame(price));
    if (!read_until(master, seen, price.substr(4), 5s)) {
      state.SkipWithError("a quote never reached the screen");
      break;
    }
    const std::chrono::duration<double> elapsed = Clock::now() - sent;
    state.SetIterationTime(elapsed.count());
    latencies_ms.push_back(elapsed.count() * 1000.0);
    if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - 4096);
  }

  const char quit = 'q';
  [[maybe_unused]] const ssize_t n = ::write(master, &quit, 1);
  loop.join();  // the last frame and the restore fit in the pty's buffer
  ::close(master);
  ::close(screen);
  std::filesystem::remove_all(home);

  if (!latencies_ms.empty()) {
    std::sort(latencies_ms.begin(), latencies_ms.end());
    state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
    state.counters["p99_ms"] = latencies_ms[latencies_ms.size() * 99 / 100];
  }
}

}  // namespace

BENCHMARK(BM_QuoteToScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);
