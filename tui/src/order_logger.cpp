#include "order_logger.hpp"

#include <pthread.h>
#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "home_dir.hpp"
#include "release_memory.hpp"

namespace vornix::tui {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The most orders the journal gathers from waiting events into one
// transaction; a larger backlog is written in several.
constexpr std::size_t kMaxBatchOrders = 20'000;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS orders ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "logged_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "account_id TEXT, "
    "order_id TEXT, "
    "order_chain_id TEXT, "
    "version INTEGER, "
    "instrument TEXT, "
    "side TEXT, "
    "order_type TEXT, "
    "status TEXT, "
    "final_status INTEGER, "
    "quantity REAL, "
    "limit_price REAL, "
    "average_price REAL, "
    "filled_quantity REAL, "
    "tif TEXT, "
    "issue_time TEXT, "
    "transaction_time TEXT, "
    "raw_json TEXT, "
    "UNIQUE(order_id, version))";

constexpr const char* kInsert =
    "INSERT OR REPLACE INTO orders (account_id, order_id, order_chain_id, version, instrument, "
    "side, order_type, status, final_status, quantity, limit_price, average_price, "
    "filled_quantity, tif, issue_time, transaction_time, raw_json) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

std::expected<Database, std::string> open_journal(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected("Failed to create DB directory: " + error.message());
  }

  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Database db(raw);
  if (opened != SQLITE_OK) {
    const std::string reason = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened);
    return std::unexpected("Failed to open orders DB: " + reason);
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);

  if (sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(std::string("Failed to set WAL mode: ") + sqlite3_errmsg(db.get()));
  }
  // The journal only appends: a small page cache does, and SQLite's default
  // (2 MB) would stay in memory for the session's life. A refusal only
  // costs memory.
  (void)sqlite3_exec(db.get(), "PRAGMA cache_size=-256;", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db.get(), kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(std::string("Failed to create orders table: ") +
                           sqlite3_errmsg(db.get()));
  }
  return db;
}

// The insert statement, prepared once and kept for the connection's life.
class InsertCache {
 public:
  explicit InsertCache(sqlite3* db) : db_(db) {}
  sqlite3_stmt* get() {
    if (!statement_) {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v3(db_, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
          SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
      }
      statement_.reset(raw);
    }
    return statement_.get();
  }

 private:
  sqlite3* db_;
  Statement statement_;
};

enum class InsertOutcome {
  Written,
  RowRefused,      // this order cannot be stored; the next one may well be
  DatabaseFailed,  // the database itself is failing; the rest of the list waits in vain
};

// Codes that describe the row, not the database.
bool is_row_error(int code) {
  switch (code & 0xFF) {
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT:
      return true;
    default:
      return false;
  }
}

// SQLITE_STATIC: the texts outlive the statement's use of them (see insert_order).
int bind_text(sqlite3_stmt* statement, int index, std::string_view value) {
  return sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_STATIC,
                             SQLITE_UTF8);
}

int bind_text(sqlite3_stmt* statement, int index, const std::optional<std::string>& value) {
  if (!value) return sqlite3_bind_null(statement, index);
  return bind_text(statement, index, std::string_view(*value));
}

int bind_real(sqlite3_stmt* statement, int index, const std::optional<double>& value) {
  if (!value) return sqlite3_bind_null(statement, index);
  return sqlite3_bind_double(statement, index, *value);
}

std::string encode_or_empty(const core::Order& order) {
  try {
    return core::encode_order(order);
  } catch (const std::exception&) {
    return {};
  }
}

