#pragma once
// Keeps diagnostic lines ("[order] ...", "[ibkr] ...", VORNIX_DEBUG output)
// off the screen while the terminal is taken over: when standard error is
// the very terminal the screen is drawn on, the lines are held in memory and
// written to standard error once the terminal has been given back. Standard
// error redirected elsewhere (a file, a pipe, another terminal) gets the lines
// as they come. Either way they are written by core::write_stderr_line, which
// shows control characters escaped on a terminal and leaves them unchanged in
// a file or a pipe.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vornix::tui {

// True when both descriptors are terminals and name the same device.
bool same_terminal(int fd_a, int fd_b);

class DiagnosticCapture {
 public:
  // Holds the most recent lines; older ones are counted and dropped, so a
  // long session with VORNIX_DEBUG set cannot grow without bound.
  static constexpr std::size_t kMaxHeldLines = 10'000;

  // Captures only when standard error is the terminal on `screen_fd`.
  explicit DiagnosticCapture(int screen_fd);
  // Stops capturing and writes the held lines (see release()).
  ~DiagnosticCapture();
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  bool capturing() const { return held_ != nullptr; }

  // Sends later lines to standard error again and writes the held ones there,
  // in order; call after the terminal is restored. Idempotent.
  void release();

 private:
  struct Held {
    std::mutex mutex;
    std::deque<std::string> lines;
    std::size_t dropped = 0;
    void add(std::string_view line);
  };
  std::shared_ptr<Held> held_;
};

}  // namespace vornix::tui
