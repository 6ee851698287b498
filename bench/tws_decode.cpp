// Decoding TWS answers: orderStatus and openOrder payloads (as the reader
// thread cuts them from the socket) into their records, per core.
// Goal: above 200,000 orderStatus messages per second.

#include <benchmark/benchmark.h>

#include <tws/answers.hpp>
#include <tws/wire.hpp>

#include <string>
#include <vector>

namespace {

std::string payload_of(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) {
    out += f;
    out.push_back('\0');
  }
  return out;
}

// The orderStatus of the protocol notes, a partial fill.
const std::string order_status = payload_of(
    {"3", "1001", "Submitted", "40", "60", "150.21", "123456789", "0", "150.25", "7", "", "0"});

// A plain LMT openOrder (133 fields), as TWS sends it for a working order.
std::string open_order_payload() {
  std::vector<std::string> f(133);
  const std::vector<std::pair<std::size_t, std::string>> set = {
      {0, "5"},    {1, "1001"},  {2, "265598"}, {3, "AAPL"},  {4, "STK"},  {6, "0.0"},   {9, "SMART"},
      {10, "USD"}, {11, "AAPL"}, {12, "NMS"},   {13, "BUY"},  {14, "100"}, {15, "LMT"},  {16, "150.25"},
      {17, "0.0"}, {18, "DAY"},  {20, "DU111111"}, {22, "0"}, {24, "7"},   {25, "123456789"},
      {26, "0"},   {27, "0"},    {28, "0.0"},   {39, "0"},    {41, "-1"},  {42, "0"},    {49, "0"},
      {50, "0"},   {51, "0"},    {53, "3"},     {54, "0"},    {55, "0"},   {57, "0"},    {58, "0"},
      {60, "0"},   {63, "0"},    {64, "0"},     {70, "0"},    {71, "0"},   {72, "0"},    {77, "0"},
      {80, "0"},   {81, "0"},    {83, "0"},     {84, "0"},    {85, "Submitted"}, {95, "1.7976931348623157E308"},
      {96, "1.7976931348623157E308"}, {97, "1.7976931348623157E308"}, {100, "0"}, {101, "0"}, {102, "0"},
      {110, "0"},  {115, "0"},   {116, "0"},    {117, "0"},   {119, "2147483647"}, {120, "2147483647"},
      {121, "0"},  {128, "0"},   {130, "0"},    {132, "2147483647"}};
  for (const auto& [i, v] : set) f[i] = v;
  return payload_of(f);
}
const std::string open_order = open_order_payload();

void decode(benchmark::State& bench, const std::string& payload) {
  for (auto _ : bench) {
    auto decoded = tws::decode_answer(payload);
    if (!decoded) {
      bench.SkipWithError(decoded.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(decoded->answer);
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.SetBytesProcessed(bench.iterations() * static_cast<std::int64_t>(payload.size()));
}

void BM_DecodeOrderStatus(benchmark::State& bench) { decode(bench, order_status); }
void BM_DecodeOpenOrder(benchmark::State& bench) { decode(bench, open_order); }

// Frames cut from one long byte stream and decoded, the reader thread's loop
// without the socket: an openOrder and an orderStatus per order.
void BM_CutAndDecodeOrderUpdates(benchmark::State& bench) {
  std::string stream;
  for (int i = 0; i < 1000; ++i) stream += tws::frame(open_order) + tws::frame(order_status);
  for (auto _ : bench) {
    tws::FrameBuffer frames;
    frames.append(stream);
    std::size_t messages = 0;
    for (;;) {
      auto next = frames.next();
      if (!next || !*next) break;
      auto decoded = tws::decode_answer(**next);
      benchmark::DoNotOptimize(decoded);
      ++messages;
    }
    if (messages != 2000) {
      bench.SkipWithError("frames lost");
      return;
    }
  }
  bench.SetItemsProcessed(bench.iterations() * 2000);
}

}  // namespace

BENCHMARK(BM_DecodeOrderStatus);
BENCHMARK(BM_DecodeOpenOrder);
BENCHMARK(BM_CutAndDecodeOrderUpdates);
