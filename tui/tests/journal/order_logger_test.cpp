#include "journal/order_logger.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <variant>

#include "file_size_limit.hpp"
#include "test_support.hpp"

namespace vornix::tui {
namespace {

using core::Order;
using testing::FileSizeLimit;
using testing::ScopedEnv;
using testing::ScopedWorkingDir;
using testing::TempDir;

// One stored SQLite value with its storage class.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::map<std::string, Value>;
const Value kNull = std::monostate{};

// Reads the journal back through a connection of its own, as another process would.
std::vector<Row> read_rows(const std::filesystem::path& db_path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK)
      << db_path;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM orders ORDER BY id", -1, &statement, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  std::vector<Row> rows;
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    Row row;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      Value value;
      switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
          value = static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
          break;
        case SQLITE_FLOAT:
          value = sqlite3_column_double(statement, column);
          break;
        case SQLITE_TEXT:
          value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
          break;
        default:
          break;
      }
      row[sqlite3_column_name(statement, column)] = value;
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Rows visible to another connection right now; 0 while the journal is still
// creating its file or table.
std::size_t visible_rows(const std::filesystem::path& db_path) {
  sqlite3* db = nullptr;
  std::size_t count = 0;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM orders", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      count = static_cast<std::size_t>(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return count;
}

struct Batch {
  std::string account_id;
  std::vector<Order> orders;
};

// One journal run from start to a finished thread: logs the batches, stops
// the journal and waits until its database is closed.
void run_journal(const std::vector<Batch>& batches) {
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  for (const Batch& batch : batches) logger->log_orders(batch.account_id, batch.orders);
  logger->shutdown();
  logger->wait_until_stopped();
}

Order order(std::optional<std::string> id, std::optional<std::uint64_t> version) {
  Order o;
  o.order_id = std::move(id);
  o.version = version;
  return o;
}

Order full_order() {
  Order o = order("1001", 3);
  o.account = "ACC-1";
  o.order_chain_id = "900";
  o.type = "LIMIT";
  o.instrument = "AAPL";
  o.status = "WORKING";
  o.final_status = false;
  o.side = "BUY";
  o.tif = "GTC";
  o.issue_time = "2026-03-02T14:30:00Z";
  o.transaction_time = "2026-03-02T14:30:01Z";
  o.quantity = 100.0;
  o.limit_price = 187.25;
  o.average_price = 187.5;
  o.filled_quantity = 40.0;
  return o;
}

class OrderLoggerTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::filesystem::path home = temp.path() / "home";
  ScopedEnv home_env{"HOME", home.string()};
  std::filesystem::path db_path = home / ".local" / "share" / "vornix" / "orders.db";
};

TEST_F(OrderLoggerTest, JournalFileLivesUnderHome) {
  EXPECT_EQ(journal_path(), db_path);
}

TEST_F(OrderLoggerTest, TableHasItsColumnsInOrder) {
  run_journal({{"ACC-1", {full_order()}}});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info('orders') ORDER BY cid",
                               -1, &statement, nullptr),
            SQLITE_OK);
  std::vector<std::string> columns;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    columns.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) +
                      " " + reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  const std::vector<std::string> expected = {
      "id INTEGER",          "logged_at TEXT",       "account_id TEXT",    "order_id TEXT",
      "order_chain_id TEXT", "version INTEGER",      "instrument TEXT",    "side TEXT",
      "order_type TEXT",     "status TEXT",          "final_status INTEGER", "quantity REAL",
      "limit_price REAL",    "average_price REAL",   "filled_quantity REAL", "tif TEXT",
      "issue_time TEXT",     "transaction_time TEXT", "raw_json TEXT"};
  EXPECT_EQ(columns, expected);
}

