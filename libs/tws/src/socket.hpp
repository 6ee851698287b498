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

// Acknowledges what was just read at once instead of after the delayed-ACK
// timer. TWS writes its messages as they come, in small segments; a sender
// that holds a small segment until the last one is acknowledged (Nagle's
// rule, on unless the peer turned it off) would otherwise wait that timer
// (up to 40 ms) for every message that follows one still unacknowledged.
// Linux keeps the setting only for a while: called after each read.
void acknowledge_at_once(int fd);

// Writes everything; false with errno set when the socket fails or the send
// time-out passes. `wait` false: only what the socket takes at once.
bool write_all(int fd, std::string_view bytes, bool wait = true);

// The system's text for an errno value.
std::string system_text(int error_number);

}  // namespace tws::detail
