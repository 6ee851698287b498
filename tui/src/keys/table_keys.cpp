/*
 * Moves the selection within the focused table and the focus between tables. Two flags in App say
 * which table that is: watchlist_focused is looked at first, then orders_focused, and with neither
 * set it is the positions. Single steps wrap around, while paging and jumps go through
 * select_within, which stops at the ends.
 */
#include "keys/table_keys.hpp"

#include <algorithm>

#include "app/selection.hpp"
#include "screen/render.hpp"

namespace vornix::tui {

namespace {

const TableSelection& focused_table(const App& app) {
  if (app.watchlist_focused) return app.watchlist_table;
  return app.orders_focused ? app.orders_table : app.positions_table;
}

// Moves to `row` of the focused table, kept within its rows.
void select_within(App& app, long long row) {
  const std::size_t count = focused_count(app);
  // Without rows the upper bound below would be -1, under the lower bound, which std::clamp does
  // not allow.
  if (count == 0) return;
  // The row is signed because paging up from row 3 by 10 gives -7, which must land on row 0.
  select_focused_row(app, static_cast<std::size_t>(std::clamp<long long>(row, 0, static_cast<long long>(count) - 1)));
}

// At least 1, so that paging still moves when the recorded page is 0.
long long page_of(const App& app) { return static_cast<long long>(std::max<std::size_t>(focused_table(app).page, 1)); }

}  // namespace

std::size_t focused_count(const App& app) {
  if (app.watchlist_focused) return app.config.watchlist.symbols.size();
  return app.orders_focused ? shown_orders(app).size() : app.state.positions.size();
}

void select_next(App& app) {
  const std::size_t count = focused_count(app);
  if (count == 0) return;
  const auto& selected = focused_table(app).selected;
  select_focused_row(app, selected ? (*selected + 1) % count : 0);
}

void select_previous(App& app) {
  const std::size_t count = focused_count(app);
  if (count == 0) return;
  const std::size_t current = focused_table(app).selected.value_or(0);
  // No selection counts as row 0 and so goes to the last row. A selection left beyond a table that
  // has shrunk goes there too.
  select_focused_row(app, (current == 0 || current > count) ? count - 1 : current - 1);
}

void select_page_down(App& app) {
  const auto& selected = focused_table(app).selected;
  select_within(app, selected ? static_cast<long long>(*selected) + page_of(app) : 0);
}

void select_page_up(App& app) {
  const auto& selected = focused_table(app).selected;
  select_within(app, selected ? static_cast<long long>(*selected) - page_of(app) : 0);
}

void select_first(App& app) { select_within(app, 0); }

void select_last(App& app) { select_within(app, static_cast<long long>(focused_count(app)) - 1); }

void switch_focus(App& app, bool backwards) {
  // Positions, then the watchlist when it is on the screen, then the orders.
  enum Table { Positions, Watchlist, Orders };
  const Table now = app.watchlist_focused ? Watchlist : app.orders_focused ? Orders : Positions;
  // Adding 2 modulo 3 is one step back without going negative: from Positions (0) it gives Orders
  // (2).
  Table next = static_cast<Table>((now + (backwards ? 2 : 1)) % 3);
  // A hidden watchlist is passed over by a second step in the same direction.
  if (next == Watchlist && !watchlist_shown(app)) next = static_cast<Table>((next + (backwards ? 2 : 1)) % 3);
  // Both flags are set before the count is taken, since focused_count and focused_table read them.
  app.watchlist_focused = next == Watchlist;
  app.orders_focused = next == Orders;
  if (focused_count(app) == 0) return;
  // The focused table's item becomes the one the hotkeys act on.
  select_focused_row(app, focused_table(app).selected.value_or(0));
}

}  // namespace vornix::tui
