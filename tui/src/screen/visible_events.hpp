#pragma once
// Which broker events can change what the screen shows. A loop turn whose
// events all leave the screen as it was draws no frame: at ten quotes a
// second for symbols nobody is looking at, the terminal stays idle.

#include "app/app.hpp"
#include "vornix/core/events.hpp"

namespace vornix::tui {

// False for a heartbeat and for a quote of a symbol no part of the screen
// reads: the symbol bar reads the active symbol's quote, the order entry
// popup (while open) its form's symbol's, the positions their symbols' and
// the watchlist its symbols'. True for every other event. Asked before the
// event is applied.
bool changes_screen(const App& app, const core::BrokerEvent& event);

// The symbol is one the trader is looking at: the active one, or the open
// order form's. Its quotes are drawn at once (see book_frames.hpp).
bool in_focus(const App& app, const std::string& symbol);

}  // namespace vornix::tui
