#include "order_logger.hpp"

#include <pthread.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "program/home_dir.hpp"
#include "program/private_files.hpp"
#include "program/release_memory.hpp"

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

// The folder and the file are checked, made private and, for the file,
// created without following a link before SQLite sees the path; SQLite then
// opens it refusing any link (SQLITE_OPEN_NOFOLLOW), on the folder's real
// path, so that a link swapped in meanwhile is refused too. Links further up
// (a linked home, say) are the user's own setup and are followed.
std::expected<std::filesystem::path, std::string> prepare_journal_file(const std::filesystem::path& path,
                                                                       std::vector<std::string>& notices) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  if (auto made = create_private_folders(folder); !made) {
    return std::unexpected("Failed to create DB directory: " + made.error());
  }
  if (auto checked = tighten_private_folder(folder, notices); !checked) return std::unexpected(checked.error());
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (auto checked = check_private_file(path.string() + suffix, notices); !checked) {
      return std::unexpected(checked.error());
    }
  }
  std::error_code error;
  const std::filesystem::path real_folder =
      std::filesystem::canonical(std::filesystem::absolute(folder).parent_path(), error) / folder.filename();
  if (error) return std::unexpected("Failed to open orders DB: " + error.message());
  const std::filesystem::path real_path = real_folder / path.filename();
  // Created 0600 here, so that SQLite, which gives the -wal and -shm files
  // the mode of the database file, makes those private too.
  const int fd = ::open(real_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string("Failed to open orders DB: ") + std::strerror(errno));
  ::close(fd);
  return real_path;
}

std::expected<Database, std::string> open_journal(const std::filesystem::path& path,
                                                  std::vector<std::string>& notices) {
  auto file = prepare_journal_file(path, notices);
  if (!file) return std::unexpected(std::move(file.error()));

  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file->c_str(), &raw,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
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

// Inserts one event's rows inside the open transaction, counting in
// `refused` the rows SQLite will never take; false when the database itself
// failed.
bool insert_rows(sqlite3_stmt* statement, const log_event::Orders& event, std::size_t& refused) {
  for (const core::Order& order : event.orders) {
    switch (insert_order(statement, event.account_id, order)) {
      case InsertOutcome::Written:
        break;
      case InsertOutcome::RowRefused:
        ++refused;
        break;
      case InsertOutcome::DatabaseFailed:
        return false;
    }
  }
  return true;
}

// The journal thread's writing. Events wait in `pending_`, in the order they
// were handed over, until a transaction that holds them commits; those the
// database cannot take yet stay there (kept in memory) and are tried again
// before anything newer.
class JournalWriter {
 public:
  JournalWriter(sqlite3* db, JournalProgress& progress) : db_(db), inserts_(db), progress_(progress) {}

  bool keeping() const { return !pending_.empty(); }

  void write(std::vector<log_event::Orders>&& batch) {
    for (log_event::Orders& event : batch) {
      pending_orders_ += event.orders.size();
      pending_.push_back(std::move(event));
    }
    write_pending();
  }

  // Everything pending in one transaction, so that a burst of single-order
  // events costs one commit (one sync of the write-ahead log), not one per
  // order. When the database fails inside it, the events are written again
  // one transaction each, so that a failure holds back no more than the
  // event it met and those after it.
  void write_pending() {
    if (pending_.empty()) return;
    if (commit(pending_.size())) {
      while (!pending_.empty()) written_front();
    } else if (pending_.size() > 1) {
      while (!pending_.empty() && commit(1)) written_front();
    }
    if (pending_.empty()) {
      if (failing_) progress_.tell({JournalNews::Kind::WritesResumed, {}, std::exchange(resumed_rows_, 0)});
      failing_ = false;
      return;
    }
    if (!failing_) progress_.tell({JournalNews::Kind::WritesFailing, error_});
    failing_ = true;
    // The oldest go first: the newest versions carry the orders' state now.
    while (pending_orders_ > kMaxKeptOrders && pending_.size() > 1) give_up_front();
  }

  // At the end: what is still pending will never be written.
  void give_up() {
    while (!pending_.empty()) give_up_front();
  }

 private:
  // The first `count` pending events in one transaction; false, with
  // nothing of it left in the file, when the database failed.
  bool commit(std::size_t count) {
    sqlite3_stmt* statement = inserts_.get();
    // BEGIN IMMEDIATE takes the write lock at once, waiting out another
    // writer up to the busy time-out.
    if (statement == nullptr || !execute(db_, "BEGIN IMMEDIATE")) return failed();
    std::size_t refused = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!insert_rows(statement, pending_[i], refused)) return failed();
    }
    if (!execute(db_, "COMMIT")) return failed();
    progress_.lost += refused;
    return true;
  }

  // Notes SQLite's reason, then rolls back what is left of the transaction
  // (a rollback would replace the reason). After some failures (disk full,
  // I/O error) SQLite has rolled it back already.
  bool failed() {
    error_ = std::string("Failed to write orders: ") + sqlite3_errmsg(db_);
    progress_.note_failure(error_);
    if (sqlite3_get_autocommit(db_) == 0) execute(db_, "ROLLBACK");
    return false;
  }

  void written_front() {
    const std::size_t orders = pending_.front().orders.size();
    if (failing_) resumed_rows_ += orders;
    pop_front(orders);
  }

  void give_up_front() {
    const std::size_t orders = pending_.front().orders.size();
    progress_.lost += orders;
    pop_front(orders);
  }

  void pop_front(std::size_t orders) {
    pending_.pop_front();
    pending_orders_ -= orders;
    progress_.unwritten -= orders;
  }

  sqlite3* db_;
  InsertCache inserts_;
  JournalProgress& progress_;
  std::deque<log_event::Orders> pending_;
  std::size_t pending_orders_ = 0;
  bool failing_ = false;
  std::size_t resumed_rows_ = 0;
  std::string error_;
};

}  // namespace

