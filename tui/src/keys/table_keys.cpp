#include "keys/table_keys.hpp"

namespace vornix::tui {

namespace {

term::TableState& focused_table(App& app) { return app.orders_focused ? app.orders_table : app.positions_table; }

}  // namespace

std::size_t focused_count(const App& app) {
  return app.orders_focused ? app.session_orders.size() : app.state.positions.size();
}

void select_next(App& app) {
  const std::size_t count = focused_count(app);
  if (count == 0) return;
  term::TableState& table = focused_table(app);
  table.selected = (table.selected.value_or(0) + 1) % count;
}

void select_previous(App& app) {
  const std::size_t count = focused_count(app);
  if (count == 0) return;
  term::TableState& table = focused_table(app);
  const std::size_t current = table.selected.value_or(0);
  table.selected = (current == 0 || current > count) ? count - 1 : current - 1;
}

void switch_focus(App& app) {
  app.orders_focused = !app.orders_focused;
  term::TableState& table = focused_table(app);
  if (focused_count(app) > 0 && !table.selected) table.selected = 0;
}

}  // namespace vornix::tui
