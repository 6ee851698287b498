// One request/answer pair between the TWS client and the fake TWS over
// loopback: the client encodes and sends, the server answers, the client's
// reader thread decodes and routes the answer to the waiting caller.
// Goal: median under 100 µs. The median of each run is reported as the
// counter median_us; the benchmark's own time is the mean.

#include <benchmark/benchmark.h>

#include <tws/client.hpp>

#include "vornix/testing/fake_tws.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename Request>
void round_trip(benchmark::State& bench, Request request) {
  vornix::testing::FakeTws fake;
  // The client's pace (at most 40 messages a second) would be all this
  // measured; the round trip itself is the figure.
  tws::ConnectOptions options;
  options.pace = tws::Pace{.burst = 1e9, .per_second = 1e9};
  auto client = tws::Client::connect(fake.address(), 1, options);
  if (!client) {
    bench.SkipWithError(client.error().message.c_str());
    return;
  }
  std::vector<double> micros;
  micros.reserve(100'000);
  for (auto _ : bench) {
    const auto start = Clock::now();
    if (!request(**client)) {
      bench.SkipWithError("the request failed");
      return;
    }
    const auto took = std::chrono::duration<double>(Clock::now() - start);
    bench.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
    if (micros.size() % 1000 == 0) fake.clear_requests();  // the fake's log stays small
  }
  std::sort(micros.begin(), micros.end());
  bench.counters["median_us"] = micros[micros.size() / 2];
  bench.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_ManagedAccountsRoundTrip(benchmark::State& bench) {
  round_trip(bench, [](tws::Client& c) { return c.managed_accounts().has_value(); });
}

void BM_MatchingSymbolsRoundTrip(benchmark::State& bench) {
  round_trip(bench, [](tws::Client& c) {
    auto found = c.matching_symbols("AAP");
    return found && found->size() == 2;
  });
}

}  // namespace

BENCHMARK(BM_ManagedAccountsRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchingSymbolsRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);