TEST_F(OrderLoggerTest, DatabaseUsesWriteAheadLogging) {
  run_journal({{"ACC-1", {full_order()}}});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

TEST_F(OrderLoggerTest, RowCarriesEveryJournalField) {
  const Order logged = full_order();
  run_journal({{"ACC-1", {logged}}});
  const auto rows = read_rows(db_path);
  ASSERT_EQ(rows.size(), 1u);
  const Row& row = rows[0];

  const std::map<std::string, Value> expected = {
      {"account_id", std::string("ACC-1")},
      {"order_id", std::string("1001")},
      {"order_chain_id", std::string("900")},
      {"version", std::int64_t{3}},
      {"instrument", std::string("AAPL")},
      {"side", std::string("BUY")},
      {"order_type", std::string("LIMIT")},
      {"status", std::string("WORKING")},
      {"final_status", std::int64_t{0}},
      {"quantity", 100.0},
      {"limit_price", 187.25},
      {"average_price", 187.5},
      {"filled_quantity", 40.0},
      {"tif", std::string("GTC")},
      {"issue_time", std::string("2026-03-02T14:30:00Z")},
      {"transaction_time", std::string("2026-03-02T14:30:01Z")},
      {"raw_json", core::encode_order(logged)},
  };
  for (const auto& [column, value] : expected) {
    EXPECT_EQ(row.at(column), value) << column;
  }
  ASSERT_TRUE(std::holds_alternative<std::string>(row.at("logged_at")));
  // SQLite's datetime('now'): "YYYY-MM-DD HH:MM:SS" in UTC.
  EXPECT_EQ(std::get<std::string>(row.at("logged_at")).size(), 19u);
}

TEST_F(OrderLoggerTest, AbsentFieldsAreNull) {
  run_journal({{"", {order("1001", std::nullopt)}}});
  const auto rows = read_rows(db_path);
  ASSERT_EQ(rows.size(), 1u);
  for (const char* column :
       {"order_chain_id", "version", "instrument", "side", "order_type", "status", "final_status",
        "quantity", "limit_price", "average_price", "filled_quantity", "tif", "issue_time",
        "transaction_time"}) {
    EXPECT_EQ(rows[0].at(column), kNull) << column;
  }
  // No current account is the empty text, not NULL.
  EXPECT_EQ(rows[0].at("account_id"), Value(std::string()));
}

TEST_F(OrderLoggerTest, FinalStatusIsOneZeroOrNull) {
  const struct {
    std::optional<bool> final_status;
    Value stored;
  } cases[] = {{std::nullopt, kNull}, {true, std::int64_t{1}}, {false, std::int64_t{0}}};

  std::vector<Order> orders;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    orders.push_back(order("F" + std::to_string(i), 1));
    orders.back().final_status = cases[i].final_status;
  }
  run_journal({{"ACC-1", orders}});
  const auto rows = read_rows(db_path);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i].at("final_status"), cases[i].stored) << "case " << i;
  }
}

// Which sightings collapse into one row: only the same order id with the same version.
TEST_F(OrderLoggerTest, RowsPerOrderVersion) {
  const struct {
    const char* name;
    Order first;
    Order second;
    std::size_t rows;
  } cases[] = {
      {"same id and version", order("A", 1), order("A", 1), 1},
      {"new version", order("B", 1), order("B", 2), 2},
      {"no version", order("C", std::nullopt), order("C", std::nullopt), 2},
      {"no id", order(std::nullopt, 1), order(std::nullopt, 1), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home);
    run_journal({{"first", {c.first}}, {"second", {c.second}}});
    const auto rows = read_rows(db_path);
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows.back().at("account_id"), Value(std::string("second")));
  }
}

TEST_F(OrderLoggerTest, RepeatedSightingReplacesTheEarlierRow) {
  run_journal({{"first", {order("A", 1)}}});
  const auto before = read_rows(db_path);
  run_journal({{"second", {order("A", 1)}}});
  const auto after = read_rows(db_path);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].at("account_id"), Value(std::string("second")));
  EXPECT_GT(std::get<std::int64_t>(after[0].at("id")), std::get<std::int64_t>(before[0].at("id")));
  EXPECT_GE(std::get<std::string>(after[0].at("logged_at")),
            std::get<std::string>(before[0].at("logged_at")));
}

