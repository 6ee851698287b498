/*
 * Holds diagnostic lines in memory while the screen owns the terminal and writes them out on
 * release. The installed sink and this object share the buffer.
 */
#include "diagnostic_capture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "vornix/core/diagnostics.hpp"

namespace vornix::tui {

bool same_terminal(int fd_a, int fd_b) {
  if (!::isatty(fd_a) || !::isatty(fd_b)) return false;
  struct stat a{};
  struct stat b{};
  if (::fstat(fd_a, &a) != 0 || ::fstat(fd_b, &b) != 0) return false;
  // st_rdev identifies the device itself, so two descriptors opened separately on the same
  // terminal device compare equal.
  return a.st_rdev == b.st_rdev;
}

void DiagnosticCapture::Held::add(std::string_view line) {
  std::lock_guard lock(mutex);
  // After 10,003 lines the first three are gone, dropped is 3 and the newest 10,000 remain.
  if (lines.size() == kMaxHeldLines) {
    lines.pop_front();
    ++dropped;
  }
  lines.emplace_back(line);
}

DiagnosticCapture::DiagnosticCapture(int screen_fd) {
  if (!same_terminal(STDERR_FILENO, screen_fd)) return;
  held_ = std::make_shared<Held>();
  // The sink owns a share of the buffer, so a call still running during release() does not meet
  // freed memory.
  core::set_diagnostic_sink([held = held_](std::string_view line) { held->add(line); });
}

DiagnosticCapture::~DiagnosticCapture() { release(); }

void DiagnosticCapture::release() {
  if (!held_) return;
  // The sink is removed before the held lines are written; held_ becomes null, which makes a
  // second release() return at once.
  core::set_diagnostic_sink({});
  const std::shared_ptr<Held> held = std::exchange(held_, nullptr);
  std::lock_guard lock(held->mutex);
  if (held->dropped > 0) {
    core::write_stderr_line("[vornix] " + std::to_string(held->dropped) + " earlier diagnostic lines were not kept");
  }
  // The way lines that were never held go: escaped when standard error is a
  // terminal, as they are otherwise.
  for (const std::string& line : held->lines) core::write_stderr_line(line);
  held->lines.clear();
}

}  // namespace vornix::tui
