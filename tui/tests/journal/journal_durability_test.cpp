// The journal under SIGKILL: a process of its own (vornix_journal_burst)
// hands the real journal a burst of 100,000 order versions, writing into a
// real SQLite file, and is killed while the journal writes them. A trader's
// terminal can die like this at any moment; the file must then hold every
// row SQLite had committed, each exactly as handed over, whole transactions
// only, and open cleanly for the next run.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "journal/order_logger.hpp"
#include "journal_burst.hpp"
#include "test_support.hpp"

extern char** environ;

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;
using testing::BurstEvent;
using testing::ScopedEnv;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// Generous: the burst runs with sanitizers on a shared, loaded machine.
constexpr auto kBurstPatience = 600s;
constexpr auto kReapPatience = 60s;
// After the kill the terminal starts again and hands the journal at least
// this many of the orders the crash lost (fewer only at the burst's end).
constexpr std::size_t kOrdersAfterRestart = 1'000;
// A kill that lands only after the journal has finished is tried again with
// a new process, this many times in all.
constexpr int kAttempts = 5;

// Where in the journal's work the kill is aimed.
enum class KillMoment {
  InsertingRows,  // a transaction's rows are being inserted
  Committing,     // a transaction is committing
  Checkpointing,  // a transaction has committed; the log is being copied into the file
};

const char* describe(KillMoment moment) {
  switch (moment) {
    case KillMoment::InsertingRows:
      return "while rows are inserted";
    case KillMoment::Committing:
      return "as a transaction commits";
    case KillMoment::Checkpointing:
      return "after a commit, during the checkpoint";
  }
  return "?";
}

// What the writing process reported before it died.
struct Progress {
  std::size_t rows = 0;
  std::size_t committing = 0;
  std::size_t committed = 0;
  bool done = false;

  // The report's kind when the line is one, else "".
  std::string apply(const std::string& line) {
    const auto space = line.find(' ');
    if (space == std::string::npos) return "";
    const std::string kind = line.substr(0, space);
    const std::size_t count = std::stoul(line.substr(space + 1));
    if (kind == "row") {
      rows = count;
    } else if (kind == "committing") {
      committing = count;
    } else if (kind == "committed") {
      committed = count;
    } else if (kind == "done") {
      done = true;
    } else {
      return "";
    }
    return kind;
  }
};

// The program built beside this test program.
std::filesystem::path burst_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vornix_journal_burst";
}

// The writing process, with HOME in the test's scratch directory and its
// standard output on a pipe to the test. Killed and reaped when the test
// leaves early, so no process outlives the test.
class BurstProcess {
 public:
  BurstProcess(std::uint64_t seed, const std::filesystem::path& home) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      error_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    reports_ = ends[0];
    std::vector<std::string> environment{"HOME=" + home.string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!std::string_view(*entry).starts_with("HOME=")) environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = burst_program().string();
    std::string seed_text = std::to_string(seed);
    char* argv[] = {program.data(), seed_text.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
      pid_ = -1;
      error_ = "posix_spawn " + program + ": " + std::strerror(spawned);
    }
  }
  ~BurstProcess() {
    if (pid_ > 0) {
      kill();
      (void)reap();
    }
    if (reports_ >= 0) ::close(reports_);
  }
  BurstProcess(const BurstProcess&) = delete;
  BurstProcess& operator=(const BurstProcess&) = delete;

  // Empty when the process runs.
  const std::string& error() const { return error_; }

  // The next line of its output; nullopt once the output has ended or the
  // deadline has passed (timed_out() tells which).
  std::optional<std::string> next_line(Clock::time_point deadline) {
    while (true) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) {
        timed_out_ = true;
        return std::nullopt;
      }
      pollfd watched{reports_, POLLIN, 0};
      const int ready =
          ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
      if (ready < 0 && errno != EINTR) return std::nullopt;
      if (ready <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(reports_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  bool timed_out() const { return timed_out_; }

  void kill() const { ::kill(pid_, SIGKILL); }

  // Waits, bounded, for the process to end; gives its wait status.
  std::optional<int> reap() {
    const auto deadline = Clock::now() + kReapPatience;
    int status = 0;
    while (true) {
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int reports_ = -1;
  std::string buffer_;
  std::string error_;
  bool timed_out_ = false;
};

// One stored SQLite value with its storage class.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

Value text(const std::optional<std::string>& value) {
  if (!value) return std::monostate{};
  return *value;
}
Value real(const std::optional<double>& value) {
  if (!value) return std::monostate{};
  return *value;
}

std::string show(const Value& value) {
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* number = std::get_if<double>(&value)) return fmt::format("{}", *number);
  return "'" + std::get<std::string>(value) + "'";
}

Value column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                         static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB:
      return std::string("<blob of ") + std::to_string(sqlite3_column_bytes(statement, column)) +
             " bytes>";
    default:
      return std::monostate{};
  }
}

