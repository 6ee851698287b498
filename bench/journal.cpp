// Order journal throughput: a burst of 10,000 order versions, timed from the
// first log_orders call until every row is readable through another SQLite
// connection (what another process reading the journal would see).
//
// Argument: orders per log_orders call (1 = 10,000 single-order events,
// 10000 = one list of 10,000 orders).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "order_logger.hpp"

namespace {

constexpr int kBurst = 10'000;

class Reader {
 public:
  explicit Reader(const std::filesystem::path& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Reader() {
    sqlite3_finalize(count_);
    sqlite3_close(db_);
  }
  // -1 until the journal has created its table.
  std::int64_t rows() {
    if (count_ == nullptr &&
        sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM orders", -1, &count_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(count_);
      count_ = nullptr;
      return -1;
    }
    std::int64_t n = -1;
    if (sqlite3_step(count_) == SQLITE_ROW) n = sqlite3_column_int64(count_, 0);
    sqlite3_reset(count_);
    return n;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
};

vornix::core::Order version_of(int i) {
  vornix::core::Order order;
  order.account = "ACC-1";
  order.order_id = std::to_string(100'000 + i / 10);  // ten versions per order
  order.order_chain_id = order.order_id;
  order.version = static_cast<std::uint64_t>(i % 10 + 1);
  order.type = "LIMIT";
  order.instrument = "AAPL";
  order.status = i % 10 == 9 ? "COMPLETED" : "WORKING";
  order.final_status = i % 10 == 9;
  order.side = "BUY";
  order.tif = "GTC";
  order.issue_time = "2026-03-02T14:30:00Z";
  order.transaction_time = "2026-03-02T14:30:01Z";
  order.quantity = 100.0;
  order.limit_price = 187.25;
  order.filled_quantity = (i % 10) * 10.0;
  return order;
}

void wait_for_rows(Reader& reader, std::int64_t expected) {
  while (reader.rows() < expected) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_JournalBurst(benchmark::State& state) {
  const auto per_call = static_cast<std::size_t>(state.range(0));
  std::vector<std::vector<vornix::core::Order>> calls;
  for (int i = 0; i < kBurst; i += static_cast<int>(per_call)) {
    std::vector<vornix::core::Order> list;
    for (int k = i; k < i + static_cast<int>(per_call) && k < kBurst; ++k) {
      list.push_back(version_of(k));
    }
    calls.push_back(std::move(list));
  }

  std::string scratch = (std::filesystem::temp_directory_path() / "vornix-bench-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  setenv("HOME", scratch.c_str(), 1);

  for (auto _ : state) {
    std::filesystem::remove_all(std::filesystem::path(scratch) / ".local");
    auto logger = vornix::tui::OrderLogger::start();
    if (!logger) {
      state.SkipWithError(logger.error().c_str());
      break;
    }
    // Let the journal open its file and table before the clock starts.
    vornix::core::Order warm_up = version_of(0);
    warm_up.order_id = "warm-up";
    logger->log_orders("ACC-1", {warm_up});
    while (!std::filesystem::exists(vornix::tui::journal_path())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Reader reader(vornix::tui::journal_path());
    wait_for_rows(reader, 1);

    const auto start = std::chrono::steady_clock::now();
    for (const auto& list : calls) logger->log_orders("ACC-1", list);
    wait_for_rows(reader, kBurst + 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());

    logger->shutdown();
    logger->wait_until_stopped();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  std::filesystem::remove_all(scratch);
}

BENCHMARK(BM_JournalBurst)->Arg(1)->Arg(kBurst)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
