#pragma once
// What the terminal writes beside the screen while it owns it, so that
// nothing garbles the screen and the shell gets only what the user must read.
//
// Two kinds of lines:
// - diagnostic lines ("[order] ...", "[ibkr] ...", VORNIX_DEBUG output,
//   written by core::diagnostic_line and core::debug_line): while the screen
//   is up they go to the session log (session_log.hpp), never onto the
//   screen. A standard error that is not the screen's terminal (a file, a
//   pipe, another terminal) gets them as well, as they come.
// - error lines (error_line below: a journal that is off, rows or calls
//   lost, files made private): the user must read them even once the screen
//   is gone. They go to the session log too, and to standard error: held
//   while standard error is the screen's terminal and written, in order,
//   once the terminal has been given back; at once otherwise.
//
// After the held errors, one line names the session log. Diagnostic lines
// the session log cannot take (it cannot be made, the disk is full) are held
// like the errors instead (the most recent kMaxHeldLines of them) and written
// first, after the reason.
//
// Everything reaches standard error through core::write_stderr_line, one line
// per write, escaped when standard error is a terminal.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "session_log.hpp"

namespace vornix::tui {

// True when both descriptors are terminals and name the same device.
bool same_terminal(int fd_a, int fd_b);

// An error the user must read (see above). Without a capture it is written
// to standard error at once.
void error_line(std::string_view line);

struct CaptureState;

class DiagnosticCapture {
 public:
  // Bounds what is held in memory, so that a long session with VORNIX_DEBUG
  // set and no session log cannot grow without bound.
  static constexpr std::size_t kMaxHeldLines = 10'000;

  // Takes the lines over until release(); errors are held only when
  // standard error is the terminal on `screen_fd`.
  explicit DiagnosticCapture(int screen_fd, std::filesystem::path log_folder = session_log_folder());
  // release()
  ~DiagnosticCapture();
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  // Standard error is the screen: errors are held.
  bool capturing() const { return holds_; }

  // Call once the terminal is given back: every line goes to standard error
  // again, and the held lines are written there, then the line that names the
  // session log (when it holds anything). Idempotent.
  void release();

 private:
  std::shared_ptr<CaptureState> state_;
  bool holds_ = false;
};

}  // namespace vornix::tui
