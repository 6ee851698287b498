#pragma once
// What the order journal remembers of IBKR order ids, so that a connect never
// hands out an id already used (TWS can roll its ids back after "reset API
// order id sequence"). Read-only: opens the journal file, asks, closes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vornix::tui {

// The largest numeric order id among the journal's rows for `account`: rows
// logged under that account or whose order names it. The journal keeps no
// client id, so the largest over every client id of the account is taken.
// None when the file or table is missing, unreadable or holds no such row.
std::optional<std::int64_t> largest_journal_order_id(const std::filesystem::path& path, const std::string& account);

}  // namespace vornix::tui