// The columns the journal writes, as it must have written them for `order`.
constexpr const char* kColumns =
    "id, logged_at, account_id, order_id, order_chain_id, version, instrument, side, order_type, "
    "status, final_status, quantity, limit_price, average_price, filled_quantity, tif, "
    "issue_time, transaction_time, raw_json";

std::vector<std::pair<const char*, Value>> expected_columns(std::size_t position,
                                                            const std::string& account_id,
                                                            const core::Order& order,
                                                            const std::string& raw_json) {
  return {
      {"id", static_cast<std::int64_t>(position + 1)},
      {"logged_at", std::monostate{}},  // checked for its form only
      {"account_id", account_id},
      {"order_id", text(order.order_id)},
      {"order_chain_id", text(order.order_chain_id)},
      {"version", order.version ? Value(static_cast<std::int64_t>(*order.version)) : Value()},
      {"instrument", text(order.instrument)},
      {"side", text(order.side)},
      {"order_type", text(order.type)},
      {"status", text(order.status)},
      {"final_status",
       order.final_status ? Value(std::int64_t{*order.final_status ? 1 : 0}) : Value()},
      {"quantity", real(order.quantity)},
      {"limit_price", real(order.limit_price)},
      {"average_price", real(order.average_price)},
      {"filled_quantity", real(order.filled_quantity)},
      {"tif", text(order.tif)},
      {"issue_time", text(order.issue_time)},
      {"transaction_time", text(order.transaction_time)},
      {"raw_json", raw_json},
  };
}

// The burst as the test knows it: the events handed over, the JSON the
// journal stores for each order (in handing order; made once, as encoding is
// most of the cost of checking 100,000 rows), and the number of orders in the
// first events at each event's end.
struct Burst {
  std::vector<BurstEvent> events;
  std::vector<std::string> raw_json;
  std::set<std::size_t> event_ends{0};
};

Burst make_burst(std::uint64_t seed) {
  Burst burst{testing::burst_events(seed), {}, {0}};
  for (const auto& event : burst.events) {
    for (const auto& order : event.orders) burst.raw_json.push_back(core::encode_order(order));
    burst.event_ends.insert(burst.raw_json.size());
  }
  return burst;
}

// What the file holds, read as the next run of the terminal would open it.
struct FileCheck {
  std::size_t rows = 0;
  std::vector<std::string> integrity;
  // The first row that differs from the order version handed over for it.
  std::string first_mismatch;
  std::string open_error;
};

FileCheck check_file(const std::filesystem::path& db_path, const Burst& burst) {
  const auto& events = burst.events;
  const std::size_t expected_total = burst.raw_json.size();
  FileCheck check;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    check.open_error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return check;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      check.integrity.emplace_back(
          reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
  } else {
    check.integrity.push_back(std::string("cannot run: ") + sqlite3_errmsg(db));
  }
  sqlite3_finalize(statement);

  const std::string select = std::string("SELECT ") + kColumns + " FROM orders ORDER BY id";
  if (sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    check.open_error = std::string("cannot read the orders: ") + sqlite3_errmsg(db);
    sqlite3_close(db);
    return check;
  }
  std::size_t event = 0;
  std::size_t in_event = 0;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    const std::size_t position = check.rows++;
    if (!check.first_mismatch.empty()) continue;
    if (position >= expected_total) {
      check.first_mismatch = "row " + std::to_string(position + 1) + " is beyond the " +
                             std::to_string(expected_total) + " orders handed over";
      continue;
    }
    while (in_event == events[event].orders.size()) {
      ++event;
      in_event = 0;
    }
    const core::Order& order = events[event].orders[in_event++];
    const auto expected =
        expected_columns(position, events[event].account_id, order, burst.raw_json[position]);
    for (int column = 0; column < static_cast<int>(expected.size()); ++column) {
      const Value stored = column_value(statement, column);
      const auto& [name, wanted] = expected[static_cast<std::size_t>(column)];
      const bool matches = std::string_view(name) == "logged_at"
                               ? std::holds_alternative<std::string>(stored) &&
                                     std::get<std::string>(stored).size() == 19
                               : stored == wanted;
      if (!matches) {
        check.first_mismatch =
            "row " + std::to_string(position + 1) + " (order " + show(text(order.order_id)) +
            " version " + show(order.version ? Value(std::int64_t(*order.version)) : Value()) +
            "), column " + name + ": stored " + show(stored) + ", handed over " + show(wanted);
        break;
      }
    }
  }
  if (step != SQLITE_DONE)
    check.open_error = std::string("reading the orders: ") + sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return check;
}

