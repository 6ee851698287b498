#pragma once
// The session's market data lines: one TWS line (reqMktData) for each
// symbol of the book, as many as the session may hold.
//
// keep() (the terminal's broker worker) names the symbols whose quotes the
// session keeps, most important first, and returns at once. The quote
// thread (stream_quotes in push.hpp) takes the set once no other has come
// within Timings::quote_settle, so that moving the selection through many
// rows costs the line of the row where it stops. It then cancels the lines
// of the symbols that left the set or fell beyond the limit of lines,
// reports the symbols beyond the limit (NoQuoteLine, only when that list
// changes), and opens a line for each symbol within it that has none, most
// important first: the active symbol's request is the first to go out. All
// of it goes at the client's pace (tws/pacing.hpp), behind orders and
// cancels.
//
// The thread turns the lines' price ticks into PriceUpdate events. When TWS
// answers that the account has no live market data for a line (354), the
// quote thread asks TWS once per session for delayed data and requests the
// line again; quotes of a delayed line carry `delayed`. When TWS refuses a
// line asked for after that (10168, or 354 again), the symbol's
// QuoteUnavailable says "no market-data permission for {symbol} (live or
// delayed)"; another refusal (200, an unknown symbol, ...) is an "[ibkr]"
// line. A refused symbol takes no line, and counts against no limit, until
// it leaves the set and comes back.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <tws/client.hpp>

#include "vornix/core/broker.hpp"

namespace vornix::ibkr {

class IbkrHandle;

// TWS's own limit for an account that bought no more.
inline constexpr std::size_t default_market_data_lines = 100;

class QuoteLines {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `most_lines` lines open at once.
  explicit QuoteLines(std::size_t most_lines = default_market_data_lines);
  ~QuoteLines();
  QuoteLines(const QuoteLines&) = delete;
  QuoteLines& operator=(const QuoteLines&) = delete;

  // The symbols (stocks on SMART in USD) whose quotes the session keeps,
  // most important first; replaces the set before. Fails with Config "IBKR
  // client disconnected" once closed.
  core::Result<void> keep(std::vector<std::string> symbols);

  // Every line is asked for again at once (TWS has lost its market data
  // subscriptions).
  void renew();

  // Cancels every line (cancelMktData while the client still lives) and
  // opens no other; later keep() calls are refused.
  void close();

  // The quote thread's body: until the shutdown flag is set, the event
  // receiver is gone or the connection ends.
  void stream(IbkrHandle& handle, core::EventSender& sender, const std::atomic<bool>& shutdown);

 private:
  struct Line;
  // What the threads share: the lock, the wake-up, the set asked for, the
  // open lines and which of them have news. The lines' bells hold it
  // weakly, so a bell rung late finds nothing.
  struct Shared;
  // A set whose settle time has passed, taken.
  struct Change {
    std::vector<std::string> symbols;
    bool renew = false;
  };
  std::optional<Change> due_change(std::chrono::milliseconds settle);
  // Waits at most `wait` (less when a change comes due) for news of a line
  // or a change. False when the connection is gone.
  bool wait_for_news(IbkrHandle& handle, std::chrono::milliseconds settle, std::chrono::milliseconds wait);
  // Lines for the change's set within the limit, as the top of this file
  // says. False once the event receiver is gone.
  bool apply(IbkrHandle& handle, const Change& change, core::EventSender& sender);
  // Takes what the lines that rang have queued, as events. False when the
  // thread is to end (the connection is gone, or the event receiver).
  bool serve_rung(IbkrHandle& handle, core::EventSender& sender);
  // A line for the symbol, registered before its first tick can be served;
  // nothing when it could not be asked for (written as an "[ibkr]" line).
  std::shared_ptr<Line> open_line(tws::Client& client, const std::string& symbol);
  // The line is no longer open; false when it was not (replaced, or closed).
  bool drop_line(const std::shared_ptr<Line>& line);
  // The delayed fallback for a line TWS refused with 354 or 10168; when the
  // line was asked for after delayed data, QuoteUnavailable for its symbol.
  // False once the event receiver is gone.
  bool retry_delayed(IbkrHandle& handle, const std::shared_ptr<Line>& refused, core::EventSender& sender);

  const std::size_t most_lines_;
  const std::shared_ptr<Shared> shared_;
  // Touched by the quote thread only.
  std::unordered_set<std::string> refused_;
  std::vector<std::string> without_line_;  // as last reported
  std::uint64_t last_serial_ = 0;
  bool asked_for_delayed_ = false;
};

}  // namespace vornix::ibkr
