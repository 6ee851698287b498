// The positions table: the current account's positions in the state's order,
// each valued at its symbol's quote, and their unrealised P&L in the title.

#include <fmt/format.h>

#include <term/table.hpp>

#include "app/book.hpp"
#include "screen/columns.hpp"
#include "screen/format.hpp"
#include "screen/position_figures.hpp"
#include "screen/quote_key.hpp"
#include "screen/render.hpp"
#include "screen/styles.hpp"
#include "screen/table_drawing.hpp"
#include "screen/table_marks.hpp"
#include "session/reconnect.hpp"

namespace vornix::tui {

namespace {

// The position code stands in only when the symbol is absent; a symbol that is present but empty
// is used as it is.
std::string position_symbol(const core::Position& position) {
  if (position.symbol) return *position.symbol;
  if (position.position_key && position.position_key->position_code) return *position.position_key->position_code;
  return {};
}

std::string price_text(const std::optional<ShownPrice>& price) {
  if (!price) return "--";
  return price->mid ? fixed(price->value, 2) + " mid" : fixed(price->value, 2);
}

TextRow position_row(const core::Position& position, const App& app, bool focused, QuoteClock::time_point now) {
  std::string symbol = position_symbol(position);
  const bool active = app.active_symbol && *app.active_symbol == symbol;
  const double quantity = position.quantity.value_or(0.0);
  const bool closable = focused && quantity != 0.0;
  const PositionFigures figures = position_figures(app, position, now);
  // A quote that is not live stays readable but must not pass for a live one.
  const term::Style figure = figures.live ? styles::kValue : styles::kHint;
  const term::Style pnl = !figures.live || !figures.pnl ? figure : styles::fg(sign_color(*figures.pnl));
  // The broker's limit of quote lines is spent: no price stands for it.
  const bool no_line = position.symbol && app.state.without_quote_line.contains(*position.symbol);
  TextRow row{
      .cells =
          {
              {std::move(symbol), styles::fg_bold(active ? term::Color::Cyan : term::Color::White)},
              {fixed(quantity, 1), styles::fg_bold(sign_color(quantity))},
              {fmt(position.cost), styles::kValue},
              {fmt(position.cost_basis), styles::kValue},
              no_line ? TextCell{"no line", styles::fg(term::Color::Yellow)}
                      : TextCell{price_text(figures.price), figure},
              {fmt(figures.value), figure},
              {figures.pnl ? signed_money(*figures.pnl) : "--", pnl},
              {closable ? "x:close" : "", styles::kLabel},
          },
  };
  if (position.symbol && symbol_flashing(app, *position.symbol, now)) restyle(row, styles::kFlash);
  return row;
}

// " Positions (4) · P&L -123.40 (3 of 4) — Tab:switch ": the total of the
// positions that have a figure, and how many those are when not all; "stale"
// while the session no longer streams (the positions may have changed since).
term::Line title(const App& app, bool focused, QuoteClock::time_point now) {
  const auto& positions = app.state.positions;
  std::vector<term::Span> spans{{::fmt::format(" Positions ({})", positions.size())}};
  if (const PnlTotal total = unrealised_total(app, now); total.counted > 0) {
    spans.emplace_back(" · P&L ");
    spans.emplace_back(signed_money(total.pnl), total.live ? styles::fg_bold(sign_color(total.pnl)) : styles::kHint);
    if (total.counted < positions.size()) spans.emplace_back(::fmt::format(" ({} of {})", total.counted, positions.size()));
  }
  spans.emplace_back(" ");
  if (data_stale(app)) spans.emplace_back("stale ", styles::fg(term::Color::Yellow));
  if (focused) spans.emplace_back("— Tab:switch ");
  return term::Line(std::move(spans));
}

}  // namespace

void add_positions_key(const App& app, QuoteClock::time_point now, QuoteKey& key) {
  // The rows' and the title's figures come from each position's price and
  // whether it is live; a row flashes for a while after a fill.
  key.add(data_stale(app));
  for (const core::Position& position : app.state.positions) {
    const PositionFigures figures = position_figures(app, position, now);
    key.add(figures.price);
    key.add(figures.live);
    key.add(position.symbol && symbol_flashing(app, *position.symbol, now));
  }
}

TableDrawing positions_drawing(const App& app, const term::TableState& state, term::Rect area) {
  // Values keep their width; on a narrow table the hint, then Cost, then
  // Cost Basis, then Value go whole.
  static const std::vector<ColumnRule> columns = {
      {"Symbol", 14, false},  {"Qty", 10, false},   {"Cost", 14, false, 3}, {"Cost Basis", 14, false, 2},
      {"Last", 12, false},    {"Value", 14, false, 1}, {"P&L", 12, false},  {"", 10, false, 4},
  };
  const bool focused = !app.orders_focused && !app.watchlist_focused;
  const auto now = QuoteClock::now();
  TableDrawing drawing{
      .columns = &columns,
      .title = title(app, focused, now),
      .border = focused ? styles::kFocusedBorder : styles::kUnfocusedBorder,
      .highlight = selection_highlight(focused),
      .focused = focused,
      .area = area,
      .state = state,
  };
  drawing.rows.reserve(app.state.positions.size());
  for (const auto& position : app.state.positions) drawing.rows.push_back(position_row(position, app, focused, now));
  return drawing;
}

void render_positions_table(const App& app, term::TableState& state, term::Rect area, term::Buffer& buf) {
  state = draw_table(positions_drawing(app, state, area), buf);
}

}  // namespace vornix::tui
