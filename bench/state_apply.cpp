// AppState::apply for a stream of quote updates over 500 symbols, the hot
// path of the main loop. Goal: at least 5 million events per second on one
// core. Run with VORNIX_DEBUG unset: debug lines are not part of the goal.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vornix/core/state.hpp"

namespace {

using vornix::core::AppState;
using vornix::core::BrokerEvent;
using vornix::core::PriceQuote;
namespace event = vornix::core::event;

constexpr int symbol_count = 500;

// Updates rotate over the symbols; every third carries only a last price,
// the others a bid and an ask, as quote pushes do.
std::vector<BrokerEvent> quote_stream(int length) {
  std::vector<BrokerEvent> events;
  events.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    PriceQuote quote;
    quote.symbol = "SYM" + std::to_string((i * 7919) % symbol_count);
    const double price = 100.0 + (i % 997) * 0.01;
    if (i % 3 == 0) {
      quote.last = price;
    } else {
      quote.bid = price - 0.01;
      quote.ask = price + 0.01;
    }
    quote.time = 1'700'000'000'000ULL + static_cast<unsigned long long>(i);
    events.emplace_back(event::PriceUpdate{std::move(quote)});
  }
  return events;
}

void BM_ApplyPriceUpdates(benchmark::State& bench) {
  const auto events = quote_stream(8192);
  AppState state;
  std::size_t next = 0;
  for (auto _ : bench) {
    // The copy stands in for the event arriving by value from the channel.
    state.apply(events[next]);
    next = (next + 1) % events.size();
  }
  benchmark::DoNotOptimize(state.quotes.size());
  bench.SetItemsProcessed(bench.iterations());
  bench.counters["symbols"] = static_cast<double>(state.quotes.size());
}
BENCHMARK(BM_ApplyPriceUpdates);

}  // namespace
