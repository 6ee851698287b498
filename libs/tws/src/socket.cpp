// POSIX TCP plumbing for the client.

#include "socket.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace tws::detail {

std::string system_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the text (possibly not in buffer).
  return std::string(strerror_r(error_number, buffer, sizeof buffer));
}

// Only splits the text; nothing is resolved here. For "[v6]:80" the closing bracket is at index 3,
// so the host is characters 1 and 2, "v6", and the port starts at index 5, "80".
Result<HostPort> parse_address(std::string_view address) {
  const auto invalid = [&] {
    return fail(Error::make(Error::Kind::Connect,
                            "invalid TWS address \"" + std::string(address) + "\": expected host:port"));
  };
  HostPort out;
  if (!address.empty() && address.front() == '[') {
    const auto close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':') return invalid();
    out.host = std::string(address.substr(1, close - 1));
    out.port = std::string(address.substr(close + 2));
  } else {
    // The last colon separates the port, so "a:b:80" gives host "a:b" and port "80".
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return invalid();
    out.host = std::string(address.substr(0, colon));
    out.port = std::string(address.substr(colon + 1));
  }
  if (out.host.empty() || out.port.empty()) return invalid();
  // Digits only, so a service name never reaches getaddrinfo as the port.
  for (char c : out.port)
    if (c < '0' || c > '9') return invalid();
  return out;
}

namespace {

// poll waits for ever on a negative time-out, so a deadline already passed must give 0. The upper
// limit keeps the cast to int in range.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000 ? 1'000'000 : static_cast<int>(left);
}

// One address: non-blocking connect, then poll until connected or the deadline.
// Returns the socket, or -1 with errno (ETIMEDOUT on time-out).
int connect_one(const addrinfo* ai, std::chrono::steady_clock::time_point deadline) {
  const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return -1;
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    // close may change errno, which the caller reads for the reason.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    // The time left is worked out anew on each pass, so a signal that interrupts poll does not
    // lengthen the wait.
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ::close(fd);
      errno = ready == 0 ? ETIMEDOUT : errno;
      return -1;
    }
    // Writable means only that the attempt is over; SO_ERROR tells whether it connected or why
    // not.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
}

}  // namespace

Result<int> tcp_connect(const HostPort& where, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds send_timeout) {
  const std::string name = where.host + ":" + where.port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found); rc != 0) {
    return fail(Error::make(Error::Kind::Connect,
                            "cannot connect to " + name + ": No connection (cannot resolve the host: " +
                                std::string(gai_strerror(rc)) + ")"));
  }
  // The deadline is set after the name lookup, which it therefore does not limit, and is shared by
  // all the addresses tried.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int fd = -1;
  int last_error = ECONNREFUSED;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    fd = connect_one(ai, deadline);
    if (fd >= 0) break;
    last_error = errno;
    // The addresses share one deadline, so a time-out ends the search instead of trying the next
    // one.
    if (last_error == ETIMEDOUT) break;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    if (last_error == ETIMEDOUT) {
      return fail(Error::make(Error::Kind::Connect, "cannot connect to " + name + ": No connection within " +
                                                        std::to_string(timeout.count()) + " ms"));
    }
    return fail(Error::make(Error::Kind::Connect, "cannot connect to " + name + ": " + system_text(last_error)));
  }
  // Back to blocking: the reader thread blocks in recv, writers in send
  // (bounded by SO_SNDTIMEO).
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // 2500 ms becomes 2 s and 500000 µs. A zero timeval would mean no time-out at all.
  timeval tv{};
  tv.tv_sec = static_cast<long>(send_timeout.count() / 1000);
  tv.tv_usec = static_cast<long>((send_timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

// Does a single recv, so it may return fewer bytes than `size`; a caller that needs more calls
// again with the same deadline.
long read_until(int fd, char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ready == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    const ssize_t n = ::recv(fd, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

void acknowledge_at_once(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// After false, part of the bytes may already be on the wire and the count is not returned, so the
// frame cannot be resumed.
bool write_all(int fd, std::string_view bytes, bool wait) {
  std::size_t sent = 0;
  // MSG_NOSIGNAL makes a closed peer show as EPIPE instead of a SIGPIPE that would end the
  // process.
  const int flags = MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT);
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, flags);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // send sets no errno when it returns 0, so the caller would otherwise read a stale one.
    if (n == 0) errno = EPIPE;
    return false;
  }
  return true;
}

}  // namespace tws::detail
