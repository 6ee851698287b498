#include "wakeup.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace vornix::tui {

std::shared_ptr<Wakeup> Wakeup::create(std::string& error) {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    error = std::string("creating the wake-up descriptor: ") + std::strerror(errno);
    return nullptr;
  }
  return std::shared_ptr<Wakeup>(new Wakeup(fd));
}

Wakeup::~Wakeup() { ::close(fd_); }

void Wakeup::signal() const {
  if (pending_.exchange(true)) return;
  const std::uint64_t one = 1;
  // Only fails when the counter is about to overflow, which still leaves the
  // descriptor readable: the loop wakes either way.
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof(one));
}

void Wakeup::consume() const {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof(count));
  // Cleared after the read, not before: a signal() between the two writes
  // nothing, but its value was sent before it and is taken after this; one
  // that comes later writes again. Cleared before the read, a signal()
  // between the two would leave pending_ set with nothing to read, and no
  // later signal would write.
  pending_.store(false);
}

}  // namespace vornix::tui
