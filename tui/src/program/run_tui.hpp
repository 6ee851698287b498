#pragma once
// The main loop: takes the terminal over, then turns until the user quits.
//
// Each turn, in this order: the connect check; the answers of the broker
// calls that came back (broker_calls.hpp); every waiting broker event
// (orders to the journal first, then applied to the state); the accumulated
// order map; the selections and the active symbol; the book's quotes
// (book_quotes.hpp); one frame drawn; a wait
// for input that ends when a key, a broker event, a connect result, a broker
// call's answer, a journal failure, a resize or a signal arrives, or at the
// session's next deadline (deadlines.hpp), and not before; every key press
// already read to the handler of the current mode (Ctrl+L, in any mode,
// draws the whole screen anew instead). A burst of events costs one frame,
// so does a burst of keys, and an idle loop sleeps until something happens.
//
// The screen is a function of App and the terminal's size alone, and App
// changes only through connect results, broker events, key presses and the
// deadlines. So a turn that brought nothing new skips the draw, and a turn
// whose only news is quotes draws only what reads them (quote_frame: the
// symbol bar, and the positions and the watchlist when they changed), not
// the whole frame; when none of them is the active symbol's or the order
// form's, that frame waits for the book's pace (book_frames.hpp).

#include <memory>

#include <term/error.hpp>
#include <term/key.hpp>
#include <term/terminal.hpp>

#include "app/app.hpp"
#include "session/wakeup.hpp"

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
  // ... of the book, none of the active symbol nor the order form's: drawn
  // at the book's pace (book_frames.hpp).
  bool book_quotes_only = false;
  operator bool() const { return screen; }  // NOLINT: reads as "changed"
};

// The work of one turn before drawing: the connect check, the broker events,
// the journal check, the order map, the book (follow_book) and the
// selection update. The channels and the journal's failure are set to
// signal `wakeup`, which is consumed before the events are taken, so the
// wait that follows ends as soon as anything new arrives and never sooner.
// Returns whether a connect result, a broker call's answer, a broker event
// (or the stream's end) or a journal failure came in, or one of the book's
// moments has come, and whether that was quotes alone.
TurnChange prepare_turn(App& app, const std::shared_ptr<Wakeup>& wakeup);

// Hands one key press, pressed at `now`, to the help popup when it is open
// or asked for (? or F1), else to the handler of the current mode; true
// means quit. Before them: a held trading key's repeat is dropped, a waiting
// confirmation takes its second press, Ctrl+C quits and Ctrl+Z suspends
// from every screen.
bool handle_key(App& app, const term::KeyEvent& key, KeyClock::time_point now = KeyClock::now());

}  // namespace vornix::tui
