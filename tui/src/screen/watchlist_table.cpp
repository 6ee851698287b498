// The watchlist: the configured symbols with their quotes, each price
// coloured by the way it last moved, and the change since the session's
// first quote. While a symbol is typed in (w or /), its last line takes it.

#include <fmt/format.h>

#include <term/table.hpp>

#include "app/book.hpp"
#include "screen/columns.hpp"
#include "screen/format.hpp"
#include "screen/quote_key.hpp"
#include "screen/render.hpp"
#include "screen/runs.hpp"
#include "screen/styles.hpp"
#include "screen/table_drawing.hpp"
#include "screen/table_marks.hpp"

namespace vornix::tui {

namespace {

TextCell price_cell(const std::optional<double>& price, Tick tick, bool live) {
  if (!price) return {"--", styles::kHint};
  return {fixed(*price, 2), live ? tick_style(tick) : styles::kHint};
}

TextRow watch_row(const App& app, const std::string& symbol, QuoteClock::time_point now) {
  const bool active = app.active_symbol && *app.active_symbol == symbol;
  TextRow row{.cells = {{symbol, styles::fg_bold(active ? term::Color::Cyan : term::Color::White)}}};
  const auto quote = app.state.quotes.find(symbol);
  if (quote == app.state.quotes.end()) {
    for (int i = 0; i < 4; ++i) row.cells.push_back({"--", styles::kHint});
    // The broker's limit of quote lines is spent.
    if (app.state.without_quote_line.contains(symbol)) row.cells[3] = {"no line", styles::fg(term::Color::Yellow)};
    return row;
  }
  const bool live = quote_live(app, symbol, now);
  const QuoteTicks* ticks = app.book.quotes.find(symbol);
  const QuoteTicks flat;
  const QuoteTicks& moved = ticks ? *ticks : flat;
  row.cells.push_back(price_cell(quote->second.bid, moved.bid, live));
  row.cells.push_back(price_cell(quote->second.ask, moved.ask, live));
  const auto price = shown_price(quote->second);
  if (!price) {
    row.cells.push_back({"--", styles::kHint});
  } else if (price->mid) {
    // The middle of bid and ask moves with them: no tick of its own.
    row.cells.push_back({fixed(price->value, 2) + " mid", live ? styles::kValue : styles::kHint});
  } else {
    row.cells.push_back(price_cell(price->value, moved.last, live));
  }
  if (price && moved.first) {
    const double change = price->value - *moved.first;
    row.cells.push_back({signed_money(change), live ? styles::fg(sign_color(change)) : styles::kHint});
  } else {
    row.cells.push_back({"--", styles::kHint});
  }
  return row;
}

}  // namespace

void add_watchlist_key(const App& app, QuoteClock::time_point now, QuoteKey& key) {
  // What watch_row reads of each symbol's quote and its ticks.
  for (const std::string& symbol : app.config.watchlist.symbols) {
    const auto quote = app.state.quotes.find(symbol);
    key.add(quote != app.state.quotes.end());
    if (quote == app.state.quotes.end()) continue;
    key.add(quote->second.bid);
    key.add(quote->second.ask);
    key.add(shown_price(quote->second));
    key.add(quote_live(app, symbol, now));
    const QuoteTicks* ticks = app.book.quotes.find(symbol);
    key.add(ticks != nullptr);
    if (ticks == nullptr) continue;
    key.add(ticks->bid);
    key.add(ticks->ask);
    key.add(ticks->last);
    key.add(ticks->first);
  }
}

TableDrawing watchlist_drawing(const App& app, const term::TableState& state, term::Rect area) {
  static const std::vector<ColumnRule> columns = {
      {"Symbol", 20, false}, {"Bid", 20, false}, {"Ask", 20, false}, {"Last", 20, false}, {"Chg", 20, false},
  };
  const bool focused = app.watchlist_focused;
  const auto& symbols = app.config.watchlist.symbols;
  const bool typing = app.watchlist_entry.has_value();
  std::string title = typing ? " Watch: Enter adds, Esc cancels " : ::fmt::format(" Watchlist ({})", symbols.size());
  if (!typing) title += focused ? " — w:add  Del:remove " : " ";
  TableDrawing drawing{
      .columns = &columns,
      .title = term::Line(std::move(title)),
      .border = focused || typing ? styles::kFocusedBorder : styles::kUnfocusedBorder,
      .highlight = selection_highlight(focused),
      .focused = focused,
      .area = area,
      .state = state,
  };
  // The symbol being typed takes the table's last line for as long as it is.
  if (typing) {
    drawing.last_line =
        term::Line({{" add ", styles::kLabel}, {*app.watchlist_entry + "▌", styles::kFocusedField}});
  }
  const auto now = QuoteClock::now();
  drawing.rows.reserve(symbols.size());
  for (const std::string& symbol : symbols) drawing.rows.push_back(watch_row(app, symbol, now));
  return drawing;
}

void render_watchlist_table(const App& app, term::TableState& state, term::Rect area, term::Buffer& buf) {
  state = draw_table(watchlist_drawing(app, state, area), buf);
}

}  // namespace vornix::tui
