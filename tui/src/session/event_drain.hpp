#pragma once
// Broker events into the application state, once per loop turn.

#include "app/app.hpp"

namespace vornix::tui {

// Takes every event waiting on `event_rx` without waiting, then, in arrival
// order, hands the orders of each Orders event to the journal (whatever the
// account) and applies the event to the state. A StatusText becomes the
// status line (one for the log only, and the reason of a QuoteUnavailable,
// go to the message log alone); an AccountSwitched that changes the current
// account empties the accumulated order map and sets the status "Switched to
// {id}"; any change of the current account forgets the trades under way in
// the one before. Once the batch is applied, the actions it ended give their
// outcomes (follow_trades_under_way). Returns
// how many of them could change what the screen shows (changes_screen): a
// heartbeat, or a quote for a symbol the screen does not read, is applied
// but not counted, so that a turn of nothing else draws no frame.
//
// A closed channel (every broker thread has ended) keeps the receiver and the
// data; while a session is installed it sets `stream_closed` once, with the
// status "Stream closed — press c to reconnect".
std::size_t drain_events(App& app);

// drain_events, also telling how many of the events counted were quotes: a
// turn whose counted events are all quotes changes only what reads the
// quotes (see quote_frame).
struct Drained {
  std::size_t shown = 0;
  std::size_t quotes = 0;
  std::size_t focus_quotes = 0;  // of the quotes, those of a symbol in_focus
};
Drained drain_events_counted(App& app);

}  // namespace vornix::tui
