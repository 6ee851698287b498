/*
 * Moves the selection in whichever of the two tables has the focus. Row counts are read afresh on
 * each move, because the lists can shrink under a remembered selection; the new row is then handed
 * to select_focused_row.
 */
#include "keys/table_keys.hpp"

#include "selection.hpp"

namespace vornix::tui {

namespace {

const TableSelection& focused_table(const App& app) { return app.orders_focused ? app.orders_table : app.positions_table; }

}  // namespace

std::size_t focused_count(const App& app) {
  return app.orders_focused ? app.session_orders.size() : app.state.positions.size();
}

void select_next(App& app) {
  const std::size_t count = focused_count(app);
  if (count == 0) return;
  const auto& selected = focused_table(app).selected;
  // The modulo also brings a stale index back in range: row 7 of 3 gives 8 % 3 = 2.
  select_focused_row(app, selected ? (*selected + 1) % count : 0);
}

void select_previous(App& app) {
  const std::size_t count = focused_count(app);
  if (count == 0) return;
  const std::size_t current = focused_table(app).selected.value_or(0);
  // A selection beyond the end, such as 5 with 3 rows, goes to the last row, 2.
  select_focused_row(app, (current == 0 || current > count) ? count - 1 : current - 1);
}

void switch_focus(App& app) {
  app.orders_focused = !app.orders_focused;
  if (focused_count(app) == 0) return;
  // The focused table's item becomes the one the hotkeys act on.
  select_focused_row(app, focused_table(app).selected.value_or(0));
}

}  // namespace vornix::tui
