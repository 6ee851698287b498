// Messages per second at the fake TWS on 127.0.0.1, as the IBKR connector
// sends them: TWS drops a client above 50 a second, and the client keeps to
// at most 40 in any second.
//
//   BM_OrderBurst      60 limit orders placed back to back through the
//                      session's handle, as 60 presses of a buy hotkey make
//                      them; max_per_second: the most requests the fake read
//                      in any one-second window from the first order to the
//                      last (goal: at most 40); burst_seconds: how long the
//                      60 took to arrive.
//   BM_SelectionMoves  the active symbol changed 60 times in a row, as a held
//                      j moves the selection through the rows; messages: the
//                      market data requests and cancels the fake read (goal:
//                      at most 2, the line where the selection stops and the
//                      cancel of the one before); max_per_second as above.
//   BM_OpenHundredLines a hundred symbols kept as the session starts, as a
//                      book of a hundred positions asks for them; open_s:
//                      from the call to the hundredth market data request
//                      read by the fake (goal: under 4 s); max_per_second:
//                      as above, from the connect on (goal: at most 40).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "vornix/ibkr/connect.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace rid = vornix::testing::tws_request_id;

std::size_t most_in_a_second(const std::vector<vornix::testing::TwsRequest>& requests) {
  std::vector<Clock::time_point> times;
  for (const auto& request : requests) times.push_back(request.received);
  std::sort(times.begin(), times.end());
  std::size_t most = 0;
  std::deque<Clock::time_point> window;
  for (const auto t : times) {
    window.push_back(t);
    while (window.front() <= t - 1s) window.pop_front();
    most = std::max(most, window.size());
  }
  return most;
}

// A connected session, its streamer started (the quote thread opens lines)
// and its events drained so that nothing piles up.
struct Session {
  explicit Session(vornix::testing::FakeTws& tws) {
    vornix::core::Config config;
    config.broker.broker_type = vornix::core::BrokerType::Ibkr;
    config.broker.gateway_address = tws.address();
    auto connected = vornix::ibkr::connect(config);
    if (!connected) {
      problem = "connect failed: " + connected.error().display();
      return;
    }
    handle = connected->handle;
    auto events = connected->streamer->start();
    if (!events) {
      problem = "the streamer did not start";
      return;
    }
    drain = std::jthread([events = std::move(*events)](std::stop_token stop) mutable {
      while (!stop.stop_requested()) {
        if (!events.try_receive()) std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~Session() {
    if (handle) handle->disconnect();
  }
  std::string problem;
  std::shared_ptr<vornix::core::BrokerHandle> handle;
  std::jthread drain;
};

void BM_OrderBurst(benchmark::State& state) {
  for (auto _ : state) {
    vornix::testing::FakeTws tws;
    Session session(tws);
    if (!session.problem.empty()) {
      state.SkipWithError(session.problem.c_str());
      return;
    }
    // A quiet second first: the bucket is full, the worst case for a burst.
    std::this_thread::sleep_for(1s);
    tws.clear_requests();
    for (int press = 0; press < 60; ++press) {
      auto placed = session.handle->place_order("AAPL", "BUY", 1, "LIMIT", 150.0 + press * 0.01, "DAY",
                                                std::nullopt, std::nullopt);
      if (!placed) {
        state.SkipWithError(placed.error().display().c_str());
        return;
      }
    }
    if (!tws.wait_for_request(rid::place_order, 10s, 60)) {
      state.SkipWithError("not every order reached the fake TWS");
      return;
    }
    const auto requests = tws.requests();
    const auto orders = tws.requests_with_id(rid::place_order);
    state.counters["max_per_second"] = static_cast<double>(most_in_a_second(requests));
    state.counters["burst_seconds"] =
        std::chrono::duration<double>(orders.back().received - orders.front().received).count();
  }
}

void BM_SelectionMoves(benchmark::State& state) {
  for (auto _ : state) {
    vornix::testing::FakeTws tws;
    Session session(tws);
    if (!session.problem.empty()) {
      state.SkipWithError(session.problem.c_str());
      return;
    }
    // A line is open already, as when the selection rests on a row.
    (void)session.handle->keep_quotes({"SPY"});
    if (!tws.wait_for_request(rid::req_mkt_data, 5s)) {
      state.SkipWithError("the first line was never asked for");
      return;
    }
    tws.clear_requests();
    const std::vector<std::string> rows = {"AAPL", "SPY", "MSFT"};
    for (int move = 0; move < 60; ++move) (void)session.handle->keep_quotes({rows[move % 3]});
    // The line where the selection stops (MSFT), well after its settle time.
    if (!tws.wait_for_request(rid::req_mkt_data, 5s)) {
      state.SkipWithError("the line where the selection stopped was never asked for");
      return;
    }
    std::this_thread::sleep_for(1s);
    const auto requests = tws.requests();
    state.counters["messages"] = static_cast<double>(tws.requests_with_id(rid::req_mkt_data).size() +
                                                     tws.requests_with_id(rid::cancel_mkt_data).size());
    state.counters["max_per_second"] = static_cast<double>(most_in_a_second(requests));
  }
}

void BM_OpenHundredLines(benchmark::State& state) {
  for (auto _ : state) {
    vornix::testing::FakeTwsOptions options;
    std::vector<std::string> symbols;
    for (int i = 0; i < 100; ++i) {
      symbols.push_back("S" + std::to_string(100 + i));
      options.quotes[symbols.back()] = vornix::testing::TwsQuote{.bid = 10.0, .ask = 10.1, .last = 10.05};
    }
    vornix::testing::FakeTws tws(options);
    Session session(tws);
    if (!session.problem.empty()) {
      state.SkipWithError(session.problem.c_str());
      return;
    }
    const auto start = Clock::now();
    (void)session.handle->keep_quotes(symbols);
    if (!tws.wait_for_request(rid::req_mkt_data, 10s, 100)) {
      state.SkipWithError("not every line was asked for");
      return;
    }
    const auto lines = tws.requests_with_id(rid::req_mkt_data);
    state.counters["open_s"] = std::chrono::duration<double>(lines.back().received - start).count();
    state.counters["max_per_second"] = static_cast<double>(most_in_a_second(tws.requests()));
  }
}

}  // namespace

BENCHMARK(BM_OpenHundredLines)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderBurst)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionMoves)->Iterations(1)->Unit(benchmark::kMillisecond);