struct KillPlan {
  const char* part;  // of the burst
  double from;       // fractions of the burst's orders
  double to;
  KillMoment moment;
};

std::string show_progress(const Progress& progress) {
  return "reported: " + std::to_string(progress.rows) +
         " rows inserted, last transaction committing up to row " +
         std::to_string(progress.committing) + ", last committed up to row " +
         std::to_string(progress.committed);
}

// One run: start the writing process, kill it at the plan's point, check the
// file, then start the journal again on it as the restarted terminal would
// and have it write the first orders the crash lost. Returns false only when
// the kill came after the journal had finished, so that there was nothing to
// check and the run counts for nothing.
bool kill_and_check(std::uint64_t seed, const Burst& burst, const KillPlan& plan,
                    std::mt19937_64& draw) {
  const std::size_t total = burst.raw_json.size();
  const auto from = static_cast<std::size_t>(plan.from * double(total));
  const auto to = static_cast<std::size_t>(plan.to * double(total));
  const std::size_t target = from + draw() % (to - from);
  const auto delay = std::chrono::microseconds(draw() % 2000);
  SCOPED_TRACE(std::string("kill ") + describe(plan.moment) +
               " at the first report at or past row " + std::to_string(target) + " (" + plan.part +
               " in the burst), " + std::to_string(delay.count()) + " us after it");

  TempDir scratch;
  const auto home = scratch.path() / "home";
  const auto db_path = home / ".local" / "share" / "vornix" / "orders.db";

  Progress progress;
  {
    BurstProcess process(seed, home);
    EXPECT_EQ(process.error(), "");
    if (!process.error().empty()) return true;
    const auto deadline = Clock::now() + kBurstPatience;
    bool killed = false;
    while (auto line = process.next_line(deadline)) {
      const std::string kind = progress.apply(*line);
      const bool reached =
          (plan.moment == KillMoment::InsertingRows && kind == "row" && progress.rows >= target) ||
          (plan.moment == KillMoment::Committing && kind == "committing" &&
           progress.committing >= target) ||
          (plan.moment == KillMoment::Checkpointing && kind == "committed" &&
           progress.committed >= target);
      if (reached) {
        std::this_thread::sleep_for(delay);
        process.kill();
        killed = true;
        break;
      }
    }
    EXPECT_FALSE(process.timed_out())
        << "no word from the writing process for " << kBurstPatience.count() << " s; "
        << show_progress(progress);
    if (process.timed_out()) return true;
    const auto status = process.reap();
    EXPECT_TRUE(status.has_value())
        << "the writing process did not end within " << kReapPatience.count() << " s of its kill";
    if (!status) return true;
    // Whatever it reported before it died.
    while (auto line = process.next_line(Clock::now() + kReapPatience)) progress.apply(*line);
    const bool died_of_the_kill = WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
    const bool finished = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    if (!killed || (!died_of_the_kill && !finished)) {
      ADD_FAILURE() << "the writing process ended " << (killed ? "" : "before the kill point ")
                    << "with "
                    << (WIFEXITED(*status) ? "exit status " + std::to_string(WEXITSTATUS(*status))
                                           : "signal " + std::to_string(WTERMSIG(*status)))
                    << "; " << show_progress(progress);
      return true;
    }
    // The kill came only after the journal had finished: nothing to check.
    if (finished || progress.done) return false;
  }

  const FileCheck after_kill = check_file(db_path, burst);
  std::cout << "[ kill     ] " << plan.part << ", " << describe(plan.moment) << ": the file holds "
            << after_kill.rows << " rows; " << show_progress(progress) << std::endl;
  EXPECT_EQ(after_kill.open_error, "") << "the file does not open after the kill";
  EXPECT_EQ(after_kill.integrity, std::vector<std::string>{"ok"})
      << "PRAGMA integrity_check after the kill";
  EXPECT_EQ(after_kill.first_mismatch, "")
      << "a row differs from the order version handed over for it";
  EXPECT_GE(after_kill.rows, progress.committed)
      << "committed rows are lost: the file holds " << after_kill.rows << " rows; "
      << show_progress(progress);
  // The transaction being committed at the kill is there whole or not at all.
  EXPECT_TRUE(after_kill.rows == progress.committed || after_kill.rows == progress.committing)
      << "the file holds part of a transaction: " << after_kill.rows << " rows; "
      << show_progress(progress);
  EXPECT_TRUE(burst.event_ends.contains(after_kill.rows))
      << "the file holds part of an event: " << after_kill.rows << " rows";

  // The terminal starts again on the same file and hands the journal the
  // next orders of the burst, the first the crash lost: they are appended
  // after the rows already there.
  std::size_t appended = 0;
  {
    ScopedEnv home_env("HOME", home.string());
    auto logger = OrderLogger::start();
    EXPECT_TRUE(logger.has_value()) << logger.error();
    if (!logger) return true;
    std::size_t handed = 0;
    for (const auto& event : burst.events) {
      if (handed >= after_kill.rows && appended < kOrdersAfterRestart) {
        logger->log_orders(event.account_id, event.orders);
        appended += event.orders.size();
      }
      handed += event.orders.size();
    }
    logger->shutdown();
    logger->wait_until_stopped();
  }
  const FileCheck after_restart = check_file(db_path, burst);

  EXPECT_EQ(after_restart.open_error, "") << "the file does not open after the restart";
  EXPECT_EQ(after_restart.integrity, std::vector<std::string>{"ok"})
      << "PRAGMA integrity_check after the restart";
  EXPECT_EQ(after_restart.first_mismatch, "") << "after the restart";
  EXPECT_EQ(after_restart.rows, after_kill.rows + appended)
      << "the restarted journal did not append all it was handed";
  return true;
}

