#include "vornix/ibkr/quotes.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <variant>

#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/handle.hpp"
#include "vornix/ibkr/push.hpp"

namespace vornix::ibkr {

struct QuoteLines::Line {
  std::uint64_t serial = 0;
  std::string symbol;
  tws::Subscription<tws::MarketDataItem> ticks;
  // Asked for once delayed data had been: TWS's refusal is its last word.
  bool after_delayed = false;
  bool delayed = false;  // read and written by the quote thread only
};

// A Line is never destroyed nor cancelled while `mutex` is held: its
// subscription's cancel takes the client's lock, under which the client's
// reader thread rings the bells that take `mutex`.
struct QuoteLines::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::vector<std::string>> wanted;  // asked for and not yet taken by the quote thread
  Clock::time_point wanted_at;
  std::vector<std::string> taken;  // the set the lines follow now
  bool renew = false;
  bool closed = false;
  std::vector<std::shared_ptr<Line>> lines;  // open now
  std::vector<std::uint64_t> rung;           // serials of the lines with news

  void ring(std::uint64_t serial) {
    {
      std::lock_guard lock(mutex);
      rung.push_back(serial);
    }
    changed.notify_all();
  }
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
  quote.delayed = delayed || tws::is_delayed_tick(tick.tick_type);
  return quote;
}

template <typename Lines>
void cancel_all(Lines& lines) {
  for (const auto& line : lines) line->ticks.cancel();
  lines.clear();
}

}  // namespace

QuoteLines::QuoteLines(std::size_t most_lines) : most_lines_(most_lines), shared_(std::make_shared<Shared>()) {}

// Closed first, so that no line outlives the lines' owner.
QuoteLines::~QuoteLines() { close(); }

core::Result<void> QuoteLines::keep(std::vector<std::string> symbols) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return core::fail(core::Error::config("IBKR client disconnected"));
    shared_->wanted = std::move(symbols);
    shared_->wanted_at = Clock::now();
  }
  shared_->changed.notify_all();
  return {};
}

void QuoteLines::renew() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return;
    if (!shared_->wanted) {
      if (shared_->taken.empty()) return;
      shared_->wanted = shared_->taken;
    }
    shared_->wanted_at = Clock::time_point{};  // due at once
    shared_->renew = true;
  }
  shared_->changed.notify_all();
}

void QuoteLines::close() {
  std::vector<std::shared_ptr<Line>> open;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    open.swap(shared_->lines);
    shared_->rung.clear();
  }
  shared_->changed.notify_all();
  cancel_all(open);
}

std::optional<QuoteLines::Change> QuoteLines::due_change(std::chrono::milliseconds settle) {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->wanted || Clock::now() < shared_->wanted_at + settle) return std::nullopt;
  Change change{std::move(*shared_->wanted), std::exchange(shared_->renew, false)};
  shared_->wanted.reset();
  shared_->taken = change.symbols;
  return change;
}

bool QuoteLines::wait_for_news(IbkrHandle& handle, std::chrono::milliseconds settle, std::chrono::milliseconds wait) {
  bool no_lines = false;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return false;
    no_lines = shared_->lines.empty();
  }
  if (no_lines) {
    // Without a line the connection's end shows only in the client.
    if (auto client = handle.client(); !client || !(*client)->is_connected()) return false;
  }
  std::unique_lock lock(shared_->mutex);
  const auto due = [&] { return shared_->wanted && Clock::now() >= shared_->wanted_at + settle; };
  auto until = Clock::now() + wait;
  if (shared_->wanted) until = std::min(until, shared_->wanted_at + settle);
  shared_->changed.wait_until(lock, until, [&] { return !shared_->rung.empty() || shared_->closed || due(); });
  return true;
}

bool QuoteLines::apply(IbkrHandle& handle, const Change& change, core::EventSender& sender) {
  // The set without repeats, in its order: the first most_lines_ that TWS
  // has not refused get lines.
  std::vector<std::string> kept;
  std::vector<std::string> beyond;
  std::unordered_set<std::string> wanted;
  for (const std::string& symbol : change.symbols) {
    if (symbol.empty() || !wanted.insert(symbol).second || refused_.contains(symbol)) continue;
    (kept.size() < most_lines_ ? kept : beyond).push_back(symbol);
  }
  std::erase_if(refused_, [&](const std::string& symbol) { return !wanted.contains(symbol); });

  std::vector<std::shared_ptr<Line>> leaving;
  std::unordered_set<std::string> staying;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return true;
    std::erase_if(shared_->lines, [&](std::shared_ptr<Line>& line) {
      if (!change.renew && std::ranges::find(kept, line->symbol) != kept.end()) {
        staying.insert(line->symbol);
        return false;
      }
      leaving.push_back(std::move(line));
      return true;
    });
  }
  // A change frees TWS's lines before it asks for new ones; a renewal asks
  // for the new lines first, since TWS has lost the old ones anyway.
  if (!change.renew) cancel_all(leaving);
  if (beyond != without_line_) {
    without_line_ = beyond;
    if (!sender.send(core::event::NoQuoteLine{beyond})) return false;
  }
  if (auto client = handle.client()) {
    for (const std::string& symbol : kept) {
      if (!staying.contains(symbol)) (void)open_line(**client, symbol);
    }
  }
  cancel_all(leaving);  // a renewal's old lines; nothing is left otherwise
  return true;
}

