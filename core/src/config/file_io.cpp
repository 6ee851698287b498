#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "vornix/core/config_check.hpp"

namespace vornix::core {

namespace {
std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

// Closes the descriptor on every path out of a read or write.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close (a late write error) can be reported.
  int close_now() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};
}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(system_error_text(errno));
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return content;
}

namespace {

std::expected<void, std::string> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t count = ::write(fd, content.data(), content.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

// The file a path names in the end: a symbolic link is followed so that the
// file it points to is replaced and the link stays.
std::filesystem::path final_target(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved;
}

// "0644": permission bits as chmod takes them.
std::string mode_text(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// A name beside the target that no other writer uses.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return std::filesystem::path(target.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter.fetch_add(1)));
}

}  // namespace

std::expected<std::optional<std::string>, std::string> write_whole_file(const std::filesystem::path& path,
                                                                        std::string_view content) {
  const std::filesystem::path target = final_target(path);
  const std::filesystem::path temporary = temporary_beside(target);
  Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.get() < 0) return std::unexpected(system_error_text(errno));

  // Only the owner's bits of the old file are kept (a read-only file stays
  // read-only); fchmod, unlike the creation mode, does not depend on the umask.
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replacing ? (old.st_mode & S_IRWXU) : (S_IRUSR | S_IWUSR);
  auto written = [&]() -> std::expected<void, std::string> {
    if (::fchmod(file.get(), mode) != 0) return std::unexpected(system_error_text(errno));
    if (auto all = write_all(file.get(), content); !all) return all;
    if (::fsync(file.get()) != 0) return std::unexpected(system_error_text(errno));
    if (file.close_now() != 0) return std::unexpected(system_error_text(errno));
    if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(system_error_text(errno));
    return {};
  }();
  if (!written) {
    ::unlink(temporary.c_str());
    return std::unexpected(written.error());
  }

  // The new name is durable once the directory is; a failure here no longer
  // loses anything, so it is not reported.
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  Descriptor parent(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() >= 0) ::fsync(parent.get());

  if (!replacing || (old.st_mode & (S_IRWXG | S_IRWXO)) == 0) return std::nullopt;
  return printable(path.string()) + " is now private (mode " + mode_text(mode) + "; it was " +
         mode_text(old.st_mode & 07777) + ")";
}

}  // namespace vornix::core
