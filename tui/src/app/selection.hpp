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
#include <vector>

#include "app.hpp"

namespace vornix::tui {

// A position's identity: its uid, else its key's positionCode, else its
// symbol, else the empty text.
std::string position_identity(const core::Position& position);

// The orders the orders table shows, newest first: all of the accumulated
// map, or only those not finished ("o", working_orders_only).
const std::vector<const ScreenOrder*>& shown_orders(const App& app);

// The selected item of each table, looked up by identity; nothing when no
// item is selected or it is gone.
const core::Position* selected_position(const App& app);
const ScreenOrder* selected_order(const App& app);
std::optional<std::string> selected_watch_symbol(const App& app);

// The user moved the focused table's selection to `row` (a row of the
// positions in state order, of the orders shown in display order, or of the
// watchlist): the
// selection takes that item, and the item's symbol (a position's symbol, an
// order's instrument), when it has one, becomes the active symbol. A new
// active symbol is written to the debug log; its quotes are kept from the
// loop's next turn on (book_quotes.hpp).
void select_focused_row(App& app, std::optional<std::size_t> row);

// Once per loop turn, after the turn's events are applied and before the
// frame is drawn: each selection's row follows its item (cleared when the
// item is gone; a row index set without an item adopts that row's item),
// the focus leaves a watchlist that has become empty, and the account
// cursor is clamped to the account list. The active symbol
// is left alone.
void update_selection(App& app);

}  // namespace vornix::tui
