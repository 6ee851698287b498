// Order journal throughput in rows per second (the "rows/s" counter): a
// burst of 10,000 order versions, timed
//   - BM_JournalBurst: from the first log_orders call until every row is
//     readable through another SQLite connection (what another process
//     reading the journal would see);
//   - BM_JournalBurstThenStop: from the first log_orders call until stop()
//     returns with every row written and the database closed, which is what
//     quitting waits for (at quit for at most kJournalStopLimit; the orders
//     still unwritten then are named on standard error).
//
// Argument: orders per log_orders call (1 = 10,000 single-order events,
// 10000 = one list of 10,000 orders). Each event's rows are written in one
// transaction, shared with the events waiting beside it, so a burst costs a
// few commits (each a sync of the write-ahead log), not one per row.
//
// Recorded (Release build, the development VM's ext4 disk, December 2026):
//   10,000 single-order events   45,000-100,000 rows/s (100-230 ms), by the machine's load
//   one list of 10,000 orders    50,000-140,000 rows/s (70-200 ms)
// and the same to a stopped journal (BM_JournalBurstThenStop).
// When each row was its own transaction, the same burst ran at 2,300 rows/s
// on a quiet disk and under 500 rows/s on a busy one: a 2,000-order push then
// took between one and several seconds, and quitting did not wait for it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journal/order_logger.hpp"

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

std::vector<std::vector<vornix::core::Order>> burst_in_calls(std::size_t per_call) {
  std::vector<std::vector<vornix::core::Order>> calls;
  for (int i = 0; i < kBurst; i += static_cast<int>(per_call)) {
    std::vector<vornix::core::Order> list;
    for (int k = i; k < i + static_cast<int>(per_call) && k < kBurst; ++k) {
      list.push_back(version_of(k));
    }
    calls.push_back(std::move(list));
  }
  return calls;
}

void report_rows_per_second(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kBurst);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBurst, benchmark::Counter::kIsRate);
}

// A scratch HOME for the journal's file; removed with the object.
class ScratchHome {
 public:
  ScratchHome() {
    path_ = (std::filesystem::temp_directory_path() / "vornix-bench-XXXXXX").string();
    if (mkdtemp(path_.data()) == nullptr) {
      path_.clear();
      return;
    }
    setenv("HOME", path_.c_str(), 1);
  }
  ~ScratchHome() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  bool ok() const { return !path_.empty(); }
  // A fresh journal file for the next run.
  void clear() const { std::filesystem::remove_all(std::filesystem::path(path_) / ".local"); }

 private:
  std::string path_;
};

// Starts a journal whose file and table exist and whose first row is written,
// so that the clock measures rows only.
std::optional<vornix::tui::OrderLogger> warm_journal(benchmark::State& state) {
  auto logger = vornix::tui::OrderLogger::start();
  if (!logger) {
    state.SkipWithError(logger.error().c_str());
    return std::nullopt;
  }
  vornix::core::Order warm_up = version_of(0);
  warm_up.order_id = "warm-up";
  logger->log_orders("ACC-1", {warm_up});
  while (logger->unwritten() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::move(*logger);
}

void BM_JournalBurst(benchmark::State& state) {
  const auto calls = burst_in_calls(static_cast<std::size_t>(state.range(0)));
  ScratchHome home;
  if (!home.ok()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }

  for (auto _ : state) {
    home.clear();
    auto logger = warm_journal(state);
    if (!logger) break;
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
  report_rows_per_second(state);
}

void BM_JournalBurstThenStop(benchmark::State& state) {
  const auto calls = burst_in_calls(static_cast<std::size_t>(state.range(0)));
  ScratchHome home;
  if (!home.ok()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }

  for (auto _ : state) {
    home.clear();
    auto logger = warm_journal(state);
    if (!logger) break;

    const auto start = std::chrono::steady_clock::now();
    for (const auto& list : calls) logger->log_orders("ACC-1", list);
    // Far beyond the quit's limit, so that a slow disk still gives a figure.
    const std::size_t unwritten = logger->stop(std::chrono::minutes(5));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    if (unwritten > 0) {
      state.SkipWithError("the journal did not finish within five minutes");
      logger->wait_until_stopped();
      break;
    }
  }
  report_rows_per_second(state);
}

BENCHMARK(BM_JournalBurst)->Arg(1)->Arg(kBurst)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalBurstThenStop)->Arg(1)->Arg(kBurst)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
