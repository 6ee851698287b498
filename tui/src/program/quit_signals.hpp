#pragma once
// SIGTERM, SIGHUP and SIGINT end the program the way "q" does. The first of
// them only asks: its handler notes the signal and writes to the main loop's
// wake-up descriptor, and the loop then disconnects, stops the order journal,
// gives the terminal back and writes the held diagnostic lines, as after "q";
// main() finally ends the process by that signal, so a parent still sees it
// die of SIGTERM, SIGHUP or SIGINT.
//
// Ending at once stays possible, always with the terminal put back first (in
// the signal handler, with async-signal-safe calls only):
//   - a second signal, whichever of the three, while the first is handled;
//   - SIGQUIT at any time;
//   - a shutdown still running kShutdownLimit after the first signal (the main
//     thread stuck in a broker request, a terminal that takes no output): a
//     watchdog thread then ends the process by the first signal.
//
// Signal handlers are process-wide, so at most one QuitSignals exists at a time.

#include <chrono>
#include <csignal>
#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "journal/order_logger.hpp"

namespace vornix::tui {

class QuitSignals {
 public:
  // Long enough for the journal's own limit, the disconnect and the restore
  // of the terminal; short enough that a stuck program still ends when asked.
  static constexpr std::chrono::seconds kShutdownLimit = kJournalStopLimit + std::chrono::seconds(5);

  // Installs the handlers; the first quit signal writes to `wake_fd` (an
  // eventfd or pipe that the loop waits on). Fails, with nothing left
  // installed, when another QuitSignals is installed, or the semaphores, the
  // watchdog thread or a handler cannot be set up.
  static std::expected<std::unique_ptr<QuitSignals>, std::string> install(int wake_fd);

  // The shutdown is over: puts the previous handlers back and ends the
  // watchdog. A signal arriving later meets the previous handlers.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // The signal that asked to quit, or 0 while none has.
  int received() const;

 private:
  QuitSignals() = default;
  std::thread watchdog_;
};

// Ends the process by `signal_number`, its handler reset to the default
// action, as if no handler had been installed. Does not return.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace vornix::tui
