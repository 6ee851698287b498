#pragma once
// Moving through the positions and orders tables in Normal mode.

#include "app.hpp"

namespace vornix::tui {

// Rows of the focused table: the current account's positions, or the
// entries of the accumulated order map.
std::size_t focused_count(const App& app);

// Each move selects the row's item and makes its symbol the active one.
// Down/"j": the next row, wrapping to the first; from no selection the
// first row. Nothing with no rows.
void select_next(App& app);
// Up/"k": the row above; from the first row or from no selection, the last.
void select_previous(App& app);
// Tab: the focus moves to the other table, whose first row is selected when
// it has rows and nothing selected; its selected item's symbol becomes the
// active one.
void switch_focus(App& app);

}  // namespace vornix::tui
