#pragma once
// The order journal: a background thread, named "order-logger", that writes
// every order list the terminal hands it into the SQLite file
// ~/.local/share/vornix/orders.db (HOME unset: relative to the working
// directory), one row per order version in the table `orders`. The folder is
// 0700 and the file (with its -wal and -shm files) 0600; a folder or a file
// that is a symbolic link, or a file that is not a regular file, is refused
// before SQLite opens anything.
//
// The main thread only copies the orders and sends them over an unbounded
// channel; it never waits for the database while the terminal runs. Only
// stopping the journal (disconnect, quit) waits, and never longer than
// kJournalStopLimit, for the rows it was handed to reach the file. The journal
// is write-only. An error while it starts ends its thread (the journal is
// off). While the database cannot take rows (a full disk, an I/O error, a
// lock held too long) the journal keeps them in memory, up to
// kMaxKeptOrders, and writes them, in order, once it can. Both are told to
// the terminal (take_news), since a trader must not believe orders are
// journaled when they are not.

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

#include "session/sent_orders.hpp"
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

// The most order versions the journal keeps in memory while the database
// cannot take them; past it, the oldest kept lists are given up (counted as
// lost).
inline constexpr std::size_t kMaxKeptOrders = 50'000;

// How often the journal tries the database again while it keeps rows and
// nothing new arrives.
inline constexpr std::chrono::seconds kJournalRetryEvery{1};

// What the journal thread tells the terminal, in the order it happened.
struct JournalNews {
  enum class Kind {
    StartFailed,    // `text`: why; the thread has ended, nothing handed to it is written
    WritesFailing,  // `text`: "Failed to write orders: {reason}"; the rows wait in memory
    WritesResumed,  // `rows`: the kept rows now written
    Notice,         // `text`: a folder or file made private
  };
  Kind kind;
  std::string text;
  std::size_t rows = 0;
};

// What the journal thread reports back to the main thread.
class JournalProgress {
 public:
  // Orders handed to the journal and neither written nor given up yet
  // (those kept in memory included).
  std::atomic<std::size_t> unwritten{0};
  // Orders that will never be written: refused by SQLite, given up past
  // kMaxKeptOrders or at the end, or handed to a journal that had ended.
  std::atomic<std::size_t> lost{0};

  // Wakes the waker given to wake_on_news.
  void tell(JournalNews news);
  std::vector<JournalNews> take_news();
  // News wakes `waker` (at once, when some is waiting already), so that the
  // main loop learns of it without looking again and again.
  void wake_on_news(const std::shared_ptr<const core::Waker>& waker);
  // "Failed to write orders: {reason}" of the last write that failed; empty
  // when none did.
  void note_failure(std::string reason);
  std::string last_failure() const;

 private:
  mutable std::mutex mutex_;
  std::vector<JournalNews> news_;
  std::string last_failure_;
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
  // "Failed to spawn order-logger thread: {error}". Every order list handed
  // to it is shown to `sent` first, which learns which orders it sent have
  // had an update.
  static std::expected<OrderLogger, std::string> start(std::shared_ptr<SentOrders> sent = nullptr);

  // One sending side per journal: a copy would keep the thread alive after
  // the terminal dropped its logger.
  OrderLogger(OrderLogger&&) noexcept = default;
  OrderLogger& operator=(OrderLogger&&) noexcept = default;
  OrderLogger(const OrderLogger&) = delete;
  OrderLogger& operator=(const OrderLogger&) = delete;

  // Sends copies of the account id and the orders; an empty list sends
  // nothing, and a journal whose thread has ended counts them as lost.
  void log_orders(const std::string& account_id, const std::vector<core::Order>& orders);

  // Sends Shutdown; a journal whose thread has ended ignores the call.
  void shutdown();

  // Sends Shutdown and waits, at most `limit`, until the journal thread has
  // written every order handed to it (trying the kept ones once more) and
  // closed the database. Returns how many of those orders were still
  // unwritten when the limit passed: 0 when the thread ended in time. The
  // thread carries on after a limit that passed, until the process ends.
  std::size_t stop(std::chrono::milliseconds limit);

  // Orders handed to the journal that its thread has not yet written or
  // given up.
  std::size_t unwritten() const { return progress_->unwritten.load(); }
  // Orders that will never be written (JournalProgress::lost).
  std::size_t lost() const { return progress_->lost.load(); }
  std::string last_failure() const { return progress_->last_failure(); }

  // What the thread has told since the last call, in order.
  std::vector<JournalNews> take_news() { return progress_->take_news(); }
  // See JournalProgress::wake_on_news.
  void wake_on_news(const std::shared_ptr<const core::Waker>& waker) { progress_->wake_on_news(waker); }

  // Blocks until the journal thread has ended and closed the database. Tests
  // and benchmarks call this to read the file back.
  void wait_until_stopped() const;

 private:
  OrderLogger(core::Sender<LogEvent> sender, std::shared_future<void> stopped,
              std::shared_ptr<JournalProgress> progress, std::shared_ptr<SentOrders> sent)
      : sender_(std::move(sender)),
        stopped_(std::move(stopped)),
        progress_(std::move(progress)),
        sent_(std::move(sent)) {}

  core::Sender<LogEvent> sender_;
  std::shared_future<void> stopped_;
  // Its count goes up here when orders are sent, down in the thread once
  // each event's orders are written or dropped.
  std::shared_ptr<JournalProgress> progress_;
  std::shared_ptr<SentOrders> sent_;
};

// The journal thread's body: opens (creating when needed) the database at
// `path`, then writes each Orders event until Shutdown arrives or every
// sending side is gone. Gives an error text when the start fails:
// "Failed to create DB directory: ...", "{path} is a symbolic link",
// "{path} is not a regular file", "Failed to open orders DB: ...",
// "Failed to set WAL mode: ...", "Failed to create orders table: ...".
//
// Each Orders event's rows are written in one transaction, shared with the
// events that were waiting beside it: a burst of 2,000 orders, in one list or
// in 2,000, costs one commit, not 2,000, and a reader of the file sees an
// event's rows all at once. Inside it, a row the journal cannot store (a
// version beyond the signed 64-bit range, a value too big for SQLite) is
// skipped and the rest of its list is still written. When the database
// itself fails (disk full, I/O error, still locked by another process after
// 5000 ms), the events from the one that failed on are rolled back and kept
// in memory, and written before anything newer once the database takes rows
// again: tried when the next event arrives, every kJournalRetryEvery, and
// once more when the journal stops.
//
// `progress`, when given, has its counts kept and gets the news (the first
// failing write, "Failed to write orders: {reason}", the kept rows written
// again, the folders and files made private). A failed start is only
// returned.
std::expected<void, std::string> logger_thread(const std::filesystem::path& path,
                                               core::Receiver<LogEvent> receiver,
                                               JournalProgress* progress = nullptr);

}  // namespace vornix::tui
