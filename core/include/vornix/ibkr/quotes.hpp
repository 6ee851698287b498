#pragma once
// The session's market data line: at most one symbol streams at a time.
//
// subscribe() (the terminal's broker worker) opens a TWS line for the active
// symbol and cancels the one before it; the quote thread (stream_quotes in push.hpp)
// reads whichever line is current and turns its price ticks into PriceUpdate
// events. When TWS answers that the account has no live market data for the
// line (354), the quote thread asks TWS once per session for delayed data
// and requests the line again; quotes of a delayed line carry `delayed`.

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
  // A line of `symbol` (a stock on SMART in USD) replaces the current one,
  // which is cancelled; the symbol already streaming keeps its line. Fails
  // with Config "Quote subscription failed: {error}".
  core::Result<void> subscribe(tws::Client& client, const std::string& symbol);

  // Cancels the current line (cancelMktData while the client still lives)
  // and opens no other; later subscribe() calls are refused.
  void close();

  // The quote thread's body: until the shutdown flag is set, the event
  // receiver is gone or the connection ends.
  void stream(IbkrHandle& handle, core::EventSender& sender, const std::atomic<bool>& shutdown);

 private:
  struct Line;
  std::shared_ptr<Line> current();
  // Replaces `stale` by `fresh` when `stale` is still current; false otherwise.
  bool replace(const std::shared_ptr<Line>& stale, std::shared_ptr<Line> fresh);
  // The delayed fallback for a line TWS refused with 354.
  void retry_delayed(IbkrHandle& handle, const std::shared_ptr<Line>& refused);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Line> current_;
  bool closed_ = false;
  bool asked_for_delayed_ = false;  // touched by the quote thread only
};

}  // namespace vornix::ibkr
