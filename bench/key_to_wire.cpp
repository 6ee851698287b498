// Key-to-wire latency: from a hotkey written to vornix-tui's terminal (a pty)
// to the order request arriving at the DXtrade platform on 127.0.0.1. The
// loop runs as in the program: connect result picked up, stream started,
// events drained, frames drawn, waiting on the terminal and the wake-up
// descriptor; the key goes the whole way through the key decoder, the hotkey
// match, the limit price from the pushed quote and both HTTP requests (the
// prospective-metrics pre-check first, then the order itself).
//
// Each iteration writes "!" or "@" in turn (Shift+! and Shift+@, buy one or
// two at the ask: a trading key pressed again at once would be taken for the
// key held down) and times until POST /api/orders/single reaches the server,
// stamped by the server's handler on arrival. Before the next key the answer
// must be on the screen, so every key finds the loop idle. Reported: manual time per iteration plus the
// median and 99th percentile in milliseconds (goal: median under 5 ms).

#include <benchmark/benchmark.h>
#include <keyutils.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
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

// The answer to the n-th order: an order id whose every digit differs from
// the previous one's, so that the new status line's digits reach the pty
// however little of the screen the terminal library rewrites. No two
// neighbours are equal either, which a terminal could be sent as a repeat.
std::string order_id(std::uint64_t n) {
  const char a = static_cast<char>('1' + n % 9);
  const char b = static_cast<char>('1' + (n + 4) % 9);
  return {a, b, a, b, a, b};
}

// Stamps each order request on arrival, on the server's thread.
struct OrderArrivals {
  std::atomic<std::uint64_t> count{0};
  std::atomic<Clock::rep> last_arrival{0};
};

void BM_HotkeyToOrderRequest(benchmark::State& state) {
  // Credentials in a keyring private to this process.
  const key_serial_t ring = ::add_key("keyring", "vornix-bench", nullptr, 0, KEY_SPEC_PROCESS_KEYRING);
  if (ring < 0) {
    state.SkipWithError("cannot create a private keyring");
    return;
  }
  vornix::core::ScopedCredentialKeyring keyring(ring);
  vornix::testing::FakeDxtrade fake;
  if (!vornix::core::save_credentials(fake.options().username, fake.options().password)) {
    state.SkipWithError("cannot store the credentials");
    return;
  }

  // Accounts (DEMO-1 current), a position of AAPL and the trading endpoints;
  // the order endpoint itself is replaced by one that stamps arrivals.
  vornix::testing::DxtradePlatform platform(fake);
  OrderArrivals arrivals;
  fake.route_authenticated("POST", "/api/orders/single", [&arrivals](const vornix::testing::Request&) {
    arrivals.last_arrival.store(Clock::now().time_since_epoch().count());
    const std::uint64_t n = arrivals.count.fetch_add(1) + 1;
    return vornix::testing::Response::json(R"({"orderId":)" + order_id(n) + "}");
  });

  vornix::core::Config config;
  config.broker.base_url = fake.base_url();
  config.hotkeys = vornix::core::default_hotkeys();
  // The same two orders go out again and again, milliseconds apart; a
  // trader's would wait for a second press, so no time counts as "a moment
  // ago" here. The checks still run on every key and find nothing.
  config.account.duplicate_window_ms = 0;
  vornix::dxtrade::Timings timings;
  timings.extension_window = 200ms;
  // The connect's last read would otherwise wait out its 15 s for a push
  // that a quiet fake platform never sends; the connect is not measured.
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
  // Far beyond any latency measured: the loop is woken by the key, never by
  // the wait for input running out.
  app.refresh_ms = 60'000;

  bench::PtyLoop pty;  // after the app and the fakes: the loop stops before they go
  if (const std::string problem = pty.start(app); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }

  // The hotkey prices at the ask of a pushed quote.
  if (!pty.read_until("AAPL", 10s) || !fake.server().wait_for_websockets(1)) {
    state.SkipWithError("the screen never showed the position");
  } else if (!pty.select_first_position()) {  // AAPL becomes the active symbol
    state.SkipWithError("the position was never selected");
  } else {
    namespace frames = vornix::testing::dxtrade_frames;
    fake.server().push_text(frames::quotes(
        nlohmann::json::array({{{"symbol", "AAPL"}, {"bid", 10.0}, {"ask", 10.25}, {"markPrice", 10.1}}})));
    if (!pty.read_until("10.25", 10s)) state.SkipWithError("the quote never reached the screen");
  }

  std::vector<double> latencies_ms;
  if (!state.error_occurred()) {
    for (auto _ : state) {
      const std::uint64_t expected = arrivals.count.load() + 1;
      const char key = expected % 2 == 1 ? '!' : '@';
      const auto pressed = Clock::now();
      if (::write(pty.master, &key, 1) != 1) {
        state.SkipWithError("cannot write the key");
        break;
      }
      // The loop shows the answer only after the order request has arrived.
      if (!pty.read_until(order_id(expected), 5s) || arrivals.count.load() != expected) {
        state.SkipWithError("an order never reached the server");
        break;
      }
      const Clock::time_point arrived{Clock::duration{arrivals.last_arrival.load()}};
      const std::chrono::duration<double> elapsed = arrived - pressed;
      state.SetIterationTime(elapsed.count());
      latencies_ms.push_back(elapsed.count() * 1000.0);
      pty.forget_old();
    }
  }
  bench::report_latencies(state, std::move(latencies_ms));
}

}  // namespace

BENCHMARK(BM_HotkeyToOrderRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(500, 100));
