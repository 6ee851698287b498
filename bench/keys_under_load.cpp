// The keys when the loop has much to do or the broker is slow, through
// vornix-tui's main loop on a pty (the loop as in the program: key decoder,
// handlers, frames written to the terminal).
//
// BM_KeyBurstThenQuit: 100,000 ESC bytes written to the terminal at once (a
// paste; each pair is one Alt+Esc, which opens or closes the configuration
// editor), then "q". Timed from the first byte written until the loop has
// given the terminal back. Goal: under 2 s.
//
// BM_KeyWhileOrderStalled: connected to the DXtrade platform on 127.0.0.1,
// an order sent with a hotkey whose request the server holds unanswered;
// meanwhile "?" opens the help popup. Timed from the key written until the
// popup's title arrives on the pty. Goal: under 20 ms (the median and 99th
// percentile are reported).

#include <benchmark/benchmark.h>
#include <keyutils.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "bench_mode.hpp"
#include "pty_loop.hpp"
#include "vornix/core/credentials.hpp"
#include "vornix/dxtrade/connect.hpp"
#include "vornix/testing/dxtrade_frames.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The terminal restored: the loop has ended.
const std::string kLeftAlternateScreen = "\x1b[?1049l";
const std::string kHelpTitle = "Esc:close";

bool write_all(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void BM_KeyBurstThenQuit(benchmark::State& state) {
  double slowest_s = 0;
  for (auto _ : state) {
    vornix::tui::App app;
    app.refresh_ms = 60'000;
    bench::PtyLoop pty;
    if (const std::string problem = pty.start(app); !problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
    if (!pty.read_until("DISCONNECTED", 10s)) {
      state.SkipWithError("the screen never showed up");
      return;
    }
    // Written on a thread of its own: the pty takes a few KiB at a time, as
    // fast as the loop reads them, while the frames are read here.
    const auto started = Clock::now();
    std::thread typist([&pty] { (void)write_all(pty.master, std::string(100'000, '\x1b') + "q"); });
    const bool ended = pty.read_until(kLeftAlternateScreen, 120s);
    const std::chrono::duration<double> elapsed = Clock::now() - started;
    typist.join();
    if (!ended) {
      state.SkipWithError("the loop did not end within 120 s");
      return;
    }
    state.SetIterationTime(elapsed.count());
    slowest_s = std::max(slowest_s, elapsed.count());
  }
  state.counters["slowest_exit_s"] = slowest_s;
}

void BM_KeyWhileOrderStalled(benchmark::State& state) {
  const key_serial_t ring = ::add_key("keyring", "vornix-bench", nullptr, 0, KEY_SPEC_PROCESS_KEYRING);
  if (ring < 0) {
    state.SkipWithError("cannot create a private keyring");
    return;
  }
  vornix::core::ScopedCredentialKeyring keyring(ring);
  // Let go at the end, so that the quit's wait for the order ends.
  std::promise<void> answer_the_order;
  std::shared_future<void> order_answered = answer_the_order.get_future().share();
  vornix::testing::FakeDxtrade fake;
  if (!vornix::core::save_credentials(fake.options().username, fake.options().password)) {
    state.SkipWithError("cannot store the credentials");
    return;
  }
  vornix::testing::DxtradePlatform platform(fake);
  // The server holds the order's request until the benchmark ends.
  fake.route_authenticated("POST", "/api/orders/single", [order_answered](const vornix::testing::Request&) {
    order_answered.wait();
    return vornix::testing::Response::json(R"({"orderId":1})");
  });

  vornix::core::Config config;
  config.broker.base_url = fake.base_url();
  config.hotkeys = vornix::core::default_hotkeys();
  vornix::dxtrade::Timings timings;
  timings.extension_window = 200ms;
  timings.handshake_read_timeout = 1s;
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
  app.positions_table.selected = 0;  // AAPL becomes the active symbol
  app.refresh_ms = 60'000;

  std::vector<double> latencies_ms;
  {
    bench::PtyLoop pty;
    if (const std::string problem = pty.start(app); !problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
    namespace frames = vornix::testing::dxtrade_frames;
    if (!pty.read_until("AAPL", 10s) || !fake.server().wait_for_websockets(1)) {
      state.SkipWithError("the screen never showed the position");
    } else {
      fake.server().push_text(frames::quotes(
          nlohmann::json::array({{{"symbol", "AAPL"}, {"bid", 10.0}, {"ask", 10.25}, {"markPrice", 10.1}}})));
      if (!pty.read_until("10.25", 10s)) state.SkipWithError("the quote never reached the screen");
    }
    if (!state.error_occurred() && (!write_all(pty.master, "!") || !pty.read_until("Sending Buy AAPL", 10s))) {
      state.SkipWithError("the order was never sent");
    }
    if (!state.error_occurred()) {
      for (auto _ : state) {
        const auto pressed = Clock::now();
        if (!write_all(pty.master, "?") || !pty.read_until(kHelpTitle, 5s)) {
          state.SkipWithError("the help never opened");
          break;
        }
        const std::chrono::duration<double> elapsed = Clock::now() - pressed;
        state.SetIterationTime(elapsed.count());
        latencies_ms.push_back(elapsed.count() * 1000.0);
        // Closed again, outside the time measured; its frame is read (for
        // 20 ms) before the next key.
        (void)write_all(pty.master, "?");
        (void)pty.read_until(std::string(1, '\0'), 20ms);
        pty.forget_old();
      }
    }
    answer_the_order.set_value();
  }
  bench::report_latencies(state, std::move(latencies_ms));
}

}  // namespace

BENCHMARK(BM_KeyBurstThenQuit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3, 1));
BENCHMARK(BM_KeyWhileOrderStalled)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(200, 50));