InsertOutcome insert_order(sqlite3_stmt* statement, const std::string& account_id,
                           const core::Order& order) {
  // SQLite integers are signed 64-bit: a larger version cannot be stored as
  // the number it is.
  if (order.version && *order.version > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return InsertOutcome::RowRefused;
  }
  const std::string raw_json = encode_or_empty(order);

  const int bound[] = {
      bind_text(statement, 1, std::string_view(account_id)),
      bind_text(statement, 2, order.order_id),
      bind_text(statement, 3, order.order_chain_id),
      order.version ? sqlite3_bind_int64(statement, 4, static_cast<sqlite3_int64>(*order.version))
                    : sqlite3_bind_null(statement, 4),
      bind_text(statement, 5, order.instrument),
      bind_text(statement, 6, order.side),
      bind_text(statement, 7, order.type),
      bind_text(statement, 8, order.status),
      order.final_status ? sqlite3_bind_int(statement, 9, *order.final_status ? 1 : 0)
                         : sqlite3_bind_null(statement, 9),
      bind_real(statement, 10, order.quantity),
      bind_real(statement, 11, order.limit_price),
      bind_real(statement, 12, order.average_price),
      bind_real(statement, 13, order.filled_quantity),
      bind_text(statement, 14, order.tif),
      bind_text(statement, 15, order.issue_time),
      bind_text(statement, 16, order.transaction_time),
      bind_text(statement, 17, std::string_view(raw_json)),
  };
  int result = SQLITE_OK;
  for (const int code : bound) {
    if (code != SQLITE_OK) {
      result = code;
      break;
    }
  }
  if (result == SQLITE_OK) {
    result = sqlite3_step(statement);
    if (result == SQLITE_DONE) result = SQLITE_OK;
  }
  // The bound texts belong to this call's order; nothing may point at them
  // once it returns.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);

  if (result == SQLITE_OK) return InsertOutcome::Written;
  return is_row_error(result) ? InsertOutcome::RowRefused : InsertOutcome::DatabaseFailed;
}

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Inserts one event's rows inside the open transaction; false when the
// database itself failed, which drops the rest of the list.
bool insert_rows(sqlite3_stmt* statement, const log_event::Orders& event) {
  for (const core::Order& order : event.orders) {
    if (insert_order(statement, event.account_id, order) == InsertOutcome::DatabaseFailed) return false;
  }
  return true;
}

// Notes a write that failed, with SQLite's reason. Called before a rollback,
// which would replace the reason.
void note_write_failure(sqlite3* db, JournalProgress* progress) {
  if (progress == nullptr) return;
  progress->record_failure({std::string("Failed to write orders: ") + sqlite3_errmsg(db), false});
}

// One event in a transaction of its own.
void write_event(sqlite3* db, sqlite3_stmt* statement, const log_event::Orders& event,
                 JournalProgress* progress) {
  if (!execute(db, "BEGIN IMMEDIATE")) {
    note_write_failure(db, progress);
    return;
  }
  if (!insert_rows(statement, event)) note_write_failure(db, progress);
  // After some failures (disk full, I/O error) SQLite has already rolled the
  // transaction back; otherwise the rows written so far are kept.
  if (sqlite3_get_autocommit(db) != 0) return;
  if (!execute(db, "COMMIT")) {
    note_write_failure(db, progress);
    execute(db, "ROLLBACK");
  }
}

// The events that were waiting together share one transaction, so a burst of
// single-order events costs one commit (one sync of the write-ahead log), not
// one per order. BEGIN IMMEDIATE takes the write lock at once, waiting out
// another writer up to the busy time-out; when even that fails the batch is
// dropped, as every event in it would wait and fail the same way. When the
// database fails inside the batch, the batch is written again event by event,
// so that a failure costs no more than the rest of its own event. Rows lost
// are noted in `progress`; a batch that only had to be written again is not.
void write_batch(sqlite3* db, InsertCache& inserts, const std::vector<log_event::Orders>& batch,
                 JournalProgress* progress) {
  sqlite3_stmt* statement = inserts.get();
  if (statement == nullptr) {
    note_write_failure(db, progress);
    return;
  }
  if (batch.size() == 1) {
    write_event(db, statement, batch.front(), progress);
    return;
  }
  if (!execute(db, "BEGIN IMMEDIATE")) {
    note_write_failure(db, progress);
    return;
  }
  bool failed = false;
  for (const log_event::Orders& event : batch) {
    if (!insert_rows(statement, event)) {
      failed = true;
      break;
    }
  }
  if (!failed && execute(db, "COMMIT")) return;
  if (sqlite3_get_autocommit(db) == 0) execute(db, "ROLLBACK");
  for (const log_event::Orders& event : batch) write_event(db, statement, event, progress);
}

}  // namespace

