#pragma once
// The order journal: a background thread, named "order-logger", that writes
// every order list the terminal hands it into the SQLite file
// ~/.local/share/vornix/orders.db (HOME unset: relative to the working
// directory), one row per order version in the table `orders`.
//
// The main thread only copies the orders and sends them over an unbounded
// channel; it never waits for the database. The journal is write-only and
// reports nothing to the user: errors while it starts end its thread, errors
// while it runs drop rows.

#include <expected>
#include <filesystem>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "vornix/core/channel.hpp"
#include "vornix/core/types.hpp"

namespace vornix::tui {

namespace log_event {
// `account_id` is the current account's id when the orders were logged,
// empty when there was none.
struct Orders {
  std::string account_id;
  std::vector<core::Order> orders;
};
// Asks the journal thread to stop once the events sent before it are written.
struct Shutdown {};
}  // namespace log_event

using LogEvent = std::variant<log_event::Orders, log_event::Shutdown>;

// $HOME/.local/share/vornix/orders.db, with "." for HOME when it is unset or
// not valid text.
std::filesystem::path journal_path();

// The main thread's handle on a running journal: the sending side of its
// channel. Dropping it (or calling shutdown) lets the thread finish the rows
// already sent and end.
class OrderLogger {
 public:
  // Starts the journal thread on journal_path(), or gives the text
  // "Failed to spawn order-logger thread: {error}".
  static std::expected<OrderLogger, std::string> start();

  // One sending side per journal: a copy would keep the thread alive after
  // the terminal dropped its logger.
  OrderLogger(OrderLogger&&) noexcept = default;
  OrderLogger& operator=(OrderLogger&&) noexcept = default;
  OrderLogger(const OrderLogger&) = delete;
  OrderLogger& operator=(const OrderLogger&) = delete;

  // Sends copies of the account id and the orders; an empty list sends
  // nothing, and a journal whose thread has ended ignores the call.
  void log_orders(const std::string& account_id, const std::vector<core::Order>& orders);

  // Sends Shutdown; a journal whose thread has ended ignores the call.
  void shutdown();

  // Blocks until the journal thread has ended and closed the database. The
  // terminal never calls this; tests and benchmarks do, to read the file back.
  void wait_until_stopped() const;

 private:
  OrderLogger(core::Sender<LogEvent> sender, std::shared_future<void> stopped)
      : sender_(std::move(sender)), stopped_(std::move(stopped)) {}

  core::Sender<LogEvent> sender_;
  std::shared_future<void> stopped_;
};

// The journal thread's body: opens (creating when needed) the database at
// `path`, then writes each Orders event until Shutdown arrives or every
// sending side is gone. Gives an error text when the start fails:
// "Failed to create DB directory: ...", "Failed to open orders DB: ...",
// "Failed to set WAL mode: ...", "Failed to create orders table: ...".
//
// Each row is its own transaction. A row the journal cannot store (a version
// beyond the signed 64-bit range, a value too big for SQLite) is skipped and
// the rest of its list is still written; when the database itself fails (still
// locked after 5000 ms, disk full, I/O error) the rest of that list is dropped.
std::expected<void, std::string> logger_thread(const std::filesystem::path& path,
                                               core::Receiver<LogEvent> receiver);

}  // namespace vornix::tui
