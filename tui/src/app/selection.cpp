/*
 * Ties each table's highlight to an item's key and finds its row afresh when the lists may have
 * changed. select_focused_row stores the key and row the user chose and may move the active
 * symbol; update_selection later finds the rows again through follow and leaves that symbol alone.
 * The lookups of a selected item search by key, not by the stored row, so they hit the right item
 * even between a list change and the next update_selection.
 */
#include "selection.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "program/debug_log.hpp"
#include "screen/orders_view.hpp"

namespace vornix::tui {

namespace {

std::optional<std::size_t> position_row(const App& app, const std::string& key) {
  const auto& positions = app.state.positions;
  const auto found = std::ranges::find_if(positions, [&](const core::Position& p) { return position_identity(p) == key; });
  if (found == positions.end()) return std::nullopt;
  return static_cast<std::size_t>(found - positions.begin());
}

std::optional<std::size_t> watch_row(const App& app, const std::string& symbol) {
  const auto& symbols = app.config.watchlist.symbols;
  const auto found = std::ranges::find(symbols, symbol);
  if (found == symbols.end()) return std::nullopt;
  return static_cast<std::size_t>(found - symbols.begin());
}

std::optional<std::size_t> order_row(const std::vector<const ScreenOrder*>& rows, const std::string& key) {
  const auto found = std::ranges::find_if(rows, [&](const ScreenOrder* o) { return order_key(*o) == key; });
  if (found == rows.end()) return std::nullopt;
  return static_cast<std::size_t>(found - rows.begin());
}

void forget(TableSelection& table) {
  table.selected.reset();
  table.key.reset();
}

// Puts the row on the item the selection holds; a row index without an item
// (set directly) takes that row's item when the row exists.
template <typename Identity, typename RowOf>
void follow(TableSelection& table, std::size_t count, Identity identity_at, RowOf row_of) {
  // Must come before the lookup: it turns a bare row into a key, while a row past the end gets
  // none and is cleared below.
  if (!table.key && table.selected && *table.selected < count) table.key = identity_at(*table.selected);
  if (!table.key) {
    forget(table);
  } else if (const auto row = row_of(*table.key)) {
    // If an item at row 2 gets one new row above it, the lookup gives 3 and the highlight moves
    // there.
    table.selected = row;
  } else {
    forget(table);
  }
  if (count == 0) table.offset = 0;
}

void make_active(App& app, const std::optional<std::string>& symbol) {
  // An item without a symbol leaves the previous active symbol in place, and choosing the current
  // one again writes no log line.
  if (!symbol || symbol->empty() || symbol == app.active_symbol) return;
  debug_log_line("active symbol → " + *symbol);
  app.active_symbol = symbol;
}

}  // namespace

std::string position_identity(const core::Position& position) {
  if (position.uid) return *position.uid;
  if (position.position_key && position.position_key->position_code) return *position.position_key->position_code;
  return position.symbol.value_or("");
}

const core::Position* selected_position(const App& app) {
  if (!app.positions_table.key) return nullptr;
  const auto row = position_row(app, *app.positions_table.key);
  // Points into the state's own list, so it holds only until the positions change.
  return row ? &app.state.positions[*row] : nullptr;
}

const std::vector<const ScreenOrder*>& shown_orders(const App& app) {
  const OrdersView& view = app.session_orders.view();
  return app.working_orders_only ? view.working : view.rows;
}

std::optional<std::string> selected_watch_symbol(const App& app) {
  // A key whose symbol has left the watchlist counts as no selection, even before update_selection
  // clears it.
  if (!app.watchlist_table.key || !watch_row(app, *app.watchlist_table.key)) return std::nullopt;
  return app.watchlist_table.key;
}

const ScreenOrder* selected_order(const App& app) {
  if (!app.orders_table.key) return nullptr;
  const auto& rows = shown_orders(app);
  const auto row = order_row(rows, *app.orders_table.key);
  return row ? rows[*row] : nullptr;
}

// The watchlist flag is tested before the orders flag, and positions take the rest. The old
// selection is cleared before the row is checked, so no row, or one past the end, leaves the table
// unselected and the active symbol unchanged.
void select_focused_row(App& app, std::optional<std::size_t> row) {
  if (app.watchlist_focused) {
    const auto& symbols = app.config.watchlist.symbols;
    forget(app.watchlist_table);
    if (!row || *row >= symbols.size()) return;
    app.watchlist_table.selected = row;
    app.watchlist_table.key = symbols[*row];
    make_active(app, symbols[*row]);
  } else if (app.orders_focused) {
    const auto& rows = shown_orders(app);
    forget(app.orders_table);
    if (!row || *row >= rows.size()) return;
    app.orders_table.selected = row;
    app.orders_table.key = std::string(order_key(*rows[*row]));
    make_active(app, rows[*row]->instrument.optional());
  } else {
    const auto& positions = app.state.positions;
    forget(app.positions_table);
    if (!row || *row >= positions.size()) return;
    app.positions_table.selected = row;
    app.positions_table.key = position_identity(positions[*row]);
    make_active(app, positions[*row].symbol);
  }
}

void update_selection(App& app) {
  const auto& positions = app.state.positions;
  follow(
      app.positions_table, positions.size(), [&](std::size_t row) { return position_identity(positions[row]); },
      [&](const std::string& key) { return position_row(app, key); });

  // Follows the list as filtered, so an order that finishes while only working ones are shown
  // loses its selection.
  const auto& rows = shown_orders(app);
  follow(
      app.orders_table, rows.size(), [&](std::size_t row) { return std::string(order_key(*rows[row])); },
      [&](const std::string& key) { return order_row(rows, key); });

  const auto& symbols = app.config.watchlist.symbols;
  follow(
      app.watchlist_table, symbols.size(), [&](std::size_t row) { return symbols[row]; },
      [&](const std::string& symbol) { return watch_row(app, symbol); });
  // An entry in progress keeps the focus on an empty watchlist.
  if (app.watchlist_focused && symbols.empty() && !app.watchlist_entry) app.watchlist_focused = false;

  // With 3 accounts left, a cursor at 5 goes to 2. The empty check keeps size() - 1 from wrapping
  // around; with no accounts the cursor stays as it is.
  if (!app.state.accounts.empty() && app.account_cursor >= app.state.accounts.size()) {
    app.account_cursor = app.state.accounts.size() - 1;
  }
}

}  // namespace vornix::tui
