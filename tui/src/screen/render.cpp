#include "screen/render.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <term/layout.hpp>

#include "screen/help_popup.hpp"
#include "screen/table_marks.hpp"

namespace vornix::tui {

namespace {

// The watchlist beside the positions takes this share of the width, within
// these bounds; a screen narrower than twice the least puts it below them.
constexpr int kWatchlistPercent = 30;
constexpr int kWatchlistLeast = 36;
constexpr int kWatchlistMost = 52;

struct ScreenLayout {
  term::Rect title, account, symbol_bar, positions, watchlist, orders, status;
  // The symbol bar and every table that shows quotes, in one: what a frame
  // of quotes alone redraws.
  term::Rect quotes;
};

// Title bar, account box, symbol bar, tables, status line; the tables are
// the positions (beside them the watchlist, when it has symbols or one is
// being typed) over the orders, 40 and 60 per cent.
ScreenLayout screen_layout(const App& app, term::Rect area) {
  using term::Constraint;
  const auto rows = term::Layout::vertical({Constraint::length(1), Constraint::length(4), Constraint::length(1),
                                            Constraint::min(6), Constraint::length(1)})
                        .split(area);
  const auto tables = term::Layout::vertical({Constraint::percentage(40), Constraint::percentage(60)}).split(rows[3]);
  ScreenLayout layout{rows[0], rows[1], rows[2], tables[0], {}, tables[1], rows[4], {}};
  if (watchlist_shown(app)) {
    const term::Rect upper = tables[0];
    if (upper.width >= 2 * kWatchlistLeast) {
      const int width = std::clamp(upper.width * kWatchlistPercent / 100, kWatchlistLeast, kWatchlistMost);
      layout.positions = term::Rect{upper.x, upper.y, upper.width - width, upper.height};
      layout.watchlist = term::Rect{upper.right() - width, upper.y, width, upper.height};
    } else {
      const auto halves =
          term::Layout::vertical({Constraint::percentage(50), Constraint::percentage(50)}).split(upper);
      layout.positions = halves[0];
      layout.watchlist = halves[1];
    }
  }
  layout.quotes = term::Rect{area.x, rows[2].y, area.width, tables[0].bottom() - rows[2].y};
  return layout;
}

// The symbol bar, the positions and the watchlist: what reads the quotes.
// Drawn with copies of the tables' states: their offsets move only when
// their rows or selections do, never with a quote.
void render_quote_regions(const App& app, const ScreenLayout& layout, term::TableState positions,
                          term::TableState watchlist, term::Buffer& buf) {
  render_symbol_bar(app, layout.symbol_bar, buf);
  render_positions_table(app, positions, layout.positions, buf);
  if (layout.watchlist.area() > 0) render_watchlist_table(app, watchlist, layout.watchlist, buf);
}

}  // namespace

bool watchlist_shown(const App& app) {
  return !app.config.watchlist.symbols.empty() || app.watchlist_entry.has_value();
}

void render(App& app, term::Rect area, term::Buffer& buf) {
  buf.clear(area);
  const ScreenLayout layout = screen_layout(app, area);
  render_title_bar(app, layout.title, buf);
  render_account_box(app, layout.account, buf);
  render_symbol_bar(app, layout.symbol_bar, buf);
  render_positions_table(app, app.positions_table, layout.positions, buf);
  if (layout.watchlist.area() > 0) render_watchlist_table(app, app.watchlist_table, layout.watchlist, buf);
  render_orders_table(app, app.orders_table, layout.orders, buf);
  render_status_line(app, layout.status, buf);
  app.positions_table.page = visible_rows(layout.positions);
  app.watchlist_table.page = visible_rows(layout.watchlist);
  app.orders_table.page = visible_rows(layout.orders);

  switch (app.mode) {
    case Mode::Normal: break;
    case Mode::OrderEntry: render_order_entry(app, area, buf); break;
    case Mode::AccountSwitch: render_account_switcher(app, area, buf); break;
    case Mode::ConfigEditor: render_config_editor(app, area, buf); break;
    case Mode::MessageLog: render_message_log(app, area, buf); break;
  }
  if (app.help_open) render_help(app, area, buf);
}

std::optional<term::Rect> quote_area(const App& app, term::Rect area) {
  // A popup may cover the symbol bar, and the order form reads its own
  // symbol's quote.
  if (app.mode != Mode::Normal || app.help_open) return std::nullopt;
  return screen_layout(app, area).quotes;
}

void render_quotes(const App& app, term::Rect screen, term::Buffer& buf) {
  render_quote_regions(app, screen_layout(app, screen), app.positions_table, app.watchlist_table, buf);
}

term::Rect popup_rect(int width, int height, term::Rect area) {
  const int area_width = std::max(0, area.width);
  const int area_height = std::max(0, area.height);
  const int w = std::clamp(width, 0, area_width);
  const int h = std::clamp(height, 0, area_height);
  return term::Rect{area.x + (area_width - w) / 2, area.y + (area_height - h) / 2, w, h};
}

}  // namespace vornix::tui
