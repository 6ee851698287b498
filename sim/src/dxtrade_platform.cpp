/*
 * Answers the broker's authenticated endpoints and feeds its push channel, either with canned data
 * or, with paper trading on, from a PaperBook. Each request first meets the overrides, then
 * normal_answer(). Changes to the book become frames in outbox_, which the pusher thread sends in
 * order, while the greeting is rebuilt to match. mutex_ guards the book, the current account, the
 * outbox and the counters; methods ending in _locked expect the caller to hold it.
 */
#include "vornix/sim/dxtrade_platform.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "vornix/sim/dxtrade_frames.hpp"

namespace vornix::sim {

namespace {
using nlohmann::json;
namespace frames = dxtrade_frames;

// Method and path, joined by a space, form the key that the answers compare as text, so an entry
// spelt differently there ends in the final 404.
const std::vector<std::pair<std::string, std::string>> endpoints = {
    {"POST", "/api/prospectiveMetrics/orders/single"},
    {"POST", "/api/orders/single"},
    {"DELETE", "/api/orders/cancel"},
    {"POST", "/api/positions/close"},
    {"GET", "/api/suggest"},
    {"GET", "/api/instruments/info"},
    {"PUT", "/api/instruments/subscribeInstrumentSymbols"},
    {"PUT", "/api/marketdata"},
    {"POST", "/api/orders/historyToOrders"},
    {"POST", "/api/accounts/switch"},
    {"POST", "/api/shortlocate/issue"},
    {"POST", "/api/shortlocate/accept"},
    {"POST", "/api/shortlocate/decline"},
};
}  // namespace

// Members are initialised in declaration order, so options_ has to be declared before current_,
// which reads it.
DxtradePlatform::DxtradePlatform(DxtradeServer& server, DxtradePlatformOptions options)
    : server_(server), options_(std::move(options)), current_(options_.current_account) {
  if (options_.paper_trading) {
    std::vector<PaperBook::AccountSeed> seeds;
    // An account without a paper flag is seeded as a paper one.
    for (const auto& account : options_.accounts) seeds.push_back({account.id, account.paper_money.value_or(true)});
    book_ = std::make_unique<PaperBook>(seeds, options_.paper_trading->seed);
  }
  for (const auto& [method, path] : endpoints) {
    server_.route_authenticated(method, path, [this, method, path](const Request& request) {
      return handle(method, path, request);
    });
  }
  refresh_greeting();
  // Started last, because the loop uses the book and the options at once. Without a book there is
  // no thread and nothing to join.
  if (book_) pusher_ = std::thread([this] { push_loop(); });
}

DxtradePlatform::~DxtradePlatform() { stop_pushing(); }

// The flag is set under the mutex so that the loop cannot miss it between testing its condition
// and falling asleep. The join comes after the unlock, since the loop needs the mutex to finish. A
// second call finds nothing joinable. Frames still queued when the loop sees the flag are not
// sent.
void DxtradePlatform::stop_pushing() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  outbox_changed_.notify_all();
  if (pusher_.joinable()) pusher_.join();
}

std::optional<std::string> DxtradePlatform::current_account() const {
  std::lock_guard lock(mutex_);
  return current_;
}

int DxtradePlatform::switches() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

void DxtradePlatform::answer_with(const std::string& method, const std::string& path,
                                  Response response) {
  std::lock_guard lock(mutex_);
  overrides_[method + " " + path] = std::move(response);
}

std::vector<std::string> DxtradePlatform::greeting() const {
  std::lock_guard lock(mutex_);
  return greeting_locked();
}

std::vector<std::string> DxtradePlatform::greeting_locked() const {
  const auto& ids = options_.tracking_ids;
  std::vector<std::string> out;
  // Each switch moves on to the next tracking id and the last one repeats: with two ids, 0, 1 and
  // 5 switches pick index 0, 1 and 1.
  if (!ids.empty()) out.push_back(frames::tracking(ids[std::min<std::size_t>(switches_, ids.size() - 1)]));
  if (options_.greet_with_accounts) {
    std::vector<json> available;
    json current = nullptr;
    for (const auto& account : options_.accounts) {
      available.push_back(frames::account_json(account.id, account.paper_money));
      if (current_ == account.id) current = available.back();
    }
    out.push_back(frames::accounts(current, available));
  }
  if (book_) {
    out.push_back(frames::instruments(book_->instruments_json()));
    if (current_) account_frames_locked(*current_, out);
    out.push_back(frames::quotes(book_->quotes_json()));
    return out;
  }
  if (current_) {
    // The equity shows how many switches took place: 10000 at first, 12000 after two.
    out.push_back(frames::metrics(*current_, 10000.0 + 1000.0 * switches_));
    out.push_back(frames::positions(
        *current_, json::array({{{"uid", "P-" + *current_},
                                 {"accountId", *current_},
                                 {"positionKey", {{"instrumentId", 1001}, {"positionCode", "PC-1"}}},
                                 {"quantity", 100},
                                 {"symbol", "AAPL"}}})));
    out.push_back(frames::orders(*current_, json::array({{{"orderId", 7001},
                                                          {"orderChainId", 7001},
                                                          {"version", 1},
                                                          {"status", "WORKING"},
                                                          {"instrument", "AAPL"},
                                                          {"quantity", -10},
                                                          {"timeInForce", "DAY"}}})));
  }
  return out;
}

