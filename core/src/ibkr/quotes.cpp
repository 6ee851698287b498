/*
 * Keeps at most one market-data line current and turns its ticks into price events. want() and
 * renew() only note a request under the mutex and wake the thread in stream(), which takes the
 * request once it is due, opens the line and reads it. The current line, the pending request and
 * the closed flag are shared under that mutex, while requests and cancels to TWS go out with it
 * released. A refusal for missing live data first leads to a retry with delayed data; a later one
 * gives the line up.
 */
#include "vornix/ibkr/quotes.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <variant>

#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/handle.hpp"
#include "vornix/ibkr/push.hpp"

namespace vornix::ibkr {

// Held by shared_ptr, so close() can detach and cancel a line while stream() is still reading it:
// the reader's own pointer keeps it alive to the end of the round.
struct QuoteLines::Line {
  std::string symbol;
  tws::Subscription<tws::MarketDataItem> ticks;
  bool delayed = false;  // read and written by the quote thread only
};

namespace {

std::uint64_t now_epoch_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The quote one price tick makes, or none for ticks a quote does not show
// (high, low, close, ...) and for TWS's "no price now".
std::optional<core::PriceQuote> quote_of(const std::string& symbol, const tws::TickPrice& tick, bool delayed) {
  if (!tick.price) return std::nullopt;
  // Only one of bid, ask and last gets set; the others stay absent, which tells the receiving
  // state to keep the values it has.
  core::PriceQuote quote;
  quote.symbol = symbol;
  quote.time = now_epoch_ms();
  switch (tick.tick_type) {
    case tws::tick_type::bid:
    case tws::tick_type::delayed_bid: quote.bid = tick.price; break;
    case tws::tick_type::ask:
    case tws::tick_type::delayed_ask: quote.ask = tick.price; break;
    case tws::tick_type::last:
    case tws::tick_type::delayed_last: quote.last = tick.price; break;
    default: return std::nullopt;
  }
  // Either sign is enough, so a tick of a delayed type is marked even before the line has reported
  // its data type.
  quote.delayed = delayed || tws::is_delayed_tick(tick.tick_type);
  return quote;
}

core::Result<tws::Subscription<tws::MarketDataItem>> open_line(tws::Client& client, const std::string& symbol) {
  auto line = client.market_data(tws::stock_contract(symbol));
  if (!line) return core::fail(core::Error::config("Quote subscription failed: " + line.error().message));
  return std::move(*line);
}

}  // namespace

core::Result<void> QuoteLines::want(const std::string& symbol) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return core::fail(core::Error::config("IBKR client disconnected"));
    // A newer symbol overwrites one still waiting and starts the settle time again. With a settle
    // of 200 ms, calls at 0 and 150 ms lead to one opening, of the second symbol, at 350 ms.
    wanted_ = symbol;
    wanted_at_ = Clock::now();
  }
  changed_.notify_all();
  return {};
}

void QuoteLines::renew() {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || !current_) return;
    // A symbol already waiting keeps its place; otherwise the current one is asked for again, and
    // renew_ gets it past the same-symbol check in open().
    if (!wanted_) wanted_ = current_->symbol;
    wanted_at_ = Clock::time_point{};  // due at once
    renew_ = true;
  }
  changed_.notify_all();
}

std::optional<QuoteLines::Change> QuoteLines::due_change(std::chrono::milliseconds settle) {
  std::lock_guard lock(mutex_);
  if (!wanted_ || Clock::now() < wanted_at_ + settle) return std::nullopt;
  Change change{std::move(*wanted_), std::exchange(renew_, false)};
  // Moving the string out leaves the optional engaged, so without this reset the same request
  // would come due again with a moved-from symbol.
  wanted_.reset();
  return change;
}

std::chrono::milliseconds QuoteLines::until_due(std::chrono::milliseconds settle, std::chrono::milliseconds wait) {
  std::lock_guard lock(mutex_);
  if (!wanted_) return wait;
  // Rounded up: 0.4 ms left becomes 1 ms, where 0 would make the loop spin until the request is
  // due. An overdue request gives 0 after the clamp, and a long settle is cut to the wait so
  // shutdown is still checked.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(wanted_at_ + settle - Clock::now());
  return std::clamp(left, std::chrono::milliseconds(0), wait);
}

void QuoteLines::open(IbkrHandle& handle, const Change& change) {
  {
    std::lock_guard lock(mutex_);
    // Choosing the symbol already on a working line costs nothing; a renewal or an ended line goes
    // on to a new request.
    if (!change.renew && current_ && current_->symbol == change.symbol && !current_->ticks.ended()) return;
  }
  auto client = handle.client();
  if (!client) return;
  auto ticks = open_line(**client, change.symbol);
  if (!ticks) {
    core::diagnostic_line("[ibkr] " + ticks.error().display());
    return;
  }
  auto fresh = std::make_shared<Line>(Line{change.symbol, std::move(*ticks)});
  std::shared_ptr<Line> stale;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // the fresh line is cancelled as it goes
    // Swapped under the lock, cancelled after it. A failed opening returns before this point and
    // leaves the current line as it was.
    stale = std::exchange(current_, std::move(fresh));
  }
  // The old line's cancel goes out right behind the new line's request.
  if (stale) stale->ticks.cancel();
}