void JournalProgress::record_failure(JournalFailure failure) {
  std::shared_ptr<const core::Waker> waker;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return;
    failure_ = std::move(failure);
    waker = waker_;
  }
  if (waker) waker->wake();
}

void JournalProgress::wake_on_failure(const std::shared_ptr<const core::Waker>& waker) {
  bool failed = false;
  {
    std::lock_guard lock(mutex_);
    if (waker_ == waker) return;
    waker_ = waker;
    failed = failure_.has_value();
  }
  if (failed && waker) waker->wake();
}

std::optional<JournalFailure> JournalProgress::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::filesystem::path journal_path() {
  return std::filesystem::path(home_or_working_dir()) / ".local" / "share" / "vornix" /
         "orders.db";
}

std::expected<void, std::string> logger_thread(const std::filesystem::path& path,
                                               core::Receiver<LogEvent> receiver,
                                               JournalProgress* progress) {
  auto db = open_journal(path);
  if (!db) return std::unexpected(std::move(db.error()));
  {
    InsertCache inserts(db->get());
    bool stopping = false;
    while (!stopping) {
      std::optional<LogEvent> event = receiver.receive();
      if (!event || std::holds_alternative<log_event::Shutdown>(*event)) break;
      // This event and whatever else is already waiting, up to a bound.
      std::vector<log_event::Orders> batch;
      std::size_t orders = std::get<log_event::Orders>(*event).orders.size();
      batch.push_back(std::get<log_event::Orders>(std::move(*event)));
      while (orders < kMaxBatchOrders) {
        auto waiting = receiver.try_receive();
        if (!waiting) break;
        if (std::holds_alternative<log_event::Shutdown>(*waiting)) {
          stopping = true;
          break;
        }
        orders += std::get<log_event::Orders>(*waiting).orders.size();
        batch.push_back(std::get<log_event::Orders>(std::move(*waiting)));
      }
      write_batch(db->get(), inserts, batch, progress);
      if (progress != nullptr) progress->unwritten.fetch_sub(orders);
      // The copies are done with: a large list's memory goes back at once.
      std::vector<log_event::Orders>().swap(batch);
      if (orders >= kLargeOrderList) release_freed_memory();
    }
  }  // the statement goes before the connection
  return {};
}

std::expected<OrderLogger, std::string> OrderLogger::start() {
  auto [sender, receiver] = core::make_channel<LogEvent>();
  std::promise<void> stopped;
  std::shared_future<void> stopped_future = stopped.get_future().share();
  auto progress = std::make_shared<JournalProgress>();
  try {
    std::thread thread(
        [path = journal_path(), receiver = std::move(receiver), stopped = std::move(stopped),
         progress]() mutable {
          pthread_setname_np(pthread_self(), "order-logger");
          if (auto ended = logger_thread(path, std::move(receiver), progress.get()); !ended) {
            progress->record_failure({std::move(ended.error()), true});
          }
          stopped.set_value();
        });
    thread.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("Failed to spawn order-logger thread: ") + error.what());
  }
  return OrderLogger(std::move(sender), std::move(stopped_future), std::move(progress));
}

void OrderLogger::log_orders(const std::string& account_id,
                             const std::vector<core::Order>& orders) {
  if (orders.empty()) return;
  // Counted before the send: the thread may write the event before send returns.
  progress_->unwritten.fetch_add(orders.size());
  if (!sender_.send(log_event::Orders{account_id, orders})) progress_->unwritten.fetch_sub(orders.size());
}

std::optional<JournalFailure> OrderLogger::take_failure() {
  if (failure_taken_) return std::nullopt;
  auto failure = progress_->failure();
  failure_taken_ = failure.has_value();
  return failure;
}

void OrderLogger::shutdown() { (void)sender_.send(log_event::Shutdown{}); }

std::size_t OrderLogger::stop(std::chrono::milliseconds limit) {
  shutdown();
  if (stopped_.wait_for(limit) == std::future_status::ready) return 0;
  return progress_->unwritten.load();
}

void OrderLogger::wait_until_stopped() const { stopped_.wait(); }

}  // namespace vornix::tui
