#pragma once
// The backend: the real terminal, driven with the sequences of its terminfo
// description (terminal_strings.hpp).
//
// open() takes the terminal over: a UTF-8 character locale (the
// environment's, else C.UTF-8; see ensure_utf8_locale), raw mode (no line editing, no echo, no signal keys: Ctrl+C
// arrives as a key), the alternate screen, a hidden cursor. restore() gives
// it back (normal mode, main screen, visible cursor); it is idempotent, never
// fails, and runs from the destructor too, so an error path only has to let
// the Terminal go out of scope or call restore(). Only one Terminal can be
// open at a time in a process, and only one thread may use it (the signal
// handlers keep process-wide state).
//
// Drawing: draw() checks the terminal's size first and, when it changed,
// resizes the frame buffer (a fresh, blank one) and draws everything anew;
// otherwise only the cells that differ from the previous frame are written
// (frame_writer.hpp). Each frame reaches the terminal in one write(2), so
// that a terminal emulator never shows half of one; a frame is never cut
// short by keys waiting to be read.
//
// Synchronized updates: when the terminal is known to hold its screen still
// until an update is complete (DEC private mode 2026: the description's
// Sync capability, or the terminal's answer to the question open() asks,
// waited for at most 100 ms and taken whenever it comes), each frame is
// sent as one such update. Every way of giving the terminal back ends an
// update first, the signal handlers' included. A terminal that does not
// know the mode gets the frames as they are.
//
// Input: keys are read straight from the input descriptor and decoded with
// decode_key (key.hpp); the terminal's answers are taken out before. An ESC
// with nothing after it for `escape_delay_ms` is the Esc key.
//
// Termination signals: with restore_on_signals, SIGTERM, SIGHUP, SIGINT and
// SIGQUIT put the terminal back (with async-signal-safe calls only: the
// saved terminal modes and the sequences that end a synchronized update,
// leave the alternate screen and show the cursor) and then end the process with the same signal,
// as it would have ended without the handler. An application that wants its
// own handlers leaves the option off and calls restore_terminal_from_signal()
// from them.

#include <term/buffer.hpp>
#include <term/error.hpp>
#include <term/key.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace term {

struct TerminalOptions {
  int input_fd = 0;   // standard input
  int output_fd = 1;  // standard output
  // A descriptor read_event waits on beside the input (an eventfd or pipe
  // another thread writes to), or -1 for none. It stays open as long as the
  // Terminal does.
  int wake_fd = -1;
  int escape_delay_ms = 25;
  bool restore_on_signals = true;
};

// The terminal changed size (already seen by the next draw()).
struct Resize {
  int width = 0;
  int height = 0;
};
// TerminalOptions::wake_fd became readable.
struct Wake {};

using Event = std::variant<KeyEvent, Resize, Wake>;

class Terminal {
 public:
  static Result<std::unique_ptr<Terminal>> open(const TerminalOptions& options = {});

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  // Columns and rows of the terminal as the last draw() or size check saw
  // them.
  int width() const;
  int height() const;

  // Draws one frame: `render` gets the frame buffer, blank and of the
  // terminal's current size, and its full area.
  Result<void> draw(const std::function<void(Buffer&, const Rect&)>& render);

  // Draws one frame that differs from the last only within `part`: `render`
  // gets the frame buffer with `part` blank (the rest of the buffer is not
  // for reading) and `part` itself, and draws nothing outside it. Only
  // `part` is compared with the screen. Returns false, having drawn
  // nothing, when there is no last frame of the terminal's current size to
  // draw on: the caller draws the whole frame instead.
  Result<bool> draw_part(const Rect& part, const std::function<void(Buffer&, const Rect&)>& render);

  // The next draw() writes the whole screen anew, as after a resize (for a
  // screen that something else wrote over: the user's redraw key).
  void redraw_whole();

  // Rings the terminal's bell (BEL), between frames.
  Result<void> bell();

  // Waits for the next event for at most `timeout_ms` milliseconds (0: only
  // look, negative: wait without limit) and returns it, or nothing when the
  // time ran out. Keys already read come first; then, as they happen: a key,
  // a Resize, or Wake when the options' wake_fd is readable or closed by its
  // writer. The caller drains wake_fd itself, otherwise every later call
  // returns Wake at once. Never busy-waits. Fails when the terminal's input
  // ends (hang-up) or breaks.
  Result<std::optional<Event>> read_event(int timeout_ms);

  // Input bytes have been read and not yet returned as keys: read_event(0)
  // returns the next key without waiting (a lone ESC at the end still takes
  // escape_delay_ms to tell from a sequence). A caller that handles every
  // key of a paste before drawing asks this between keys.
  bool keys_waiting() const;

  // The descriptor keys are read from (for callers that poll themselves;
  // read_event still does the reading).
  int input_fd() const;

  // Gives the terminal back (see above). Further draw() calls fail. Every
  // step is tried; the first that failed is reported.
  Result<void> restore();

 private:
  struct Impl;
  explicit Terminal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Async-signal-safe: puts the open terminal (if any) back into the mode it
// had before open() and leaves the alternate screen. For an application's own
// signal handlers; restore() may still be called afterwards.
void restore_terminal_from_signal();

// Makes the process's character handling (LC_CTYPE only) UTF-8: the
// environment's locale when it is UTF-8, else C.UTF-8 (then en_US.UTF-8). Returns whether a UTF-8
// locale is in force afterwards.
bool ensure_utf8_locale();

}  // namespace term
