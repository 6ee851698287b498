#include "screen/render.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <term/layout.hpp>

#include "screen/help_popup.hpp"

namespace vornix::tui {

namespace {

// Title bar, account box, symbol bar, tables, status line.
std::vector<term::Rect> screen_rows(term::Rect area) {
  using term::Constraint;
  return term::Layout::vertical({Constraint::length(1), Constraint::length(4), Constraint::length(1),
                                 Constraint::min(6), Constraint::length(1)})
      .split(area);
}

}  // namespace

void render(App& app, term::Rect area, term::Buffer& buf) {
  using term::Constraint;
  buf.clear(area);
  const auto rows = screen_rows(area);
  render_title_bar(app, rows[0], buf);
  render_account_box(app, rows[1], buf);
  render_symbol_bar(app, rows[2], buf);
  const auto tables = term::Layout::vertical({Constraint::percentage(40), Constraint::percentage(60)}).split(rows[3]);
  render_positions_table(app, app.positions_table, tables[0], buf);
  render_orders_table(app, app.orders_table, tables[1], buf);
  render_status_line(app, rows[4], buf);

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
  return screen_rows(area)[2];
}

void render_quotes(const App& app, term::Rect part, term::Buffer& buf) { render_symbol_bar(app, part, buf); }

term::Rect popup_rect(int width, int height, term::Rect area) {
  const int area_width = std::max(0, area.width);
  const int area_height = std::max(0, area.height);
  const int w = std::clamp(width, 0, area_width);
  const int h = std::clamp(height, 0, area_height);
  return term::Rect{area.x + (area_width - w) / 2, area.y + (area_height - h) / 2, w, h};
}

}  // namespace vornix::tui
