// The positions table: the current account's positions in the state's order.

#include <fmt/format.h>

#include <term/table.hpp>

#include "reconnect.hpp"
#include "screen/columns.hpp"
#include "screen/format.hpp"
#include "screen/render.hpp"
#include "screen/styles.hpp"

namespace vornix::tui {

namespace {

std::string position_symbol(const core::Position& position) {
  if (position.symbol) return *position.symbol;
  if (position.position_key && position.position_key->position_code) return *position.position_key->position_code;
  return {};
}

TextRow position_row(const core::Position& position, const App& app) {
  std::string symbol = position_symbol(position);
  const bool active = app.active_symbol && *app.active_symbol == symbol;
  const double quantity = position.quantity.value_or(0.0);
  const bool closable = !app.orders_focused && quantity != 0.0;
  return TextRow{.cells = {
                       {std::move(symbol), styles::fg_bold(active ? term::Color::Cyan : term::Color::White)},
                       {fixed(quantity, 1), styles::fg_bold(sign_color(quantity))},
                       {fmt(position.cost), styles::kValue},
                       {fmt(position.cost_basis), styles::kValue},
                       {closable ? "x:close" : "", styles::kLabel},
                   }};
}

}  // namespace

void render_positions_table(const App& app, term::TableState& state, term::Rect area, term::Buffer& buf) {
  // Values keep their width; the hint gives way.
  static const std::vector<ColumnRule> columns = {
      {"Symbol", 28, false}, {"Qty", 15, false}, {"Cost", 20, false}, {"Cost Basis", 22, false}, {"", 15, true},
  };
  const bool focused = !app.orders_focused;
  const auto& positions = app.state.positions;
  std::vector<term::Span> title{{::fmt::format(" Positions ({}) ", positions.size())}};
  // Positions of a session that no longer streams may have changed since.
  if (data_stale(app)) title.emplace_back("stale ", styles::fg(term::Color::Yellow));
  if (focused) title.emplace_back("— Tab:switch ");
  term::Table table{
      .highlight_style = styles::kSelectedRow,
      .block = term::Block{
          .border_style = focused ? styles::kFocusedBorder : styles::kUnfocusedBorder,
          .title = term::Line(std::move(title)),
      },
  };
  std::vector<TextRow> rows;
  rows.reserve(positions.size());
  for (const auto& position : positions) rows.push_back(position_row(position, app));
  fill_fitted(table, columns, styles::kTableHeader, rows, area.intersection(buf.area()));
  table.render(area, buf, state);
}

}  // namespace vornix::tui