std::shared_ptr<QuoteLines::Line> QuoteLines::open_line(tws::Client& client, const std::string& symbol) {
  const std::uint64_t serial = ++last_serial_;
  std::weak_ptr<Shared> shared = shared_;
  auto ticks = client.market_data(tws::stock_contract(symbol), [shared, serial] {
    if (const auto held = shared.lock()) held->ring(serial);
  });
  if (!ticks) {
    core::diagnostic_line("[ibkr] Quote subscription failed for " + symbol + ": " + ticks.error().message);
    return nullptr;
  }
  auto line = std::make_shared<Line>(Line{serial, symbol, std::move(*ticks), asked_for_delayed_});
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->closed) {
      shared_->lines.push_back(line);
      return line;
    }
  }
  line->ticks.cancel();  // closed meanwhile
  return nullptr;
}

bool QuoteLines::drop_line(const std::shared_ptr<Line>& line) {
  // The caller's reference keeps the line alive past the lock.
  std::lock_guard lock(shared_->mutex);
  return std::erase(shared_->lines, line) > 0;
}

bool QuoteLines::serve_rung(IbkrHandle& handle, core::EventSender& sender) {
  std::vector<std::shared_ptr<Line>> rung;
  {
    std::lock_guard lock(shared_->mutex);
    auto& serials = shared_->rung;
    if (serials.empty()) return true;
    std::ranges::sort(serials);
    for (const auto& line : shared_->lines) {
      if (std::ranges::binary_search(serials, line->serial)) rung.push_back(line);
    }
    serials.clear();
  }
  for (const auto& line : rung) {
    for (;;) {
      auto next = line->ticks.try_next();
      if (!next) {
        const tws::Error& error = next.error();
        if (error.kind == tws::Error::Kind::ConnectionLost || error.kind == tws::Error::Kind::Released) return false;
        if (error.code == tws::market_data_code::not_subscribed ||
            error.code == tws::market_data_code::delayed_not_enabled) {
          if (!retry_delayed(handle, line, sender)) return false;
        } else {
          core::diagnostic_line("[ibkr] no quotes for " + line->symbol + ": " + error.message);
          if (drop_line(line)) refused_.insert(line->symbol);
        }
        break;
      }
      if (!*next) break;  // nothing more now, or the line was cancelled
      if (const auto* type = std::get_if<tws::MarketDataType>(&**next)) {
        line->delayed = tws::is_delayed_type(type->type);
        continue;
      }
      const auto quote = quote_of(line->symbol, std::get<tws::TickPrice>(**next), line->delayed);
      if (quote && !sender.send(core::event::PriceUpdate{*quote})) return false;
    }
  }
  return true;
}

bool QuoteLines::retry_delayed(IbkrHandle& handle, const std::shared_ptr<Line>& refused, core::EventSender& sender) {
  if (!drop_line(refused)) return true;  // cancelled meanwhile
  const std::string& symbol = refused->symbol;
  if (refused->after_delayed) {
    core::diagnostic_line("[ibkr] no market data for " + symbol + ", neither live nor delayed");
    refused_.insert(symbol);
    return sender.send(
        core::event::QuoteUnavailable{symbol, "no market-data permission for " + symbol + " (live or delayed)"});
  }
  auto client = handle.client();
  if (!client) return true;
  if (!asked_for_delayed_) {
    asked_for_delayed_ = true;
    core::diagnostic_line("[ibkr] no live market data subscription for " + symbol + "; asking TWS for delayed data");
    if (auto asked = (*client)->request_market_data_type(tws::market_data_type::delayed); !asked) {
      core::diagnostic_line("[ibkr] cannot ask for delayed data: " + asked.error().message);
      refused_.insert(symbol);
      return true;
    }
  }
  // Asked for behind the request for delayed data, which TWS takes first.
  (void)open_line(**client, symbol);
  return true;
}

void QuoteLines::stream(IbkrHandle& handle, core::EventSender& sender, const std::atomic<bool>& shutdown) {
  const auto wait = handle.timings().stream_wait;
  const auto settle = handle.timings().quote_settle;
  while (!shutdown.load()) {
    if (const auto change = due_change(settle)) {
      if (!apply(handle, *change, sender)) break;
      continue;
    }
    if (!serve_rung(handle, sender) || !wait_for_news(handle, settle, wait)) break;
  }
}

core::Result<void> IbkrHandle::keep_quotes(const std::vector<std::string>& symbols) {
  if (auto client = this->client(); !client) return core::fail(std::move(client.error()));
  return quotes_.keep(symbols);
}

void stream_quotes(std::shared_ptr<IbkrHandle> handle, core::EventSender sender, ShutdownFlag shutdown) {
  handle->quote_lines().stream(*handle, sender, *shutdown);
  core::diagnostic_line("[ibkr] quote stream thread exited");
}

}  // namespace vornix::ibkr
