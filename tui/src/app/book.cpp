/*
 * Keeps the session's order news, fill flashes, first cost bases and quote ages in app.book, and
 * works out when the passing of time alone calls for a redraw. announce_order_news adds the
 * flashes that order_flashing and symbol_flashing test, and follow_book drops them once they end.
 * follow_book also sets redraw_at, which book_deadline hands out. Flashes and quote ages are
 * measured against the caller's now, the start of the news against the system clock.
 */
#include "book.hpp"

#include <algorithm>

#include "app.hpp"
#include "keys/instrument_steps.hpp"
#include "session/book_actions.hpp"
#include "session/reconnect.hpp"

namespace vornix::tui {

namespace {

// Order news starts this far back: the broker's clock and ours differ, and
// an order that filled a moment before the connect is still news.
constexpr std::chrono::minutes kNewsLeeway{1};

std::string news_since() {
  const auto since = std::chrono::system_clock::now() - kNewsLeeway;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since.time_since_epoch()).count();
  // Nineteen characters of an ISO time reach to the whole second, as in 2024-05-01T09:30:00;
  // fractions and any zone suffix are cut.
  return core::epoch_ms_to_iso(ms).substr(0, 19);
}

void remember_cost_bases(SessionBook& book, const std::vector<core::Position>& positions) {
  for (const core::Position& position : positions) {
    // try_emplace keeps the first basis seen for a symbol, so later changes to the position's cost
    // do not replace it until restart_book clears the map.
    if (position.symbol && position.cost_basis) book.first_cost_basis.try_emplace(*position.symbol, *position.cost_basis);
  }
}

Holdings holdings(const SessionBook& book, const std::vector<core::Position>& positions) {
  Holdings held;
  for (const core::Position& position : positions) {
    if (position.symbol) held[*position.symbol].quantity += position.quantity.value_or(0.0);
  }
  // A symbol whose position is gone still gets an entry here, through its remembered basis.
  for (const auto& [symbol, basis] : book.first_cost_basis) held[symbol].first_cost_basis = basis;
  return held;
}

}  // namespace

void begin_book(App& app, QuoteClock::time_point now) {
  app.book.quotes.adopt(app.state.quotes, now);
  remember_cost_bases(app.book, app.state.positions);
  // During a reconnect the news is not started afresh.
  if (!app.reconnecting) app.book.news.start(news_since());
}

void restart_book(App& app) {
  app.book.first_cost_basis.clear();
  app.book.news.start(news_since());
}

bool follow_book(App& app, bool arrived, QuoteClock::time_point now) {
  SessionBook& book = app.book;
  if (arrived) {
    remember_cost_bases(book, app.state.positions);
    app.session_orders.hold(holdings(book, app.state.positions));
  }
  // Read before redraw_at is replaced below, or the deadline that has just passed would be lost.
  const bool due = book.redraw_at && now >= *book.redraw_at;
  std::erase_if(book.flashes, [&](const FillFlash& flash) { return flash.until <= now; });

  std::optional<QuoteClock::time_point> next;
  const auto consider = [&](QuoteClock::time_point moment) {
    // Only moments still ahead count: one already passed would make every later call report a
    // redraw as due.
    if (moment > now && (!next || moment < *next)) next = moment;
  };
  for (const FillFlash& flash : book.flashes) consider(flash.until);
  const auto ages = [&](const std::string& symbol) {
    // The same limit as in quote_live, which turns false exactly at received + kQuoteFresh.
    if (const QuoteTicks* ticks = book.quotes.find(symbol)) consider(ticks->received + kQuoteFresh);
  };
  for (const core::Position& position : app.state.positions) {
    if (position.symbol) ages(*position.symbol);
  }
  for (const std::string& symbol : app.config.watchlist.symbols) ages(symbol);
  book.redraw_at = next;
  return due;
}

std::optional<QuoteClock::time_point> book_deadline(const App& app) { return app.book.redraw_at; }

void announce_order_news(App& app, const std::vector<core::Order>& orders, QuoteClock::time_point now) {
  for (const OrderEvent& event : app.book.news.take(orders)) {
    const int decimals = event.price ? price_decimals(app, event.symbol, *event.price) : 2;
    // A step of a cancel all or flatten under way: its status stays.
    if (is_book_action_order(app, event.key, event.symbol)) {
      app.status.log_only(order_event_text(event, decimals));
    } else {
      app.status = order_event_text(event, decimals);
    }
    if (event.kind == OrderEvent::Kind::Filled || event.kind == OrderEvent::Kind::PartlyFilled) {
      app.book.flashes.push_back({event.key, event.symbol, now + kFillFlash});
      if (app.config.tui.bell_on_fill) app.book.ring_bell = true;
    }
  }
}

bool quote_live(const App& app, const std::string& symbol, QuoteClock::time_point now) {
  if (data_stale(app)) return false;
  const QuoteTicks* ticks = app.book.quotes.find(symbol);
  // A symbol without any ticks yet counts as live; only an old tick or stale data makes it not so.
  return ticks == nullptr || now - ticks->received < kQuoteFresh;
}

bool order_flashing(const App& app, std::string_view order_key, QuoteClock::time_point now) {
  return std::ranges::any_of(app.book.flashes,
                             [&](const FillFlash& flash) { return flash.until > now && flash.order_key == order_key; });
}

bool symbol_flashing(const App& app, std::string_view symbol, QuoteClock::time_point now) {
  return std::ranges::any_of(app.book.flashes, [&](const FillFlash& flash) {
    return flash.until > now && !symbol.empty() && flash.symbol == symbol;
  });
}

}  // namespace vornix::tui
