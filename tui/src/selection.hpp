#pragma once
// How the table selections, the account switcher's cursor and the active
// symbol follow the data.
//
// A selection holds its item's identity: after every change of the lists
// (a push, a refresh, a re-sort, an account switch) the highlight stays on
// that same item at its new row, and when the item is gone the selection is
// cleared; it never slides onto a neighbour. The active symbol, which the
// hotkeys trade, changes only when the user moves a selection.

#include <cstddef>
#include <optional>
#include <string>

#include "app.hpp"

namespace vornix::tui {

// A position's identity: its uid, else its key's positionCode, else its
// symbol, else the empty text.
std::string position_identity(const core::Position& position);

// The selected item of each table, looked up by identity; nothing when no
// item is selected or it is gone.
const core::Position* selected_position(const App& app);
const ScreenOrder* selected_order(const App& app);

// The user moved the focused table's selection to `row` (a row of the
// positions in state order, or of the orders in display order): the
// selection takes that item, and the item's symbol (a position's symbol, an
// order's instrument), when it has one, becomes the active symbol. A new
// active symbol is written to the debug log; its quotes are kept from the
// loop's next turn on (book_quotes.hpp).
void select_focused_row(App& app, std::optional<std::size_t> row);

// Once per loop turn, after the turn's events are applied and before the
// frame is drawn: each selection's row follows its item (cleared when the
// item is gone; a row index set without an item adopts that row's item),
// and the account cursor is clamped to the account list. The active symbol
// is left alone.
void update_selection(App& app);

}  // namespace vornix::tui
