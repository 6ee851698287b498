#pragma once
// The order journal: a background thread, named "order-logger", that writes
// every order list the terminal hands it into the SQLite file
// ~/.local/share/vornix/orders.db (HOME unset: relative to the working
// directory), one row per order version in the table `orders`.
//
// The main thread only copies the orders and sends them over an unbounded
// channel; it never waits for the database while the terminal runs. Only
// stopping the journal (disconnect, quit) waits, and never longer than
// kJournalStopLimit, for the rows it was handed to reach the file. The journal
// is write-only. An error while it starts ends its thread (the journal is
// off); a database error while it runs drops rows (the journal goes on). The
// first of either is kept for the terminal to show (take_failure), since a
// trader must not believe orders are journaled when they are not.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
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

// The longest a disconnect or quit waits for the journal to write what it was
// handed. A burst of thousands of orders takes well under a second; a
// database locked by another process can take longer, and the user's quit
// must not hang on it.
inline constexpr std::chrono::seconds kJournalStopLimit{5};

// A failure of the journal, as its thread found it.
struct JournalFailure {
  // "Failed to open orders DB: ...", "Failed to write orders: ...".
  std::string error;
  // True when the journal could not start and its thread has ended: nothing
  // handed to it is written. False when a write failed: its rows are lost,
  // later ones are tried again.
  bool journal_off = false;
};

// What the journal thread reports back to the main thread.
class JournalProgress {
 public:
  // Orders handed to the journal and not yet written or dropped.
  std::atomic<std::size_t> unwritten{0};

  // Keeps the first failure only: the rest are the same story.
  void record_failure(JournalFailure failure);
  std::optional<JournalFailure> failure() const;

  // The first failure wakes `waker` (at once, when it is already there), so
  // that the main loop learns of it without looking again and again.
  void wake_on_failure(const std::shared_ptr<const core::Waker>& waker);

 private:
  mutable std::mutex mutex_;
  std::optional<JournalFailure> failure_;
  std::shared_ptr<const core::Waker> waker_;
};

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

  // Sends Shutdown and waits, at most `limit`, until the journal thread has
  // written every order handed to it and closed the database. Returns how
  // many of those orders were still unwritten when the limit passed: 0 when
  // the thread ended in time. The thread carries on after a limit that
  // passed, until the process ends.
  std::size_t stop(std::chrono::milliseconds limit);

  // Orders handed to the journal that its thread has not yet written (or
  // dropped after a failure).
  std::size_t unwritten() const { return progress_->unwritten.load(); }

  // The journal's first failure, the first time it is asked for after the
  // thread found it; nothing before and nothing again after.
  std::optional<JournalFailure> take_failure();
  // See JournalProgress::wake_on_failure.
  void wake_on_failure(const std::shared_ptr<const core::Waker>& waker) { progress_->wake_on_failure(waker); }

  // Blocks until the journal thread has ended and closed the database. Tests
  // and benchmarks call this to read the file back.
  void wait_until_stopped() const;

 private:
  OrderLogger(core::Sender<LogEvent> sender, std::shared_future<void> stopped,
              std::shared_ptr<JournalProgress> progress)
      : sender_(std::move(sender)), stopped_(std::move(stopped)), progress_(std::move(progress)) {}

  core::Sender<LogEvent> sender_;
  std::shared_future<void> stopped_;
  // Its count goes up here when orders are sent, down in the thread once
  // each event's orders are written or dropped.
  std::shared_ptr<JournalProgress> progress_;
  bool failure_taken_ = false;
};

// The journal thread's body: opens (creating when needed) the database at
// `path`, then writes each Orders event until Shutdown arrives or every
// sending side is gone. Gives an error text when the start fails:
// "Failed to create DB directory: ...", "Failed to open orders DB: ...",
// "Failed to set WAL mode: ...", "Failed to create orders table: ...".
//
// Each Orders event's rows are written in one transaction, shared with the
// events that were waiting beside it: a burst of 2,000 orders, in one list or
// in 2,000, costs one commit, not 2,000, and a reader of the file sees an
// event's rows all at once. Inside it, a row the journal cannot store (a
// version beyond the signed 64-bit range, a value too big for SQLite) is
// skipped and the rest of its list is still written; when the database itself
// fails (disk full, I/O error) the rest of that list is dropped, the other
// events are written each in a transaction of its own, and the rows before
// the failure are kept when SQLite still allows their commit. A database
// still locked by another process after 5000 ms drops the waiting events.
//
// `progress`, when given, has its count taken down by each event's orders
// once the event is done with (written or dropped), and gets the first write
// that failed, as "Failed to write orders: {reason}". A failed start is only
// returned.
std::expected<void, std::string> logger_thread(const std::filesystem::path& path,
                                               core::Receiver<LogEvent> receiver,
                                               JournalProgress* progress = nullptr);

}  // namespace vornix::tui
