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

std::optional<QuoteFrame> quote_frame(const App& app, term::Rect area, const std::optional<QuoteTables>& drawn) {
  if (app.mode != Mode::Normal || app.help_open) return std::nullopt;
  const ScreenLayout layout = screen_layout(app, area);
  QuoteFrame frame{.part = layout.symbol_bar, .symbol_bar = layout.symbol_bar, .draw_tables = false};
  const bool watchlist = layout.watchlist.area() > 0;
  const auto now = QuoteClock::now();
  QuoteKey key;
  add_positions_key(app, now, key);
  if (watchlist) add_watchlist_key(app, now, key);
  if (drawn && drawn->key == key) return frame;

  // Copies of the tables' states: their offsets move only when their rows
  // or selections do, never with a quote.
  QuoteTables tables{.key = std::move(key),
                     .positions = positions_drawing(app, app.positions_table, layout.positions)};
  if (watchlist) tables.watchlist = watchlist_drawing(app, app.watchlist_table, layout.watchlist);
  frame.draw_tables = !drawn || drawn->positions != tables.positions || drawn->watchlist != tables.watchlist;
  if (frame.draw_tables) frame.part = layout.quotes;
  frame.tables = std::move(tables);
  return frame;
}

void render_quote_frame(const App& app, const QuoteFrame& frame, term::Buffer& buf) {
  render_symbol_bar(app, frame.symbol_bar, buf);
  if (!frame.draw_tables || !frame.tables) return;
  (void)draw_table(frame.tables->positions, buf);
  if (frame.tables->watchlist) (void)draw_table(*frame.tables->watchlist, buf);
}

term::Rect popup_rect(int width, int height, term::Rect area) {
  const int area_width = std::max(0, area.width);
  const int area_height = std::max(0, area.height);
  // std::clamp needs a lower bound no greater than the upper one, hence the area's sides raised to
  // 0 above.
  const int w = std::clamp(width, 0, area_width);
  const int h = std::clamp(height, 0, area_height);
  // An odd remainder goes to the right and bottom: 76 columns in 81 leave 2 before and 3 after.
  return term::Rect{area.x + (area_width - w) / 2, area.y + (area_height - h) / 2, w, h};
}

}  // namespace vornix::tui
