// Order-to-screen latency over IBKR: from an orderStatus written by the fake
// TWS on 127.0.0.1 to the new fill price leaving vornix-tui's main loop for
// the terminal (a pty). The loop runs as in the program: connect result
// picked up, the IBKR streamer started, events drained, one frame drawn.
//
// Each iteration pushes one status for the working order whose average fill
// price has every digit different from the last one shown, and times until
// those digits arrive on the pty. Reported: manual time per iteration plus
// the median and 99th percentile in milliseconds. Goal: median under 5 ms
// (an order stream that polled every 100 ms would average about 50 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "bench_mode.hpp"
#include "pty_loop.hpp"
#include "vornix/ibkr/connect.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace frames = vornix::testing::tws_frames;

vornix::testing::TwsOrder working_order() {
  vornix::testing::TwsOrder order;
  order.order_id = 1000;
  order.client_id = 2001;
  order.account = "DU1234567";
  order.con_id = 1;
  order.symbol = "ZZTOP";
  order.quantity = 1'000'000;
  order.order_type = "LMT";
  order.limit_price = 5.0;
  order.status = "Submitted";
  return order;
}

// vornix-tui's main loop on a pty, connected to a fake TWS that has one
// paper account and nothing else; the working order is pushed once the
// session is up, so the order stream knows its record.
class ConnectedLoop {
 public:
  ConnectedLoop() {
    vornix::testing::FakeTwsOptions options;
    options.positions.clear();
    options.orders.clear();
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
    if (!pty.read_until("DU1234567", 10s)) {
      problem = "the screen never showed the account";
      return;
    }
    tws->push(frames::open_order(order));
    if (!pty.read_until("ZZTOP", 10s)) problem = "the screen never showed the order";
  }

  ConnectedLoop(const ConnectedLoop&) = delete;
  ConnectedLoop& operator=(const ConnectedLoop&) = delete;

  std::string problem;
  std::optional<vornix::testing::FakeTws> tws;
  vornix::testing::TwsOrder order = working_order();

 private:
  vornix::tui::App app_;

 public:
  bench::PtyLoop pty;  // last: the loop stops before the app and the fake go
};

void BM_IbkrOrderToScreen(benchmark::State& state) {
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
    loop.order.filled += 1;
    loop.order.avg_fill_price = std::stod(price);
    const auto status = frames::order_status(loop.order);
    const auto sent = Clock::now();
    loop.tws->push(status);
    if (!loop.pty.read_until(price, 5s)) {
      state.SkipWithError("an order status never reached the screen");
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

BENCHMARK(BM_IbkrOrderToScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(500, 100));
