#pragma once
// The session's market data line: at most one symbol streams at a time.
//
// want() (the terminal's broker worker) names the active symbol and returns
// at once; the quote thread (stream_quotes in push.hpp) opens that symbol's
// TWS line once no other symbol has been asked for within
// Timings::quote_settle, then cancels the line before it, so that moving
// the selection through many rows costs one line, for the row where it
// stops. The thread turns the current line's price ticks into PriceUpdate
// events. When TWS answers that the account has no live market data for the
// line (354), the quote thread asks TWS once per session for delayed data
// and requests the line again; quotes of a delayed line carry `delayed`.
// When TWS refuses delayed data too (10168, or 354 again), the symbol's
// QuoteUnavailable says "no market-data permission for {symbol} (live or
// delayed)".

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tws/client.hpp>

#include "vornix/core/broker.hpp"

namespace vornix::ibkr {

class IbkrHandle;

class QuoteLines {
 public:
  using Clock = std::chrono::steady_clock;

  // The line of `symbol` (a stock on SMART in USD) is to replace the current
  // one; the symbol already streaming keeps its line. Fails with Config
  // "IBKR client disconnected" once closed.
  core::Result<void> want(const std::string& symbol);

  // The current symbol's line is asked for again at once (TWS has lost its
  // market data subscriptions).
  void renew();

  // Cancels the current line (cancelMktData while the client still lives)
  // and opens no other; later want() calls are refused.
  void close();

  // The quote thread's body: until the shutdown flag is set, the event
  // receiver is gone or the connection ends.
  void stream(IbkrHandle& handle, core::EventSender& sender, const std::atomic<bool>& shutdown);

 private:
  struct Line;
  // A symbol asked for whose settle time has passed, taken; nothing otherwise.
  struct Change {
    std::string symbol;
    bool renew = false;
  };
  std::optional<Change> due_change(std::chrono::milliseconds settle);
  // How long the thread may wait before a change asked for is due, at most `wait`.
  std::chrono::milliseconds until_due(std::chrono::milliseconds settle, std::chrono::milliseconds wait);
  // Opens the line of the change and cancels the one it replaces.
  void open(IbkrHandle& handle, const Change& change);
  std::shared_ptr<Line> current();
  // Replaces `stale` by `fresh` when `stale` is still current; false otherwise.
  bool replace(const std::shared_ptr<Line>& stale, std::shared_ptr<Line> fresh);
  // The delayed fallback for a line TWS refused with 354 or 10168; when
  // delayed data was asked for already, QuoteUnavailable for its symbol.
  void retry_delayed(IbkrHandle& handle, const std::shared_ptr<Line>& refused, core::EventSender& sender);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Line> current_;
  std::optional<std::string> wanted_;  // asked for and not yet taken by the quote thread
  Clock::time_point wanted_at_;
  bool renew_ = false;
  bool closed_ = false;
  bool asked_for_delayed_ = false;  // touched by the quote thread only
};

}  // namespace vornix::ibkr
