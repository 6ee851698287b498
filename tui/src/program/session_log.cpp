/*
 * Appends timestamped lines to a private file that comes into being at the first write. The
 * constructor only works out the path; write() calls open() once, which prepares the folder,
 * prunes old logs and creates the file, and the descriptor then stays open until the destructor.
 * tried_ and fd_ hold the outcome of that single attempt, so after a failed open later writes
 * return false at once and error_ keeps the reason.
 */
#include "session_log.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "home_dir.hpp"
#include "private_files.hpp"

namespace vornix::tui {

namespace {

bool is_session_log(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.starts_with("session-") && name.ends_with(".log");
}

// The oldest session logs in the folder, beyond the newest `keep`.
void remove_old_logs(const std::filesystem::path& folder, std::size_t keep) {
  std::vector<std::filesystem::path> logs;
  // A folder that cannot be opened gives an empty list instead of an exception, so nothing is
  // removed.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (is_session_log(entry.path())) logs.push_back(entry.path());
  }
  if (logs.size() <= keep) return;
  // The names carry the UTC time first, so name order is age order: with 7 logs and a `keep` of 4,
  // the first 3 go.
  std::ranges::sort(logs);
  // A link of that name goes, never what it points to.
  for (std::size_t i = 0; i + keep < logs.size(); ++i) std::filesystem::remove(logs[i], error);
}

// A write may take only part of the text or be interrupted by a signal, so this goes on with the
// rest. On false, errno still holds the cause for the caller's message.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The instant in UTC, e.g. "%Y%m%dT%H%M%SZ" → "20260105T022051Z".
std::string utc_text(std::chrono::system_clock::time_point at, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

}  // namespace

std::filesystem::path session_log_folder() {
  return std::filesystem::path(home_or_working_dir()) / ".local" / "state" / "vornix";
}

SessionLog::SessionLog(std::filesystem::path folder, std::chrono::system_clock::time_point started)
    : folder_(std::move(folder)) {
  path_ = folder_ / fmt::format("session-{}-{}.log", utc_text(started, "%Y%m%dT%H%M%SZ"), ::getpid());
}

SessionLog::~SessionLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool SessionLog::open(std::vector<std::string>& notices) {
  tried_ = true;
  if (auto made = create_private_folders(folder_); !made) {
    error_ = "cannot create " + folder_.string() + ": " + made.error();
    return false;
  }
  if (auto checked = tighten_private_folder(folder_, notices); !checked) {
    error_ = checked.error();
    return false;
  }
  // One fewer than the limit, since the file made below fills the last place.
  remove_old_logs(folder_, kSessionLogsKept - 1);
  // A name of its own, also for a second session of this process within
  // the same second.
  const std::filesystem::path first = path_;
  for (int again = 2; again < 100; ++again) {
    // O_EXCL refuses a name that already exists, a symbolic link included, so this session never
    // appends to another's file. Only EEXIST leads to another name, the first ending in "-2.log";
    // other errors end the loop.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0 || errno != EEXIST) break;
    path_ = first.parent_path() / (first.stem().string() + "-" + std::to_string(again) + ".log");
  }
  if (fd_ < 0) {
    error_ = "cannot create " + path_.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool SessionLog::write(std::string_view line, std::vector<std::string>& notices) {
  if (fd_ < 0 && (tried_ || !open(notices))) return false;
  const auto now = std::chrono::system_clock::now();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::string text = fmt::format("{}.{:03}Z ", utc_text(now, "%Y-%m-%dT%H:%M:%S"), millis);
  text.append(line);
  text.push_back('\n');
  // fd_ stays open after a failure, so the next line tries again.
  if (!write_all(fd_, text)) {
    error_ = "cannot write " + path_.string() + ": " + std::strerror(errno);
    return false;
  }
  ++lines_;
  return true;
}

}  // namespace vornix::tui