void QuoteLines::close() {
  std::shared_ptr<Line> stale;
  {
    std::lock_guard lock(mutex_);
    // From here want() fails, renew() does nothing, and open() and replace() install no line.
    closed_ = true;
    stale = std::exchange(current_, nullptr);
  }
  changed_.notify_all();
  if (stale) stale->ticks.cancel();
}

std::shared_ptr<QuoteLines::Line> QuoteLines::current() {
  std::lock_guard lock(mutex_);
  return current_;
}

bool QuoteLines::replace(const std::shared_ptr<Line>& stale, std::shared_ptr<Line> fresh) {
  {
    std::lock_guard lock(mutex_);
    // Compares the line itself, not its symbol, so a caller holding an outdated line cannot
    // displace its successor. A null fresh line leaves stream() waiting for the next symbol.
    if (closed_ || current_ != stale) return false;
    current_ = std::move(fresh);
  }
  changed_.notify_all();
  return true;
}

void QuoteLines::retry_delayed(IbkrHandle& handle, const std::shared_ptr<Line>& refused, core::EventSender& sender) {
  if (asked_for_delayed_) {
    // Delayed data was asked for already and TWS still refuses the line.
    core::diagnostic_line("[ibkr] no market data for " + refused->symbol + ", neither live nor delayed");
    (void)sender.send(core::event::QuoteUnavailable{
        refused->symbol, "no market-data permission for " + refused->symbol + " (live or delayed)"});
    replace(refused, nullptr);
    return;
  }
  auto client = handle.client();
  if (!client) return;
  // Set before the request goes out, so a refusal of the delayed line ends in the branch above
  // instead of starting another retry.
  asked_for_delayed_ = true;
  core::diagnostic_line("[ibkr] no live market data subscription for " + refused->symbol +
                        "; asking TWS for delayed data");
  // The data type applies to the connection rather than to one line, so it must be sent before the
  // new line is requested.
  if (auto asked = (*client)->request_market_data_type(tws::market_data_type::delayed); !asked) {
    core::diagnostic_line("[ibkr] cannot ask for delayed data: " + asked.error().message);
    replace(refused, nullptr);
    return;
  }
  auto ticks = open_line(**client, refused->symbol);
  if (!ticks) {
    core::diagnostic_line("[ibkr] " + ticks.error().display());
    replace(refused, nullptr);
    return;
  }
  auto fresh = std::make_shared<Line>(Line{refused->symbol, std::move(*ticks), true});
  // A symbol chosen meanwhile wins: the retried line is then dropped (and cancelled).
  replace(refused, std::move(fresh));
}

void QuoteLines::stream(IbkrHandle& handle, core::EventSender& sender, const std::atomic<bool>& shutdown) {
  const auto wait = handle.timings().stream_wait;
  const auto settle = handle.timings().quote_settle;
  while (!shutdown.load()) {
    if (const auto change = due_change(settle)) {
      open(handle, *change);
      continue;
    }
    auto line = current();
    if (!line) {
      // Without a line the connection's end shows only in the client.
      if (auto client = handle.client(); !client || !(*client)->is_connected()) break;
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, wait, [&] { return wanted_.has_value() || closed_; });
      // until_due() locks the same mutex, so it must be free by then.
      lock.unlock();
      // While a symbol is settling or after close() the wait above returns at once; this sleep
      // keeps the loop from spinning.
      std::this_thread::sleep_for(until_due(settle, wait));
      continue;
    }
    // The read ends when a waiting symbol comes due: with 80 ms of settle left and a wait of 250
    // ms it lasts at most 80 ms.
    auto next = line->ticks.next(until_due(settle, wait));
    if (!next) {
      const tws::Error& error = next.error();
      // These two end the thread; other errors concern the one line, and the loop goes on.
      if (error.kind == tws::Error::Kind::ConnectionLost || error.kind == tws::Error::Kind::Released) break;
      if (error.code == tws::market_data_code::not_subscribed ||
          error.code == tws::market_data_code::delayed_not_enabled) {
        retry_delayed(handle, line, sender);
      } else {
        core::diagnostic_line("[ibkr] no quotes for " + line->symbol + ": " + error.message);
        replace(line, nullptr);
      }
      continue;
    }
    if (!*next) continue;  // nothing yet, or the line was replaced (cancelled)
    if (const auto* type = std::get_if<tws::MarketDataType>(&**next)) {
      line->delayed = tws::is_delayed_type(type->type);
      continue;
    }
    // std::get throws on any other alternative, so a new kind of item needs its own branch above.
    const auto quote = quote_of(line->symbol, std::get<tws::TickPrice>(**next), line->delayed);
    if (quote && !sender.send(core::event::PriceUpdate{*quote})) break;
  }
}

// Only the first symbol counts. Success means the request was noted, not that a line is open; an
// empty list or empty first symbol succeeds and changes nothing.
core::Result<void> IbkrHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
  if (symbols.empty() || symbols.front().empty()) return {};
  if (auto client = this->client(); !client) return core::fail(std::move(client.error()));
  return quotes_.want(symbols.front());
}

void stream_quotes(std::shared_ptr<IbkrHandle> handle, core::EventSender sender, ShutdownFlag shutdown) {
  handle->quote_lines().stream(*handle, sender, *shutdown);
  core::diagnostic_line("[ibkr] quote stream thread exited");
}

}  // namespace vornix::ibkr
