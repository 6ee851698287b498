/*
 * Routes diagnostic and error lines to the session log, to standard error or into memory,
 * depending on whether standard error is the screen. The diagnostic sink and error_line both end
 * in one shared CaptureState, whose mutex keeps the log, the counters and the held lines
 * consistent between threads. release() first detaches both routes and then writes out what was
 * held.
 */
#include "diagnostic_capture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vornix/core/diagnostics.hpp"

namespace vornix::tui {

struct CaptureState {
  CaptureState(std::filesystem::path folder, bool hold) : log(std::move(folder)), holds(hold) {}

  // Without holding, the line goes to standard error whether or not the log took it; with holding,
  // it is kept only when the log did not. Notices from the log are treated as errors, through
  // error_locked because the mutex is already taken here.
  void diagnostic(std::string_view line) {
    std::lock_guard lock(mutex);
    std::vector<std::string> notices;
    const bool logged = log.write(line, notices);
    if (logged) ++diagnostics_logged;
    if (!holds) {
      core::write_stderr_line(line);
    } else if (!logged) {
      // The oldest line makes room, so the latest ones survive. After 10,003 refused lines, 10,000
      // are held and dropped is 3, and write_out reports 10003 in its first line.
      if (held_diagnostics.size() == DiagnosticCapture::kMaxHeldLines) {
        held_diagnostics.pop_front();
        ++dropped;
      }
      held_diagnostics.emplace_back(line);
    }
    for (const std::string& notice : notices) error_locked(notice);
  }

  // Notices from the log's write come before the line itself, in both the held and the direct
  // case.
  void error(std::string_view line) {
    std::lock_guard lock(mutex);
    std::vector<std::string> notices;
    (void)log.write(line, notices);
    for (const std::string& notice : notices) error_locked(notice);
    error_locked(line);
  }

  // The log already open (or given up on): no further notices can come.
  void error_locked(std::string_view line) {
    if (holds) {
      held_errors.emplace_back(line);
    } else {
      core::write_stderr_line(line);
    }
  }

  void write_out() {
    std::lock_guard lock(mutex);
    if (!held_diagnostics.empty()) {
      core::write_stderr_line("[vornix] the session log could not take " +
                              std::to_string(held_diagnostics.size() + dropped) + " diagnostic lines (" + log.error() +
                              "); they follow");
      if (dropped > 0) {
        core::write_stderr_line("[vornix] " + std::to_string(dropped) + " earlier diagnostic lines were not kept");
      }
      for (const std::string& line : held_diagnostics) core::write_stderr_line(line);
    }
    for (const std::string& line : held_errors) core::write_stderr_line(line);
    if (diagnostics_logged > 0) {
      core::write_stderr_line("Diagnostics of this session: " + log.path().string() + " (" +
                              std::to_string(diagnostics_logged) + (diagnostics_logged == 1 ? " line)" : " lines)"));
    }
    held_diagnostics.clear();
    held_errors.clear();
  }

  std::mutex mutex;
  SessionLog log;
  // Fixed at construction, so it can be read without the mutex.
  const bool holds;
  // Counts diagnostic lines only; error lines written to the same log are left out.
  std::size_t diagnostics_logged = 0;
  std::deque<std::string> held_diagnostics;
  std::size_t dropped = 0;
  std::deque<std::string> held_errors;
};

namespace {

// The capture that error_line goes through, while one is in place.
std::mutex active_mutex;
std::shared_ptr<CaptureState> active;

}  // namespace

bool same_terminal(int fd_a, int fd_b) {
  if (!::isatty(fd_a) || !::isatty(fd_b)) return false;
  struct stat a{};
  struct stat b{};
  if (::fstat(fd_a, &a) != 0 || ::fstat(fd_b, &b) != 0) return false;
  // st_rdev identifies the device behind the node, not the node's own place in a file system.
  return a.st_rdev == b.st_rdev;
}

void error_line(std::string_view line) {
  std::shared_ptr<CaptureState> state;
  {
    // Only the pointer is copied under active_mutex. The copy keeps the state alive if another
    // thread releases the capture meanwhile, and the log is written without holding this mutex.
    std::lock_guard lock(active_mutex);
    state = active;
  }
  if (state) {
    state->error(line);
  } else {
    core::write_stderr_line(line);
  }
}

DiagnosticCapture::DiagnosticCapture(int screen_fd, std::filesystem::path log_folder)
    : state_(std::make_shared<CaptureState>(std::move(log_folder), same_terminal(STDERR_FILENO, screen_fd))),
      holds_(state_->holds) {
  // The sink owns a share of the state, so it does not depend on the lifetime of this object.
  core::set_diagnostic_sink([state = state_](std::string_view line) { state->diagnostic(line); });
  std::lock_guard lock(active_mutex);
  active = state_;
}

DiagnosticCapture::~DiagnosticCapture() { release(); }

void DiagnosticCapture::release() {
  if (!state_) return;
  core::set_diagnostic_sink({});
  {
    std::lock_guard lock(active_mutex);
    // A capture put in place after this one stays active.
    if (active == state_) active.reset();
  }
  // The emptied state_ makes a second call, such as the destructor's after an explicit release,
  // return at once.
  const std::shared_ptr<CaptureState> state = std::exchange(state_, nullptr);
  state->write_out();
}

}  // namespace vornix::tui
