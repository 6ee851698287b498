#pragma once
// Moving through the tables in Normal mode: the positions, the watchlist
// (while it is on the screen) and the orders.

#include "app/app.hpp"

namespace vornix::tui {

// Rows of the focused table: the current account's positions, the
// watchlist's symbols, or the orders the orders table shows.
std::size_t focused_count(const App& app);

// Each move selects the row's item and makes its symbol the active one.
// Down/"j": the next row, wrapping to the first; from no selection the
// first row. Nothing with no rows.
void select_next(App& app);
// Up/"k": the row above; from the first row or from no selection, the last.
void select_previous(App& app);
// PgDn/PgUp: a page (the rows the table showed) down or up, stopping at the
// last or first row; from no selection the first row.
void select_page_down(App& app);
void select_page_up(App& app);
// Home/"g", End/"G": the first or the last row.
void select_first(App& app);
void select_last(App& app);
// Tab: the focus moves to the next table (positions, watchlist, orders,
// round again; Shift+Tab the other way), whose first row is selected when it
// has rows and nothing selected; its selected item's symbol becomes the
// active one.
void switch_focus(App& app, bool backwards = false);

}  // namespace vornix::tui
