#pragma once
// Reading what vornix-tui's loop writes to a pseudo-terminal, for the
// benchmarks that time a path ending on the screen.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace bench {

// Reads the pty until `needle` has arrived (after what was read so far) or
// the time runs out.
inline bool read_until(int master, std::string& seen, const std::string& needle, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  const std::size_t start = seen.size();
  char chunk[8192];
  while (seen.find(needle, start) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::read(master, chunk, sizeof(chunk));
    if (n > 0) seen.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace bench
