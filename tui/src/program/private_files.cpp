/*
 * Creates private folders and takes away other users' access to existing folders and files.
 * Existing items are changed through an open descriptor, so the item whose owner and mode were
 * checked is the one whose mode changes. Each successful change adds a notice to the caller's
 * list, while refusals come back as error text.
 */
#include "private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vornix::tui {

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;
// Group and others: none of their bits may stay.
constexpr mode_t kOthers = 077;

std::string reason(int error) { return std::strerror(error); }

// Others may read or write it, and it is ours to change.
bool too_open(const struct stat& info) { return (info.st_mode & kOthers) != 0 && info.st_uid == ::geteuid(); }

void note_tightened(const std::filesystem::path& path, mode_t was, mode_t now, std::vector<std::string>& notices) {
  // The mask drops the file type bits: a regular file's 0100644 is shown as 0644.
  notices.push_back(fmt::format("{} was open to other users (mode {:04o}); it is now {:04o}", path.string(),
                                static_cast<unsigned>(was & 07777), static_cast<unsigned>(now)));
}

}  // namespace

std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path made;
  // For /a/b this tries /, /a and /a/b in turn; EEXIST just moves on to the next part.
  for (const auto& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), kPrivateFolder) != 0 && errno != EEXIST) return std::unexpected(reason(errno));
  }
  // mkdir also gives EEXIST when a plain file has the name, so the end result is checked. stat
  // follows links, so a link to a folder passes here.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::unexpected(reason(errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(reason(ENOTDIR));
  return {};
}

std::expected<void, std::string> tighten_private_folder(const std::filesystem::path& folder,
                                                        std::vector<std::string>& notices) {
  // Opened without following a link, so that what is checked is what is changed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved because the lstat below can overwrite errno.
    const int error = errno;
    struct stat info {};
    // Asked before ENOTDIR is looked at, since opening a link with these flags can fail with that
    // same error and would be reported as not a folder.
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return std::unexpected(folder.string() + " is a symbolic link");
    }
    if (error == ENOTDIR) return std::unexpected(folder.string() + " is not a folder");
    return std::unexpected(folder.string() + ": " + reason(error));
  }
  struct stat info {};
  // A shared folder (sticky, as /tmp is) is never anyone's own.
  if (::fstat(fd, &info) == 0 && (info.st_mode & S_ISVTX) == 0 && too_open(info) &&
      ::fchmod(fd, kPrivateFolder) == 0) {
    note_tightened(folder, info.st_mode, kPrivateFolder, notices);
  }
  ::close(fd);
  return {};
}

std::expected<void, std::string> check_private_file(const std::filesystem::path& path,
                                                    std::vector<std::string>& notices) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // A missing file is accepted, so this can be called before the file is first created.
    if (errno == ENOENT) return {};
    return std::unexpected(path.string() + ": " + reason(errno));
  }
  if (S_ISLNK(info.st_mode)) return std::unexpected(path.string() + " is a symbolic link");
  if (!S_ISREG(info.st_mode)) return std::unexpected(path.string() + " is not a regular file");
  if (!too_open(info)) return {};
  // The path may name something else since the lstat: O_NOFOLLOW refuses a link, and O_NONBLOCK
  // keeps a pipe without a writer from blocking the open. tighten_open_file then checks type and
  // owner again on the descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    tighten_open_file(fd, path, notices);
    ::close(fd);
  }
  return {};
}

void tighten_open_file(int fd, const std::filesystem::path& path, std::vector<std::string>& notices) {
  struct stat info {};
  // Mode 0640 leaves 040 under the mask and goes on to fchmod; 0600 leaves 0 and returns without a
  // notice.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !too_open(info)) return;
  if (::fchmod(fd, kPrivateFile) == 0) note_tightened(path, info.st_mode, kPrivateFile, notices);
}

}  // namespace vornix::tui
