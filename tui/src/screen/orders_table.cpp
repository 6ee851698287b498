// The orders table: the accumulated order map (or its working orders only),
// newest first, with the realised P&L of closing orders.
//
// The map can hold many thousands of orders while only a screenful is
// visible, so rows are built for the visible window only. The window follows
// the table's own scrolling rule: the offset never leaves rows hidden
// needlessly and moves just far enough to show the selected row.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <term/table.hpp>

#include "app/selection.hpp"
#include "screen/columns.hpp"
#include "screen/format.hpp"
#include "screen/orders_view.hpp"
#include "screen/render.hpp"
#include "screen/styles.hpp"
#include "screen/table_marks.hpp"

namespace vornix::tui {

namespace {

// Hours, minutes and seconds of an ISO 8601 timestamp (characters 12 to 19);
// a shorter text whole; "--" without a time.
std::string time_cell(const ScreenOrder& order) {
  const auto time = order.time();
  if (!time) return "--";
  if (char_count(*time) >= 19) return std::string(char_slice(*time, 11, 19));
  return std::string(*time);
}

TextRow order_row(const ScreenOrder& order, std::optional<double> pnl, bool table_focused) {
  const bool finished = is_finished(order);
  const auto text = [](const SharedText& value) { return value.value_or(""); };
  const term::Style pnl_style = finished && pnl ? styles::fg(sign_color(*pnl)) : term::Style{};
  const term::Style plain = finished ? term::Style{} : styles::kValue;
  const term::Style side_style =
      finished ? term::Style{}
               : styles::fg_bold(order.side && *order.side == "BUY" ? term::Color::Green : term::Color::Red);
  const term::Style status_style = finished ? term::Style{} : styles::fg(term::Color::Cyan);
  return TextRow{
      .cells =
          {
              {text(order.instrument), plain},
              {text(order.side), side_style},
              {text(order.type), plain},
              {fixed(std::fabs(order.quantity().value_or(0.0)), 1), plain},
              {fmt(order.limit_price()), plain},
              {fmt(order.average_price()), plain},
              {pnl ? signed_money(*pnl) : "", pnl_style},
              {text(order.status), status_style},
              {time_cell(order), plain},
              {!finished && table_focused ? "x:cancel" : "", styles::kLabel},
          },
      .style = finished ? styles::fg(styles::kGray) : term::Style{},
  };
}

// The toolkit's scrolling rule for `rows` rows in `visible` lines.
void settle_offset(term::TableState& state, std::size_t rows, std::size_t visible) {
  if (visible == 0) return;
  state.offset = std::min(state.offset, rows > visible ? rows - visible : 0);
  if (state.selected && *state.selected < rows) {
    if (*state.selected < state.offset) state.offset = *state.selected;
    if (*state.selected >= state.offset + visible) state.offset = *state.selected + 1 - visible;
  }
}

}  // namespace

void render_orders_table(const App& app, term::TableState& state, term::Rect area, term::Buffer& buf) {
  // Values keep their width; Side, Type, Status, Time and the hint give way.
  static const std::vector<ColumnRule> columns = {
      {"Symbol", 10, false}, {"Side", 7, true},  {"Type", 7, true},    {"Qty", 7, false},  {"Limit", 8, false},
      {"Fill", 8, false},    {"P&L", 9, false},  {"Status", 12, true}, {"Time", 12, true}, {"", 10, true},
  };
  const bool focused = app.orders_focused;
  const OrdersView& view = app.session_orders.view();
  const auto& shown = shown_orders(app);
  const std::size_t count = shown.size();
  const std::string counted = app.working_orders_only
                                  ? ::fmt::format(" Orders ({} working of {})", count, app.session_orders.size())
                                  : ::fmt::format(" Orders ({})", count);
  term::Table table{
      .highlight_style = selection_highlight(focused),
      .block = term::Block{
          .border_style = focused ? styles::kFocusedBorder : styles::kUnfocusedBorder,
          .title = term::Line(counted + (focused ? " — Tab:switch " : " ")),
      },
  };

  const term::Rect clipped = area.intersection(buf.area());
  const term::Rect inner = table.block->inner(clipped);
  const std::size_t visible = static_cast<std::size_t>(std::max(0, inner.height - 1));  // less the header
  settle_offset(state, count, visible);

  const std::size_t first = std::min(state.offset, count);
  const std::size_t last = std::min(count, first + visible);
  const auto now = QuoteClock::now();
  std::vector<TextRow> rows;
  rows.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const ScreenOrder& order = *shown[i];
    const auto pnl = view.pnl_by_key.find(order_key(order));
    rows.push_back(order_row(order, pnl == view.pnl_by_key.end() ? std::nullopt : std::optional(pnl->second),
                             focused));
    if (order_flashing(app, order_key(order), now)) restyle(rows.back(), styles::kFlash);
  }
  fill_fitted(table, columns, styles::kTableHeader, rows, clipped);

  // The window is drawn as a table of its own, scrolled to its top.
  term::TableState window;
  if (state.selected && *state.selected >= first && *state.selected < last) window.selected = *state.selected - first;
  window.selected_column = state.selected_column;
  table.render(area, buf, window);
  draw_table_marks(area, buf, state.selected, first, count, focused);
}

}  // namespace vornix::tui
