/*
 * Runs one read-only query on the SQLite order journal and gives back its single number. Every
 * failure on the way ends in nullopt, so a caller can't tell an unreadable journal from one
 * without a matching row.
 */
#include "journal_order_ids.hpp"

#include <sqlite3.h>

#include <memory>

namespace vornix::tui {

namespace {

// Order ids that are decimal digits only (the IBKR kind), as integers. A
// row whose raw_json is not JSON (its encoding failed) matches by its
// account_id alone.
constexpr const char* kLargestOrderId =
    "SELECT MAX(CAST(order_id AS INTEGER)) FROM orders "
    "WHERE order_id <> '' AND order_id NOT GLOB '*[^0-9]*' AND length(order_id) <= 18 "
    "AND (account_id = ?1 OR "
    "CASE WHEN json_valid(raw_json) THEN json_extract(raw_json, '$.account') END = ?1)";

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

}  // namespace

std::optional<std::int64_t> largest_journal_order_id(const std::filesystem::path& path, const std::string& account) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // Owned before `opened` is checked, because SQLite usually hands out a connection even when
  // opening fails, and it must still be closed.
  std::unique_ptr<sqlite3, CloseDatabase> db(raw);
  if (opened != SQLITE_OK) return std::nullopt;
  sqlite3_busy_timeout(db.get(), 2000);
  sqlite3_stmt* raw_statement = nullptr;
  if (sqlite3_prepare_v2(db.get(), kLargestOrderId, -1, &raw_statement, nullptr) != SQLITE_OK) return std::nullopt;
  // Declared after `db`, so the statement is finalized before the connection closes.
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(raw_statement);
  sqlite3_bind_text(statement.get(), 1, account.data(), static_cast<int>(account.size()), SQLITE_TRANSIENT);
  // MAX over no rows still yields one row, holding NULL; without the type test it would read as id
  // 0.
  if (sqlite3_step(statement.get()) != SQLITE_ROW || sqlite3_column_type(statement.get(), 0) == SQLITE_NULL) {
    return std::nullopt;
  }
  return sqlite3_column_int64(statement.get(), 0);
}

}  // namespace vornix::tui
