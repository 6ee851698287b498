#pragma once
// Private to the backend: what a signal handler needs to put the terminal
// back, kept in plain static storage so that the handler only reads it.

#include <termios.h>

namespace term::detail {

// Called by Terminal::open once the terminal is set up: the descriptor and
// modes to restore and the bytes that leave the alternate screen and show the
// cursor.
void arm_signal_restore(int input_fd, int output_fd, const termios& saved, const char* leave_sequence);
// Called by Terminal::restore: nothing is left to undo.
void disarm_signal_restore();
// The sequence that ends a synchronized update, written before the others
// (empty: none is in use).
void set_sync_end(const char* sequence);

// SIGTERM, SIGHUP, SIGINT, SIGQUIT: restore, then die of the same signal.
void install_termination_handlers();
void remove_termination_handlers();

// SIGTSTP (a stop asked of the process, e.g. kill -TSTP; the keyboard's
// suspend key is an ordinary key in raw mode): the terminal is given back as
// on termination and the process stops; once continued, the terminal is taken
// again with `program` modes and `enter_sequence`, and `repaint_fd` gets a
// byte so that the loop wakes and draws the whole screen anew.
// The handler only writes and sets modes (async-signal-safe); the loop
// draws the screen again on its own thread. Left alone when the process was
// started with the stop signal ignored.
void install_stop_handler();
void arm_stop(const termios& program, const char* enter_sequence, int repaint_fd);
void remove_stop_handler();
// True once after each continue: the screen must be drawn whole.
bool take_repaint();
bool repaint_pending();

}  // namespace term::detail
