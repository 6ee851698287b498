// Push-channel throughput: one WebSocket text message of QUOTE data through
// framing, envelope decoding, event conversion and AppState::apply, the way
// the reader thread and the main loop handle it. Goal: >= 300,000 one-quote
// frames per second on one core.

#include <string>

#include <benchmark/benchmark.h>

#include "vornix/core/state.hpp"
#include "vornix/dxtrade/push.hpp"

namespace {

std::string quote_frame(int quotes) {
  std::string body;
  for (int i = 0; i < quotes; ++i) {
    if (i > 0) body += ",";
    body += R"({"symbol":"SYM)" + std::to_string(i) +
            R"(","bid":189.51,"ask":189.57,"markPrice":189.54,"date":1700000000123})";
  }
  const std::string envelope = R"({"type":"QUOTE","accountId":"D1234567","body":[)" + body + "]}";
  return std::to_string(envelope.size()) + "|" + envelope + "|";
}

void quote_frames(benchmark::State& bench, int quotes) {
  const std::string frame = quote_frame(quotes);
  vornix::core::AppState state;
  for (auto _ : bench) {
    auto parsed = vornix::dxtrade::types::parse_atmosphere_frame(frame);
    for (auto& message : parsed.messages) {
      for (auto& event : vornix::dxtrade::types::into_broker_events(std::move(message))) {
        state.apply(std::move(event));
      }
    }
  }
  benchmark::DoNotOptimize(state.quotes.size());
  bench.SetItemsProcessed(bench.iterations());
  bench.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(bench.iterations()),
                                                      benchmark::Counter::kIsRate);
  bench.counters["quotes_per_s"] = benchmark::Counter(static_cast<double>(bench.iterations()) * quotes,
                                                      benchmark::Counter::kIsRate);
}

void BM_QuoteFrameOneQuote(benchmark::State& bench) { quote_frames(bench, 1); }
void BM_QuoteFrameTwentyQuotes(benchmark::State& bench) { quote_frames(bench, 20); }

BENCHMARK(BM_QuoteFrameOneQuote);
BENCHMARK(BM_QuoteFrameTwentyQuotes);

}  // namespace
