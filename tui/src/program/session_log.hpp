#pragma once
// The session log: one file per run of the terminal, in
// ~/.local/state/vornix/ (HOME unset: relative to the working directory),
// that takes the diagnostic lines ("[order] ...", "[ibkr] ...", VORNIX_DEBUG
// output) while the screen is up, each after its UTC time. Named
// session-{yyyymmdd}T{hhmmss}Z-{pid}.log, so that the names sort by age; only
// the newest kSessionLogsKept are kept. The folder is 0700 and the file
// 0600 (private_files.hpp).
//
// The file is made at the first line: a quiet session leaves none. Not
// thread-safe: its owner serializes the calls.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vornix::tui {

inline constexpr std::size_t kSessionLogsKept = 5;

// $HOME/.local/state/vornix
std::filesystem::path session_log_folder();

class SessionLog {
 public:
  explicit SessionLog(std::filesystem::path folder,
                      std::chrono::system_clock::time_point started = std::chrono::system_clock::now());
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // Appends the line (one write) after its time; makes the file at the
  // first line, removing the oldest session logs beyond the kept number.
  // False when the file cannot be made or written: error() says why. A
  // folder or file tightened on the way is noted in `notices`.
  bool write(std::string_view line, std::vector<std::string>& notices);

  // The file, whether or not it has been made yet.
  const std::filesystem::path& path() const { return path_; }
  // Lines written to it.
  std::size_t lines() const { return lines_; }
  const std::string& error() const { return error_; }

 private:
  bool open(std::vector<std::string>& notices);

  std::filesystem::path folder_;
  std::filesystem::path path_;
  int fd_ = -1;
  bool tried_ = false;
  std::size_t lines_ = 0;
  std::string error_;
};

}  // namespace vornix::tui
