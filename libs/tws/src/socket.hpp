#pragma once
// The TCP socket under the client: connect with a time limit, bounded reads
// during the handshake, whole writes with a send time-out.

#include <tws/error.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tws::detail {

struct HostPort {
  std::string host;
  std::string port;
};

// "host:port", "[v6]:port".
Result<HostPort> parse_address(std::string_view address);

// A connected TCP socket (blocking, TCP_NODELAY, SO_SNDTIMEO = send_timeout),
// or a Connect error whose text holds the system's words ("Connection
// refused") or "No connection ... within" for a time-out.
Result<int> tcp_connect(const HostPort& where, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds send_timeout);

// Reads what is available, waiting until `deadline`. Returns the byte count
// (0 at end of stream), or -1 on time-out with errno = ETIMEDOUT, or -1 with
// the system's errno.
long read_until(int fd, char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline);

// Writes everything; false with errno set when the socket fails or the send
// time-out passes.
bool write_all(int fd, std::string_view bytes);

// The system's text for an errno value.
std::string system_text(int error_number);

}  // namespace tws::detail
