// The process the journal's durability test kills: it hands the burst of
// journal_burst.hpp to the real journal, which writes it into the real file
// under $HOME, and reports on its standard output how far the journal's
// SQLite connection has got (the lines are described in journal_burst.hpp).
//
// The reports come from SQLite's own hooks on the journal's connection,
// registered for every connection the process opens: a row is counted when
// SQLite inserted it, a transaction is reported committed only from the hook
// SQLite calls once the commit has taken place. So the process never claims
// more than SQLite has told it.
//
// Usage: vornix_journal_burst SEED

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "journal/order_logger.hpp"
#include "journal_burst.hpp"

namespace {

constexpr std::size_t kRowReportEvery = 500;

// SQLite's own automatic checkpoint starts at this many pages in the log;
// the hook below, which takes its place, keeps it.
constexpr int kAutoCheckpointPages = 1000;

// Touched only from the journal thread, inside SQLite's hooks (and read by
// the main thread once that thread has ended).
std::size_t inserted = 0;    // rows of committed and open transactions
std::size_t committing = 0;  // rows up to the end of the transaction now committing
std::size_t committed = 0;   // rows up to the end of the last committed transaction

// One line in a single write, so that a kill never leaves half a line that
// claims something.
void report(const char* what, std::size_t rows) {
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%s %zu\n", what, rows);
  const char* next = line;
  std::size_t left = static_cast<std::size_t>(length);
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, next, left);
    if (written < 0 && errno == EINTR) continue;
    // The test is gone: nobody is left to tell.
    if (written <= 0) std::_Exit(3);
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

void on_row(void*, int operation, const char*, const char* table, sqlite3_int64) {
  if (operation != SQLITE_INSERT || std::string_view(table) != "orders") return;
  ++inserted;
  if (inserted % kRowReportEvery == 0) report("row", inserted);
}

void on_rollback(void*) { inserted = committed; }

// Called by SQLite after a commit has taken place in the log.
int on_log_written(void*, sqlite3* db, const char* name, int pages) {
  committed = committing;
  report("committed", committed);
  if (pages >= kAutoCheckpointPages) sqlite3_wal_checkpoint(db, name);
  return SQLITE_OK;
}

// Called by SQLite just before a transaction commits.
int on_commit(void* db) {
  committing = inserted;
  // Installed here, not when the connection opens: opening sets SQLite's
  // automatic checkpoint hook after the extensions have run, replacing any
  // hook set there.
  sqlite3_wal_hook(static_cast<sqlite3*>(db), on_log_written, nullptr);
  report("committing", committing);
  return 0;
}

int watch_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_update_hook(db, on_row, nullptr);
  sqlite3_commit_hook(db, on_commit, db);
  sqlite3_rollback_hook(db, on_rollback, nullptr);
  return SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vornix_journal_burst SEED\n");
    return 2;
  }
  const std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
  // Made before the journal starts, so that handing them over is the burst.
  const auto events = vornix::tui::testing::burst_events(seed);

  sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch_connection));
  auto logger = vornix::tui::OrderLogger::start();
  if (!logger) {
    std::fprintf(stderr, "%s\n", logger.error().c_str());
    return 1;
  }
  for (const auto& event : events) logger->log_orders(event.account_id, event.orders);
  logger->shutdown();
  logger->wait_until_stopped();
  report("done", committed);
  return 0;
}
