// Tick-to-screen latency over IBKR: from a tickPrice written by the fake TWS
// on 127.0.0.1 to the new bid leaving vornix-tui's main loop for the
// terminal (a pty). The loop runs as in the program: connect result picked
// up, the IBKR streamer started, the held position's symbol made active and
// its market data line opened, events drained, one frame drawn.
//
// Each iteration pushes one bid whose every digit differs from the last one
// shown and times until those digits arrive on the pty. Reported: manual
// time per iteration plus the median and 99th percentile in milliseconds.
// Goal: within 1.5 times bench_event_latency's DXtrade quote-to-screen
// median on the same machine.

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "bench_mode.hpp"
#include "pty_loop.hpp"
#include "vornix/ibkr/connect.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// vornix-tui's main loop on a pty, connected to a fake TWS whose paper
// account holds one position, in ZZTOP, selected by Down as the user would:
// it becomes the active symbol.
class ConnectedLoop {
 public:
  ConnectedLoop() {
    vornix::testing::FakeTwsOptions options;
    vornix::testing::TwsPosition position;
    position.con_id = 1;
    position.symbol = "ZZTOP";
    position.local_symbol = "ZZTOP";
    options.positions = {position};
    options.orders.clear();
    options.quotes = {{"ZZTOP", vornix::testing::TwsQuote{.bid = 1.0, .ask = 2.0, .last = 1.5}}};
    tws.emplace(options);

    vornix::core::Config config;
    config.broker.broker_type = vornix::core::BrokerType::Ibkr;
    config.broker.gateway_address = tws->address();
    auto session = vornix::ibkr::connect(config);
    if (!session) {
      problem = "connect failed: " + session.error().display();
      return;
    }
    app_.config = config;
    auto [result_tx, result_rx] = vornix::core::make_channel<vornix::core::Result<vornix::core::BrokerSession>>();
    result_tx.send(std::move(*session));
    app_.connect_rx = std::move(result_rx);
    app_.connecting = true;
    // Far beyond any latency measured: every frame timed here was drawn
    // because the event woke the loop, not because the wait for input ran out.
    app_.refresh_ms = 60'000;

    problem = pty.start(app_);
    if (!problem.empty()) return;
    if (!pty.read_until("ZZTOP", 10s)) {
      problem = "the screen never showed the position";
    } else if (!pty.type(bench::PtyLoop::kDown) || !pty.read_until("1.50", 10s)) {
      problem = "the screen never showed the first quote of the selected position";
    }
  }

  ConnectedLoop(const ConnectedLoop&) = delete;
  ConnectedLoop& operator=(const ConnectedLoop&) = delete;

  std::string problem;
  std::optional<vornix::testing::FakeTws> tws;

 private:
  vornix::tui::App app_;

 public:
  bench::PtyLoop pty;  // last: the loop stops before the app and the fake go
};

void BM_IbkrQuoteToScreen(benchmark::State& state) {
  ConnectedLoop loop;
  if (!loop.problem.empty()) {
    state.SkipWithError(loop.problem.c_str());
    return;
  }
  std::vector<double> latencies_ms;
  int digit = 1;
  for (auto _ : state) {
    digit = digit % 9 + 1;
    const std::string price =
        std::string(3, static_cast<char>('0' + digit)) + "." + std::string(2, static_cast<char>('0' + digit));
    vornix::testing::TwsQuote quote;
    quote.bid = std::stod(price);
    const auto sent = Clock::now();
    loop.tws->push_quote("ZZTOP", quote);
    if (!loop.pty.read_until(price, 5s)) {
      state.SkipWithError("a tick never reached the screen");
      break;
    }
    const std::chrono::duration<double> elapsed = Clock::now() - sent;
    state.SetIterationTime(elapsed.count());
    latencies_ms.push_back(elapsed.count() * 1000.0);
    loop.pty.forget_old();
  }
  bench::report_latencies(state, std::move(latencies_ms));
}

}  // namespace

BENCHMARK(BM_IbkrQuoteToScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(500, 100));
