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

// SIGTERM, SIGHUP, SIGINT, SIGQUIT: restore, then die of the same signal.
void install_termination_handlers();
void remove_termination_handlers();

}  // namespace term::detail