void JournalProgress::tell(JournalNews news) {
  std::shared_ptr<const core::Waker> waker;
  {
    std::lock_guard lock(mutex_);
    news_.push_back(std::move(news));
    waker = waker_;
  }
  if (waker) waker->wake();
}

void JournalProgress::wake_on_news(const std::shared_ptr<const core::Waker>& waker) {
  bool waiting = false;
  {
    std::lock_guard lock(mutex_);
    if (waker_ == waker) return;
    waker_ = waker;
    waiting = !news_.empty();
  }
  if (waiting && waker) waker->wake();
}

std::vector<JournalNews> JournalProgress::take_news() {
  std::lock_guard lock(mutex_);
  return std::exchange(news_, {});
}

void JournalProgress::note_failure(std::string reason) {
  std::lock_guard lock(mutex_);
  last_failure_ = std::move(reason);
}

std::string JournalProgress::last_failure() const {
  std::lock_guard lock(mutex_);
  return last_failure_;
}

std::filesystem::path journal_path() {
  return std::filesystem::path(home_or_working_dir()) / ".local" / "share" / "vornix" /
         "orders.db";
}

std::expected<void, std::string> logger_thread(const std::filesystem::path& path,
                                               core::Receiver<LogEvent> receiver,
                                               JournalProgress* progress) {
  JournalProgress unreported;
  JournalProgress& told = progress != nullptr ? *progress : unreported;
  std::vector<std::string> notices;
  auto db = open_journal(path, notices);
  for (std::string& notice : notices) told.tell({JournalNews::Kind::Notice, std::move(notice)});
  if (!db) return std::unexpected(std::move(db.error()));
  {
    JournalWriter writer(db->get(), told);
    bool stopping = false;
    while (!stopping) {
      // While rows are kept, the database is tried again now and then even
      // when nothing new arrives.
      if (writer.keeping() && !receiver.wait_for(kJournalRetryEvery)) {
        writer.write_pending();
        continue;
      }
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
      writer.write(std::move(batch));
      // The copies are done with: a large list's memory goes back at once.
      if (orders >= kLargeOrderList && !writer.keeping()) release_freed_memory();
    }
    // Kept rows get one more chance; then they are lost with the thread.
    writer.write_pending();
    writer.give_up();
  }  // the statement goes before the connection
  return {};
}

std::expected<OrderLogger, std::string> OrderLogger::start(std::shared_ptr<SentOrders> sent) {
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
            progress->tell({JournalNews::Kind::StartFailed, std::move(ended.error())});
          }
          stopped.set_value();
        });
    thread.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("Failed to spawn order-logger thread: ") + error.what());
  }
  return OrderLogger(std::move(sender), std::move(stopped_future), std::move(progress), std::move(sent));
}

void OrderLogger::log_orders(const std::string& account_id,
                             const std::vector<core::Order>& orders) {
  if (orders.empty()) return;
  if (sent_) sent_->note_update(orders);
  // Counted before the send: the thread may write the event before send returns.
  progress_->unwritten.fetch_add(orders.size());
  if (!sender_.send(log_event::Orders{account_id, orders})) {
    progress_->unwritten.fetch_sub(orders.size());
    progress_->lost.fetch_add(orders.size());
  }
}

void OrderLogger::shutdown() { (void)sender_.send(log_event::Shutdown{}); }

std::size_t OrderLogger::stop(std::chrono::milliseconds limit) {
  shutdown();
  if (stopped_.wait_for(limit) == std::future_status::ready) return 0;
  return progress_->unwritten.load();
}

void OrderLogger::wait_until_stopped() const { stopped_.wait(); }

}  // namespace vornix::tui
