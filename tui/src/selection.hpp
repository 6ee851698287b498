#pragma once
// How the table selections, the account switcher's cursor and the active
// symbol follow the data; once per loop turn, after the turn's events are
// applied and before the frame is drawn.

#include "app.hpp"

namespace vornix::tui {

// Clamps both table selections and the account cursor to the data, then
// takes the active symbol from the focused table's selected row (an order's
// instrument in display order, a position's symbol). A new active symbol is
// written to the debug log and, while connected, subscribed to (its result
// ignored).
void update_selection(App& app);

}  // namespace vornix::tui
