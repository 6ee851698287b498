/*
 * Keeps selections and the active symbol in step with the lists: row indexes are first clamped to
 * the current list sizes, then the focused table's row yields the symbol that becomes active.
 */
#include "selection.hpp"

#include <optional>
#include <string>
#include <vector>

#include "debug_log.hpp"
#include "screen/orders_view.hpp"

namespace vornix::tui {

namespace {

void clamp(term::TableState& table, std::size_t count) {
  if (count == 0) {
    table.selected.reset();
    table.offset = 0;
  } else if (table.selected && *table.selected >= count) {
    // Row 4 of a list that shrank to 3 rows becomes row 2.
    table.selected = count - 1;
  }
}

std::optional<std::string> candidate_symbol(const App& app) {
  if (app.orders_focused) {
    if (!app.orders_table.selected) return std::nullopt;
    // The selected index counts rows in display order, so it must index this list, not
    // session_orders itself.
    const auto rows = newest_first(app.session_orders);
    if (*app.orders_table.selected >= rows.size()) return std::nullopt;
    return rows[*app.orders_table.selected]->instrument;
  }
  if (!app.positions_table.selected || *app.positions_table.selected >= app.state.positions.size()) {
    return std::nullopt;
  }
  return app.state.positions[*app.positions_table.selected].symbol;
}

}  // namespace

void update_selection(App& app) {
  clamp(app.positions_table, app.state.positions.size());
  clamp(app.orders_table, app.session_orders.size());
  if (!app.state.accounts.empty() && app.account_cursor >= app.state.accounts.size()) {
    app.account_cursor = app.state.accounts.size() - 1;
  }

  auto candidate = candidate_symbol(app);
  // Without a candidate the old active symbol stays, and an unchanged one asks for no quotes
  // again.
  if (!candidate || candidate == app.active_symbol) return;
  debug_log_line("active symbol → " + *candidate);
  if (app.handle) (void)app.handle->subscribe_quotes({*candidate});
  app.active_symbol = std::move(candidate);
}

}  // namespace vornix::tui