// Three kills, early, in the middle and late in the burst, each aimed at a
// different part of the journal's work (which part where is drawn too).
// VORNIX_JOURNAL_SEED=<seed> repeats a run's burst and kill points (the
// kill's exact instant depends on the machine).
TEST(JournalDurabilityTest, SigkillMidBurstKeepsEveryCommittedRowWholeAndTheFileSound) {
  std::uint64_t seed = std::random_device{}();
  if (const char* chosen = std::getenv("VORNIX_JOURNAL_SEED"))
    seed = std::strtoull(chosen, nullptr, 10);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (VORNIX_JOURNAL_SEED=" + std::to_string(seed) +
               " repeats the burst and the kill points)");
  std::cout << "[ seed     ] VORNIX_JOURNAL_SEED=" << seed << std::endl;

  const Burst burst = make_burst(seed);
  std::mt19937_64 draw(seed ^ 0x6a6f75726e616cULL);
  KillMoment moments[] = {KillMoment::InsertingRows, KillMoment::Committing,
                          KillMoment::Checkpointing};
  for (std::size_t i = std::size(moments) - 1; i > 0; --i)
    std::swap(moments[i], moments[draw() % (i + 1)]);
  const KillPlan plans[] = {
      {"early", 0.02, 0.30, moments[0]},
      {"in the middle", 0.35, 0.65, moments[1]},
      {"late", 0.70, 0.90, moments[2]},
  };
  for (const KillPlan& plan : plans) {
    bool landed = false;
    for (int attempt = 1; attempt <= kAttempts && !landed && !HasFatalFailure(); ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      landed = kill_and_check(seed, burst, plan, draw);
    }
    EXPECT_TRUE(landed) << "in " << kAttempts << " attempts the kill " << plan.part
                        << " never landed before the journal had finished";
  }
}

}  // namespace
}  // namespace vornix::tui
