#pragma once
// The terminal's debug log: one process-wide optional file of plain appended
// lines (no time stamps, no prefixes). Until init_debug_log succeeds, debug
// lines go nowhere; once open, the file stays open until the process ends or
// another init_debug_log succeeds.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vornix::tui {

struct DebugLog {
  std::mutex mutex;
  std::optional<int> fd;  // the open file, written with write(2), never buffered
};

// Trivially destructible on purpose: a line written by a late thread at
// process exit never meets a destroyed log.
extern DebugLog DEBUG_LOG;

// Opens (or switches to) the debug log at the given path. A leading "~/" is
// the home directory (HOME, or "." when unset); missing parent directories are
// created 0700; the file is opened for appending and created 0600 (before the
// umask): it records what the user traded. An existing file that other users
// may read is tightened to 0600 and the user told so (error_line). When the
// file cannot be opened, the log in use stays in use, and nothing is
// reported.
void init_debug_log(const std::string& path);

// Writes the text and a line feed to the debug log, when one is open.
// Write errors are ignored.
void debug_log_line(std::string_view text);

}  // namespace vornix::tui
