#pragma once
// The main loop: takes the terminal over, then turns until the user quits.
//
// Each turn, in this order: the connect check; the answers of the broker
// calls that came back (broker_calls.hpp); every waiting broker event
// (orders to the journal first, then applied to the state); the accumulated
// order map; the selections and the active symbol; one frame drawn; a wait of
// at most refresh_ms for input, cut short when a broker event or a connect
// result or a broker call's answer arrives; every key press already read to
// the handler of the current mode. A burst of events costs one frame, so
// does a burst of keys, and an idle loop sleeps in poll().
//
// The screen is a function of App and the terminal's size alone, and App
// changes only through connect results, broker events and key presses. So a
// turn that follows a wait that simply ran out, and brought nothing new,
// skips the draw: it would write nothing, but building and comparing a
// whole frame ten times a second is most of an idle loop's work. For the
// same reason a turn whose only news is quotes draws only what reads them
// (quote_area: the symbol bar, the positions and the watchlist), not the
// whole frame.

#include <memory>

#include <term/error.hpp>
#include <term/key.hpp>
#include <term/terminal.hpp>

#include "app.hpp"
#include "wakeup.hpp"

namespace vornix::tui {

// How the loop ended when it ended well: "q" (signal 0), or SIGTERM, SIGHUP
// or SIGINT, whose number the caller ends the process with once it has
// released what it holds.
struct LoopEnd {
  int signal = 0;
};

// Runs the terminal until "q"; then disconnects (the events already waiting
// are applied and journaled, and the quit waits, at most kJournalStopLimit,
// for the journal to write what it was handed) and gives the terminal back.
// With options.restore_on_signals (the default), SIGTERM, SIGHUP and SIGINT
// end the loop the same way (see quit_signals.hpp). A terminal I/O error
// ends the loop and is returned, the terminal restored as far as it was set
// up and the journal stopped as at quit. Diagnostic lines held back
// meanwhile (a journal that is off among them) are written to standard
// error after the terminal is given back. The options name the terminal
// (standard input and output unless a benchmark gives a pty).
term::Result<LoopEnd> run_tui(App& app, const term::TerminalOptions& options = {});

// What the work of a turn changed on the screen: nothing, or something,
// and then perhaps only what reads the quotes.
struct TurnChange {
  bool screen = false;
  bool quotes_only = false;  // every change was a quote
  operator bool() const { return screen; }  // NOLINT: reads as "changed"
};

// The work of one turn before drawing: the connect check, the broker events,
// the journal check, the order map, the book (follow_book) and the
// selection update. Both channels
// are set to signal `wakeup`, which is consumed before the events are taken,
// so the wait that follows ends as soon as anything new arrives and never
// sooner. Returns whether a connect result, a broker call's answer, a
// broker event (or the stream's end) or a journal failure came in, or one of
// the book's moments has come, and whether that was quotes alone.
TurnChange prepare_turn(App& app, const std::shared_ptr<Wakeup>& wakeup);

// The longest wait for input in one turn, in milliseconds: refresh_ms, cut to
// what poll() accepts and never below kLeastInputWaitMs, so that even a
// refresh_ms of 0 sleeps between turns instead of spinning; shorter when the
// book's next moment (book_deadline: a quote turning old, a flash ending)
// comes sooner. Nothing on the
// screen waits for that bound (keys, events, answers and connect results
// all wake the loop at once); at 20 idle turns a second the loop stays far
// below 1 % of a core.
inline constexpr int kLeastInputWaitMs = 50;
int input_wait_ms(const App& app);

// Hands one key press to the help popup when it is open or asked for (? or
// F1), else to the handler of the current mode; true means quit.
bool handle_key(App& app, const term::KeyEvent& key);

}  // namespace vornix::tui
