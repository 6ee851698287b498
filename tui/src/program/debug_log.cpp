/*
 * Keeps a process-wide log to which threads append whole lines with plain write calls. The mutex
 * in DEBUG_LOG guards the descriptor, so that a switch to another file cannot close it in the
 * middle of a line. The new file is opened and tightened before that lock is taken, and only a
 * descriptor that opened replaces the old one.
 */
#include "debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostic_capture.hpp"
#include "home_dir.hpp"
#include "private_files.hpp"

namespace vornix::tui {

DebugLog DEBUG_LOG;

namespace {

std::string expand_home(const std::string& path) {
  // Only "~/" is expanded; "~" alone or "~user/..." are used as written.
  if (path.starts_with("~/")) return home_or_working_dir() + "/" + path.substr(2);
  return path;
}

}  // namespace

void init_debug_log(const std::string& path) {
  const std::string expanded = expand_home(path);
  const std::filesystem::path parent = std::filesystem::path(expanded).parent_path();
  // The result is ignored: the open below decides whether there is a log.
  if (!parent.empty()) (void)create_private_folders(parent);
  const int fd = ::open(expanded.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::vector<std::string> notices;
  tighten_open_file(fd, expanded, notices);
  for (const std::string& notice : notices) error_line(notice);

  std::lock_guard lock(DEBUG_LOG.mutex);
  if (DEBUG_LOG.fd) ::close(*DEBUG_LOG.fd);
  DEBUG_LOG.fd = fd;
}

void debug_log_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');

  std::lock_guard lock(DEBUG_LOG.mutex);
  if (!DEBUG_LOG.fd) return;
  // One write per line; a short write is finished, any error ends the line.
  std::string_view rest = line;
  // write may take only part of the line: with 4 of 10 bytes taken, the next round writes the last
  // 6.
  while (!rest.empty()) {
    const ssize_t written = ::write(*DEBUG_LOG.fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace vornix::tui