// greeting() locks mutex_ itself, so this is called without it; code that holds the lock passes
// greeting_locked() to the server instead.
void DxtradePlatform::refresh_greeting() { server_.set_push_greeting(greeting()); }

void DxtradePlatform::account_frames_locked(const std::string& account, std::vector<std::string>& out) const {
  out.push_back(frames::orders(account, book_->orders_json(account)));
  out.push_back(frames::positions(account, book_->positions_json(account)));
  out.push_back(frames::all_metrics(account, book_->metrics_json(account)));
}

// Needs the book and the lock. Taking the changed accounts and fills empties the book's lists, so
// each change is published once.
void DxtradePlatform::publish_locked(bool with_quotes) {
  std::vector<std::string> frames_out;
  if (with_quotes) frames_out.push_back(frames::quotes(book_->quotes_json()));
  const auto changed = book_->take_changed_accounts();
  for (const auto& account : changed) account_frames_locked(account, frames_out);
  json prints = json::array();
  for (const auto& fill : book_->take_fills()) {
    prints.push_back({{"symbol", fill.symbol}, {"last", fill.price}, {"quantity", static_cast<std::int64_t>(fill.quantity)},
                      {"time", std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch()).count()}});
  }
  if (!prints.empty()) frames_out.push_back(frames::trades(prints));
  // Open P&L and equity follow the market, not only the fills.
  if (with_quotes && current_ && options_.paper_trading->metrics_every_steps > 0 &&
      steps_ % options_.paper_trading->metrics_every_steps == 0 &&
      std::ranges::find(changed, *current_) == changed.end()) {
    // Skipped when the account is among the changed ones, whose frames already include metrics.
    // With an interval of 5 this runs at steps 5 and 10; set_quote() does not advance steps_, so
    // before the first step it runs too, as 0 is a multiple.
    frames_out.push_back(frames::all_metrics(*current_, book_->metrics_json(*current_)));
  }
  if (frames_out.empty()) return;
  for (auto& frame_text : frames_out) outbox_.push_back(std::move(frame_text));
  server_.set_push_greeting(greeting_locked());
  outbox_changed_.notify_all();
}

void DxtradePlatform::step_market() {
  std::lock_guard lock(mutex_);
  if (!book_) return;
  book_->step();
  ++steps_;
  publish_locked(true);
}

std::expected<void, std::string> DxtradePlatform::set_quote(const std::string& symbol, double bid, double ask) {
  std::lock_guard lock(mutex_);
  if (!book_) return std::unexpected("paper trading is off");
  auto moved = book_->set_quote(symbol, bid, ask);
  if (moved) publish_locked(true);
  return moved;
}

std::optional<PaperBook> DxtradePlatform::paper_book() const {
  std::lock_guard lock(mutex_);
  if (!book_) return std::nullopt;
  // A copy, so the caller can read it without the lock while the market moves on.
  return *book_;
}

bool DxtradePlatform::wait_until_pushed(std::chrono::seconds limit) const {
  std::unique_lock lock(mutex_);
  // An empty outbox is not enough: the loop empties it before it writes, and pushing_ covers that
  // gap. False means the limit ran out first.
  return outbox_changed_.wait_for(lock, limit, [&] { return outbox_.empty() && !pushing_; });
}

void DxtradePlatform::push_loop() {
  const auto every = options_.paper_trading->step_every;
  auto next_step = std::chrono::steady_clock::now() + every;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (outbox_.empty()) {
      if (every.count() > 0) {
        outbox_changed_.wait_until(lock, next_step, [&] { return stopping_ || !outbox_.empty(); });
      } else {
        outbox_changed_.wait(lock, [&] { return stopping_ || !outbox_.empty(); });
      }
    }
    if (stopping_) break;
    if (every.count() > 0 && std::chrono::steady_clock::now() >= next_step) {
      // Adding to the old deadline keeps the pace after a delay: with a 100 ms interval, a loop
      // due at 100 that returns at 350 takes three steps in quick passes, then waits for 400.
      next_step += every;
      book_->step();
      ++steps_;
      publish_locked(true);
    }
    std::deque<std::string> sending;
    sending.swap(outbox_);
    pushing_ = !sending.empty();
    // push_text() returns only once the text is written by the server thread, and that thread may
    // be in a handler waiting for mutex_. Keeping the lock here could block both for good.
    lock.unlock();
    for (const auto& text : sending) server_.server().push_text(text);
    lock.lock();
    pushing_ = false;
    outbox_changed_.notify_all();
  }
}

Response DxtradePlatform::handle(const std::string& method, const std::string& path,
                                 const Request& request) {
  const std::string key = method + " " + path;
  {
    std::lock_guard lock(mutex_);
    // The override is copied out under the lock, which is released before normal_answer() because
    // the answers take it themselves.
    if (const auto found = overrides_.find(key); found != overrides_.end()) return found->second;
  }
  return normal_answer(key, request);
}

}  // namespace vornix::sim
