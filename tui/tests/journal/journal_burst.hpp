#pragma once
// The burst of the journal's durability test, shared by the process that
// writes it (journal_burst_main.cpp, killed mid-burst) and the test that
// checks the file afterwards (journal_durability_test.cpp): the same seed
// gives both the same events, so the test knows exactly which order version
// each row must hold.
//
// The writing process tells its standard output, one line each, how far the
// journal's SQLite connection has got (N counts orders from the start of the
// burst, in the order they were handed over):
//   "row N"         the journal has inserted N rows, not yet all committed
//   "committing N"  a transaction ending at the Nth row is about to commit
//   "committed N"   that transaction has committed: SQLite said so
//   "done N"        the journal has stopped; the process ends by itself

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vornix/core/types.hpp"

namespace vornix::tui::testing {

inline constexpr std::size_t kBurstOrders = 100'000;

struct BurstEvent {
  std::string account_id;
  std::vector<core::Order> orders;
};

namespace burst_detail {

// Raw draws only (no std distributions), so both programs see the same values.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t below(std::uint64_t bound) { return engine_() % bound; }
  bool chance(std::uint64_t percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const T (&choices)[N]) {
    return choices[below(N)];
  }
  // A value most of the time, absent now and then, as DXtrade sends them.
  template <typename T>
  std::optional<T> mostly(T value) {
    if (chance(8)) return std::nullopt;
    return value;
  }

 private:
  std::mt19937_64 engine_;
};

// The order version at position `index` of the burst. Order ids repeat with
// rising versions, so every (order id, version) pair is new and no row
// replaces another.
inline core::Order burst_order(Draw& draw, std::size_t index, const std::string& account_id) {
  constexpr std::size_t kOrderIds = 25'000;
  static const char* const kInstruments[] = {
      "AAPL", "EUR/USD", "BRK.B", "Zürich Ins. AG", "日経225", "O'Reilly \"A\"", "ES 2026-03"};
  static const char* const kSides[] = {"BUY", "SELL"};
  static const char* const kTypes[] = {"MARKET", "LIMIT", "STOP", "STOP_LIMIT"};
  static const char* const kStatuses[] = {"WORKING", "PARTIAL_FILL", "COMPLETED", "CANCELED",
                                          "REJECTED"};
  static const char* const kTifs[] = {"GTC", "DAY", "IOC", "FOK"};

  core::Order order;
  if (!account_id.empty()) order.account = account_id;
  order.order_id = std::to_string(700'000'000 + index % kOrderIds);
  order.version = index / kOrderIds + 1;
  order.order_chain_id = draw.mostly(std::to_string(900'000 + index % kOrderIds));
  order.client_order_id = draw.mostly("vx-" + std::to_string(draw.below(1'000'000'000)));
  order.type = draw.mostly(std::string(draw.pick(kTypes)));
  order.instrument = draw.mostly(std::string(draw.pick(kInstruments)));
  order.status = draw.mostly(std::string(draw.pick(kStatuses)));
  order.final_status = draw.mostly(draw.chance(30));
  order.side = draw.mostly(std::string(draw.pick(kSides)));
  order.tif = draw.mostly(std::string(draw.pick(kTifs)));
  const std::uint64_t second = index % 86'400;
  char time[32];
  std::snprintf(time, sizeof time, "2026-03-02T%02u:%02u:%02u.%03uZ", unsigned(second / 3600),
                unsigned(second / 60 % 60), unsigned(second % 60), unsigned(draw.below(1000)));
  order.issue_time = draw.mostly(std::string(time));
  order.transaction_time = draw.mostly(std::string(time));
  order.quantity = draw.mostly(double(1 + draw.below(100'000)));
  order.limit_price = draw.mostly(double(draw.below(100'000'000)) / 100.0);
  order.average_price = draw.mostly(double(draw.below(100'000'000)) / 10'000.0);
  order.filled_quantity = draw.mostly(double(draw.below(100'000)) / 4.0);
  order.remaining_quantity = draw.mostly(double(draw.below(100'000)));
  return order;
}

}  // namespace burst_detail

// `total` order versions in events of the sizes a session sees: mostly a few
// orders, now and then a few hundred, rarely a push of thousands.
inline std::vector<BurstEvent> burst_events(std::uint64_t seed, std::size_t total = kBurstOrders) {
  static const char* const kAccounts[] = {"ACC-1", "ACC-2", "PAPER-7", ""};
  burst_detail::Draw draw(seed);
  std::vector<BurstEvent> events;
  std::size_t index = 0;
  while (index < total) {
    std::size_t size = 1 + draw.below(20);
    if (draw.chance(12)) size = 21 + draw.below(480);
    if (draw.chance(3)) size = 1'000 + draw.below(4'001);
    if (size > total - index) size = total - index;
    BurstEvent event{draw.pick(kAccounts), {}};
    event.orders.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
      event.orders.push_back(burst_detail::burst_order(draw, index++, event.account_id));
    }
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace vornix::tui::testing
