#include "book_quotes.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "app/app.hpp"
#include "broker_calls.hpp"
#include "program/debug_log.hpp"

namespace vornix::tui {

namespace {

// The symbols of the working orders, newest first; worked out again only
// when the order map has changed.
const std::vector<std::string>& ordered_symbols(const App& app, BookQuotes& book) {
  if (book.orders_stamp == app.session_orders.stamp()) return book.ordered;
  book.ordered.clear();
  for (const ScreenOrder* order : app.session_orders.view().rows) {
    if (!order->instrument || is_finished(*order)) continue;
    if (std::ranges::find(book.ordered, *order->instrument) == book.ordered.end()) {
      book.ordered.push_back(*order->instrument);
    }
  }
  book.orders_stamp = app.session_orders.stamp();
  return book.ordered;
}

// The set (see book_quotes.hpp); `watched` is the watchlist.
std::vector<std::string> symbols_of(const App& app, const std::vector<std::string>& ordered,
                                    const std::vector<std::string>& watched, std::unordered_set<std::string>& seen) {
  std::vector<std::string> set;
  seen.clear();
  const auto add = [&](const std::string& symbol) {
    if (!symbol.empty() && seen.insert(symbol).second) set.push_back(symbol);
  };
  if (app.active_symbol) add(*app.active_symbol);
  if (app.mode == Mode::OrderEntry) add(app.book_quotes.form_symbol);
  for (const core::Position& position : app.state.positions) {
    if (position.symbol && position.quantity.value_or(0) != 0) add(*position.symbol);
  }
  for (const std::string& symbol : ordered) add(symbol);
  for (const std::string& symbol : watched) add(symbol);
  return set;
}

// Quotes and refusals of symbols outside the set go: nothing updates them.
template <typename Map>
void keep_only(Map& by_symbol, const std::unordered_set<std::string>& set) {
  std::erase_if(by_symbol, [&](const auto& entry) { return !set.contains(entry.first); });
}

}  // namespace

void keep_book_quotes(App& app) {
  BookQuotes& book = app.book_quotes;
  book.wanted = symbols_of(app, ordered_symbols(app, book), app.config.watchlist.symbols, book.wanted_lookup);
  keep_only(app.state.quotes, book.wanted_lookup);
  keep_only(app.state.quote_refusals, book.wanted_lookup);

  if (!app.handle) return;
  if (book.asked_of.lock() != app.handle) {
    // A new session knows nothing of the set before: all of it is asked for.
    book.asked.clear();
    book.asked_of = app.handle;
    book.queued.reset();
  }
  if (book.wanted == book.asked) return;
  if (book.queued) {
    std::lock_guard lock(book.queued->mutex);
    if (!book.queued->taken) {
      // The call queued has not started: it takes this set instead.
      book.queued->symbols = book.wanted;
      book.asked = book.wanted;
      return;
    }
  }
  auto queued = std::make_shared<QueuedQuotes>();
  queued->symbols = book.wanted;
  const bool sent = queue_broker_call(app, "", [queued](core::BrokerHandle& handle) -> BrokerAnswer {
    std::vector<std::string> symbols;
    {
      std::lock_guard lock(queued->mutex);
      symbols = std::move(queued->symbols);
      queued->taken = true;
    }
    (void)handle.keep_quotes(symbols);
    return nullptr;
  });
  if (!sent) return;
  book.queued = std::move(queued);
  book.asked = book.wanted;
  debug_log_line("quotes kept for " + std::to_string(book.asked.size()) + " symbols");
}

void quote_form_symbol(App& app, std::string symbol) { app.book_quotes.form_symbol = std::move(symbol); }

}  // namespace vornix::tui
