// Decoding an Order from JSON text and encoding it back, as a pushed order
// travels from the wire to the journal's raw_json column.

#include <benchmark/benchmark.h>

#include <string>

#include "vornix/core/types.hpp"

namespace {

using vornix::core::decode_text;
using vornix::core::encode_order;
using vornix::core::Order;

// One partly filled order, consistent in itself: 40 filled and 60 remaining make the quantity of
// 100, and modifiedTime lies 67,000 ms after createdTime, as 14:31:07 does after 14:30:00. All
// three benchmarks decode this text, so their figures can be compared.
constexpr const char* order_text = R"({
  "account": "default:dxtrade_demo_1234", "orderId": 481516234, "orderCode": "OC-481516234",
  "version": 3, "clientOrderId": "a1b2c3d4-e5f6-4789-9abc-def012345678", "actionCode": "MODIFY",
  "legCount": 1, "type": "LIMIT", "instrument": "AAPL", "status": "WORKING", "finalStatus": false,
  "side": "BUY", "tif": "GTC",
  "legs": [{"instrument": "AAPL", "positionEffect": "OPEN", "price": 187.25, "legRatio": 1,
            "quantity": 100, "filledQuantity": 40, "remainingQuantity": 60, "averagePrice": 187.21}],
  "issueTime": "2026-12-15T14:30:00Z", "transactionTime": "2026-12-15T14:31:07Z",
  "orderChainId": 481516000, "quantity": 100, "limitPrice": 187.25, "averagePrice": 187.21,
  "filledQuantity": 40, "remainingQuantity": 60, "timeInForce": "GTC",
  "instruments": [{"symbol": "AAPL", "type": "STOCK", "currency": "USD"}],
  "createdTime": 1797345000000, "modifiedTime": 1797345067000, "lastFillTime": 1797345067000,
  "expirationDate": null, "marginRate": 0.25
})";

// Times the round trip; one item is a decode plus an encode.
void BM_DecodeAndEncodeOrder(benchmark::State& bench) {
  for (auto _ : bench) {
    auto order = decode_text<Order>(order_text);
    // A failed decode ends the run with the decoder's message; the return is needed because
    // SkipWithError does not leave the function itself.
    if (!order) {
      bench.SkipWithError(order.error().display().c_str());
      return;
    }
    std::string encoded = encode_order(*order);
    benchmark::DoNotOptimize(encoded.data());
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_DecodeAndEncodeOrder);

void BM_DecodeOrder(benchmark::State& bench) {
  for (auto _ : bench) {
    auto order = decode_text<Order>(order_text);
    // Using the result keeps the compiler from dropping the decode as dead work.
    benchmark::DoNotOptimize(order);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_DecodeOrder);

void BM_EncodeOrder(benchmark::State& bench) {
  // Decoded once before the loop, so that only encoding is timed.
  const Order order = *decode_text<Order>(order_text);
  for (auto _ : bench) {
    // A new string each pass, so its construction and release count in the time.
    std::string encoded = encode_order(order);
    benchmark::DoNotOptimize(encoded.data());
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_EncodeOrder);

}  // namespace