TEST_F(OrderLoggerTest, RowsAccumulateAcrossJournalRuns) {
  run_journal({{"ACC-1", {order("A", 1), order("B", 1)}}});
  run_journal({{"ACC-1", {order("A", 2)}}});
  const auto rows = read_rows(db_path);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].at("order_id"), Value(std::string("A")));
  EXPECT_EQ(rows[2].at("version"), Value(std::int64_t{2}));
}

TEST_F(OrderLoggerTest, EmptyListWritesNothing) {
  run_journal({{"ACC-1", {}}});
  EXPECT_TRUE(read_rows(db_path).empty());
}

TEST_F(OrderLoggerTest, EventsBeforeShutdownAreWrittenInOrder) {
  std::vector<Batch> batches;
  for (int i = 0; i < 50; ++i) batches.push_back({"ACC-1", {order(std::to_string(i), 1)}});
  run_journal(batches);
  const auto rows = read_rows(db_path);
  ASSERT_EQ(rows.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(rows[i].at("order_id"), Value(std::to_string(i)));
}

// A version SQLite cannot hold loses that one row, not the orders after it.
TEST_F(OrderLoggerTest, UnstorableRowDoesNotDropTheRestOfItsList) {
  const std::uint64_t too_big = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
  const std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
  run_journal({{"ACC-1", {order("bad", too_big), order("good", largest), order("next", 1)}}});
  const auto rows = read_rows(db_path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("order_id"), Value(std::string("good")));
  EXPECT_EQ(rows[0].at("version"), Value(static_cast<std::int64_t>(largest)));
  EXPECT_EQ(rows[1].at("order_id"), Value(std::string("next")));
}

// A second connection on the journal's file, for the statements a test runs
// beside the journal (locking it, adding a trigger).
class SideConnection {
 public:
  explicit SideConnection(const std::filesystem::path& db_path) {
    EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~SideConnection() { sqlite3_close(db_); }
  SideConnection(const SideConnection&) = delete;
  SideConnection& operator=(const SideConnection&) = delete;

  void execute(const char* sql) {
    EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

std::vector<Order> numbered_orders(const std::string& prefix, int count) {
  std::vector<Order> orders;
  for (int i = 0; i < count; ++i) orders.push_back(order(prefix + std::to_string(i), 1));
  return orders;
}

// Stopping waits for the rows handed over: right after stop() returns, a
// burst of 2,000 orders (one big push and many small ones) is in the file.
TEST_F(OrderLoggerTest, StopReturnsOnceEveryHandedOrderIsInTheFile) {
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  logger->log_orders("ACC-1", numbered_orders("push-", 1'000));
  for (int i = 0; i < 20; ++i) logger->log_orders("ACC-1", numbered_orders("e" + std::to_string(i) + "-", 50));
  EXPECT_EQ(logger->stop(kJournalStopLimit), 0u);
  EXPECT_EQ(logger->unwritten(), 0u);
  EXPECT_EQ(visible_rows(db_path), 2'000u);
}

// A journal that cannot write within the limit (another process holds the
// write lock) gives up waiting and names the orders still unwritten; its
// thread writes them once the lock is released.
TEST_F(OrderLoggerTest, StopPastItsLimitCountsTheOrdersNotYetWritten) {
  run_journal({{"ACC-1", {order("earlier", 1)}}});
  SideConnection other(db_path);
  other.execute("BEGIN IMMEDIATE");

  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  logger->log_orders("ACC-1", {order("A", 1), order("B", 1)});
  logger->log_orders("ACC-1", {order("C", 1), order("D", 1), order("E", 1)});
  EXPECT_EQ(logger->stop(std::chrono::milliseconds(200)), 5u);

  other.execute("ROLLBACK");
  logger->wait_until_stopped();
  EXPECT_EQ(logger->unwritten(), 0u);
  EXPECT_EQ(read_rows(db_path).size(), 6u);
}

// Waits, bounded so that a broken journal fails instead of hanging, until
// the journal has told news of this kind; returns all it told meanwhile.
std::vector<JournalNews> news_until(OrderLogger& logger, JournalNews::Kind kind) {
  std::vector<JournalNews> told;
  for (int i = 0; i < 6000; ++i) {
    for (JournalNews& news : logger.take_news()) told.push_back(std::move(news));
    if (std::ranges::any_of(told, [&](const JournalNews& news) { return news.kind == kind; })) break;
    ::usleep(10'000);
  }
  return told;
}

std::vector<Value> order_ids(const std::filesystem::path& db_path) {
  std::vector<Value> ids;
  for (const Row& row : read_rows(db_path)) ids.push_back(row.at("order_id"));
  return ids;
}

// While the database cannot take rows (its file cannot grow, as on a full
// disk) the journal keeps them in memory and says so once; once the file can
// grow again it writes them, in order and before anything newer, and says
// that too. Kept rows that still cannot be written when the journal stops
// are counted as lost.
TEST_F(OrderLoggerTest, RowsTheDatabaseRefusesAreKeptAndWrittenOnceItHasRoom) {
  for (const bool room_again : {true, false}) {
    SCOPED_TRACE(room_again ? "the file can grow again" : "still full at the end");
    std::filesystem::remove_all(home);
    auto logger = OrderLogger::start();
    ASSERT_TRUE(logger.has_value()) << logger.error();
    logger->log_orders("ACC-1", {order("before", 1)});
    for (int i = 0; i < 3000 && visible_rows(db_path) < 1; ++i) ::usleep(10'000);
    ASSERT_EQ(visible_rows(db_path), 1u);

    std::vector<JournalNews> told;
    {
      // The write-ahead log takes every new row: it may not grow.
      FileSizeLimit full(std::filesystem::file_size(db_path.string() + "-wal"));
      logger->log_orders("ACC-1", numbered_orders("kept-", 200));
      logger->log_orders("ACC-1", {order("next", 1)});
      told = news_until(*logger, JournalNews::Kind::WritesFailing);
      ASSERT_EQ(told.size(), 1u) << "said once, however many writes fail";
      EXPECT_TRUE(told[0].text.starts_with("Failed to write orders: ")) << told[0].text;
      ::usleep(1'500'000);  // a retry or two fail meanwhile
      EXPECT_TRUE(logger->take_news().empty()) << "nothing new while it stays full";
      EXPECT_EQ(logger->unwritten(), 201u) << "kept in memory";
      EXPECT_EQ(order_ids(db_path), std::vector<Value>{std::string("before")});
      if (!room_again) {
        EXPECT_EQ(logger->stop(kJournalStopLimit), 0u);
        EXPECT_EQ(logger->lost(), 201u);
        EXPECT_TRUE(logger->last_failure().starts_with("Failed to write orders: ")) << logger->last_failure();
        continue;
      }
    }
    told = news_until(*logger, JournalNews::Kind::WritesResumed);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, JournalNews::Kind::WritesResumed);
    EXPECT_EQ(told[0].rows, 201u);
    logger->log_orders("ACC-1", {order("after", 1)});
    EXPECT_EQ(logger->stop(kJournalStopLimit), 0u);
    EXPECT_EQ(logger->lost(), 0u);
    std::vector<Value> expected{std::string("before")};
    for (int i = 0; i < 200; ++i) expected.push_back("kept-" + std::to_string(i));
    expected.push_back(std::string("next"));
    expected.push_back(std::string("after"));
    EXPECT_EQ(order_ids(db_path), expected);
  }
}

// One Orders event is one transaction: another connection reading while a
// list of 2,000 orders is written sees none of its rows or all of them.
TEST_F(OrderLoggerTest, AReaderSeesAnEventsRowsAllAtOnce) {
  run_journal({{"ACC-1", {order("earlier", 1)}}});
  constexpr std::size_t kBurst = 2'000;
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  logger->log_orders("ACC-1", numbered_orders("burst-", kBurst));

  // Bounded so that a broken journal fails instead of hanging.
  std::set<std::size_t> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!seen.contains(kBurst + 1) && std::chrono::steady_clock::now() < deadline) {
    seen.insert(visible_rows(db_path));
  }
  logger->stop(kJournalStopLimit);
  std::vector<std::size_t> partial;
  for (const std::size_t count : seen) {
    if (count != 1 && count != kBurst + 1) partial.push_back(count);
  }
  EXPECT_TRUE(partial.empty()) << "a reader saw part of the event: " << partial.size() << " counts between 1 and "
                               << kBurst + 1 << ", the first " << partial.front();
  EXPECT_TRUE(seen.contains(kBurst + 1));
}

// Inside an event's transaction a row SQLite refuses (here a trigger that
// aborts its insert) loses only that row; the rows around it are committed.
TEST_F(OrderLoggerTest, ARefusedRowInsideTheTransactionKeepsTheRestOfTheEvent) {
  run_journal({{"ACC-1", {order("earlier", 1)}}});
  {
    SideConnection other(db_path);
    other.execute(
        "CREATE TRIGGER refuse_bad BEFORE INSERT ON orders WHEN NEW.order_id = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  run_journal({{"ACC-1", {order("before", 1), order("bad", 1), order("after", 1)}},
               {"ACC-1", {order("next event", 1)}}});
  std::vector<Value> ids;
  for (const Row& row : read_rows(db_path)) ids.push_back(row.at("order_id"));
  EXPECT_EQ(ids, (std::vector<Value>{std::string("earlier"), std::string("before"), std::string("after"),
                                     std::string("next event")}));
}

TEST_F(OrderLoggerTest, LoggingAfterTheThreadEndedIsIgnored) {
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  logger->shutdown();
  logger->wait_until_stopped();
  logger->log_orders("ACC-1", {order("late", 1)});
  logger->shutdown();
  EXPECT_TRUE(read_rows(db_path).empty());
}

TEST_F(OrderLoggerTest, ThreadIsNamedOrderLogger) {
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  // The thread names itself before it opens the database, so once the journal
  // has written a row the name is in place. Bounded so that a broken journal
  // fails instead of hanging.
  logger->log_orders("ACC-1", {order("A", 1)});
  bool written = false;
  for (int attempt = 0; attempt < 3000 && !written; ++attempt) {
    written = std::filesystem::exists(db_path) && visible_rows(db_path) > 0;
    if (!written) ::usleep(10'000);
  }
  ASSERT_TRUE(written);
  bool named = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    named = named || testing::read_file(task.path() / "comm") == "order-logger\n";
  }
  EXPECT_TRUE(named);
  logger->shutdown();
  logger->wait_until_stopped();
}

TEST(OrderLoggerHomeTest, WithoutHomeTheFileIsUnderTheWorkingDirectory) {
  TempDir temp;
  ScopedWorkingDir cwd(temp.path());
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(journal_path(), std::filesystem::path(".") / ".local" / "share" / "vornix" / "orders.db");
  run_journal({{"ACC-1", {order("A", 1)}}});
  EXPECT_EQ(read_rows(temp.path() / ".local" / "share" / "vornix" / "orders.db").size(), 1u);
}

TEST(OrderLoggerHomeTest, HomeThatIsNotUtf8CountsAsUnset) {
  ScopedEnv bad_home("HOME", std::string("/tmp/\xff\xfe"));
  EXPECT_EQ(journal_path(), std::filesystem::path(".") / ".local" / "share" / "vornix" / "orders.db");
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The journal's folder is 0700 and its file, write-ahead log and shared
// memory file 0600, whatever the umask; an earlier run's looser folder and
// files are tightened, and each is told once (the next run finds them
// private and says nothing).
TEST_F(OrderLoggerTest, JournalFilesArePrivateAndLooserOnesAreTightenedOnce) {
  const auto folder = db_path.parent_path();
  const std::filesystem::path files[] = {db_path, db_path.string() + "-wal", db_path.string() + "-shm"};
  const mode_t saved_umask = ::umask(022);
  struct Run {
    const char* name;
    bool loose_before;
    std::size_t notices;
  };
  for (const Run& run : {Run{"fresh", false, 0}, Run{"an earlier run's loose files", true, 4},
                         Run{"the run after", false, 0}}) {
    SCOPED_TRACE(run.name);
    if (run.loose_before) {
      std::filesystem::permissions(folder, std::filesystem::perms(0755));
      for (const auto& file : files) {
        if (!std::filesystem::exists(file)) testing::write_file(file, "");
        std::filesystem::permissions(file, std::filesystem::perms(0644));
      }
    }
    auto logger = OrderLogger::start();
    ASSERT_TRUE(logger.has_value()) << logger.error();
    logger->log_orders("ACC-1", {order(run.name, 1)});
    for (int i = 0; i < 3000 && logger->unwritten() > 0; ++i) ::usleep(10'000);
    // Checked while the journal holds the file open, when SQLite has its
    // write-ahead log and shared memory file.
    EXPECT_EQ(mode_of(folder), 0700u);
    for (const auto& file : files) EXPECT_EQ(mode_of(file), 0600u) << file;
    logger->stop(kJournalStopLimit);
    const std::vector<JournalNews> told = logger->take_news();
    EXPECT_EQ(told.size(), run.notices);
    for (const JournalNews& news : told) {
      EXPECT_EQ(news.kind, JournalNews::Kind::Notice);
      EXPECT_TRUE(news.text.ends_with("was open to other users (mode 0644); it is now 0600") ||
                  news.text == folder.string() + " was open to other users (mode 0755); it is now 0700")
          << news.text;
    }
  }
  ::umask(saved_umask);
}

// What lies where the journal's folder or file must be, and what the start
// says. A link (to a file, a folder, or beside the file) is refused before
// SQLite opens anything, so nothing is created next to what it points to,
// and what it points to is left as it was.
TEST(LoggerThreadTest, StartFailuresEndTheThreadWithTheirText) {
  TempDir temp;
  const auto folder = temp.path() / "vornix";
  const auto db = folder / "orders.db";
  const auto elsewhere = temp.path() / "elsewhere";
  const auto target = elsewhere / "target.db";
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::filesystem::path db_path;
    std::string error;
  } cases[] = {
      {"a plain file where a folder must be", [&] { testing::write_file(temp.path() / "plain-file", "x"); },
       temp.path() / "plain-file" / "vornix" / "orders.db", "Failed to create DB directory: Not a directory"},
      {"the file a link to a file", [&] { std::filesystem::create_symlink(target, db); }, db,
       db.string() + " is a symbolic link"},
      {"the file a link to nowhere", [&] { std::filesystem::create_symlink(elsewhere / "missing.db", db); }, db,
       db.string() + " is a symbolic link"},
      {"the folder a link", [&] {
         std::filesystem::remove(folder);
         std::filesystem::create_directory_symlink(elsewhere, folder);
       }, db, folder.string() + " is a symbolic link"},
      {"the write-ahead log a link", [&] { std::filesystem::create_symlink(target, db.string() + "-wal"); }, db,
       db.string() + "-wal is a symbolic link"},
      {"the file a folder", [&] { std::filesystem::create_directory(db); }, db, db.string() + " is not a regular file"},
      {"the file a pipe", [&] { ASSERT_EQ(::mkfifo(db.c_str(), 0600), 0); }, db,
       db.string() + " is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) std::filesystem::remove_all(entry);
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(elsewhere);
    testing::write_file(target, "not a journal");
    c.arrange();
    auto [sender, receiver] = core::make_channel<LogEvent>();
    const auto result = logger_thread(c.db_path, std::move(receiver));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // The journal is gone: sends now fail rather than pile up.
    EXPECT_FALSE(sender.send(log_event::Shutdown{}));
    std::vector<std::string> beside_target;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) {
      beside_target.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside_target, std::vector<std::string>{"target.db"});
    EXPECT_EQ(testing::read_file(target), "not a journal");
  }
}

}  // namespace
}  // namespace vornix::tui
