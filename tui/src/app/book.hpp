#pragma once
// The session's book as the screen shows it beyond the state: the quotes'
// ticks and ages, the cost basis each held symbol was first seen at (for the
// realised P&L), the order news with its flash and bell, and the next moment
// the screen changes by the clock alone (a quote turning old, a flash
// ending).
//
// Held in App::book; a disconnect empties it, a reconnect keeps it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "order_news.hpp"
#include "quote_ticks.hpp"

namespace vornix::tui {

struct App;

// How long a filled order's row (and its symbol's position) is drawn
// flashing.
inline constexpr std::chrono::milliseconds kFillFlash{1500};

struct FillFlash {
  std::string order_key;
  std::string symbol;
  QuoteClock::time_point until;
};

struct SessionBook {
  QuoteBook quotes;
  OrderNews news;
  // Per symbol, the cost basis of the position the session first saw held.
  std::unordered_map<std::string, double> first_cost_basis;
  std::vector<FillFlash> flashes;
  // The next moment the screen changes without anything arriving.
  std::optional<QuoteClock::time_point> redraw_at;
  // A fill wants the bell rung once the frame is out.
  bool ring_bell = false;
};

// At a session's install: its quotes count as arrived now and its positions'
// cost bases are remembered; order news starts now (a minute back, for
// clocks that differ), except on a reconnect, which keeps the news it had.
void begin_book(App& app, QuoteClock::time_point now = QuoteClock::now());

// After an account switch: the cost bases and the news start anew.
void restart_book(App& app);

// Once per loop turn, after the events: when something other than quotes
// arrived (`arrived`), the cost bases of newly held symbols are remembered
// and the holdings handed to the order map's realised P&L; the flashes that have
// ended go, and redraw_at moves to the next moment. Returns whether a
// moment set before has come (the screen must be drawn again).
bool follow_book(App& app, bool arrived, QuoteClock::time_point now = QuoteClock::now());

// When the loop must turn to draw what the clock changed, if ever.
std::optional<QuoteClock::time_point> book_deadline(const App& app);

// Reports the news of an order list about to be merged into the order map:
// each is a status line (and a message-log line); a fill flashes its order's
// row and rings the bell when bell_on_fill is set.
void announce_order_news(App& app, const std::vector<core::Order>& orders,
                         QuoteClock::time_point now = QuoteClock::now());

// Whether the symbol's quote is shown as live: the session's data is live
// and the last quote is younger than kQuoteFresh (a quote whose arrival the
// book never saw counts as live).
bool quote_live(const App& app, const std::string& symbol, QuoteClock::time_point now);

// Whether the order's row, or the symbol's position, is flashing now.
bool order_flashing(const App& app, std::string_view order_key, QuoteClock::time_point now);
bool symbol_flashing(const App& app, std::string_view symbol, QuoteClock::time_point now);

}  // namespace vornix::tui
