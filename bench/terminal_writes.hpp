#pragma once
// Counting the write(2) calls that reach a terminal, whoever makes them
// (ncurses included): this program's own write() takes the place of the C
// library's for every caller in the process, counts a call on a terminal
// descriptor while counting is on, and passes it to the kernel. Include it
// in exactly one source file of a benchmark program.
//
// /proc's syscw counts every write-like call of a thread, including writes
// that never reach the terminal (to a memory file that collects a frame, for
// instance), so it cannot tell how many pieces a frame reached the terminal
// in; this can.

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace bench {

inline std::atomic<bool> g_count_terminal_writes{false};
inline std::atomic<std::uint64_t> g_terminal_writes{0};

// Counts the terminal writes made between start() and the value read.
class TerminalWriteCount {
 public:
  TerminalWriteCount() {
    g_terminal_writes = 0;
    g_count_terminal_writes = true;
  }
  ~TerminalWriteCount() { g_count_terminal_writes = false; }
  TerminalWriteCount(const TerminalWriteCount&) = delete;
  TerminalWriteCount& operator=(const TerminalWriteCount&) = delete;

  std::uint64_t so_far() const { return g_terminal_writes.load(); }
};

}  // namespace bench

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  if (bench::g_count_terminal_writes.load(std::memory_order_relaxed)) {
    const int saved_errno = errno;
    if (::isatty(fd) != 0) bench::g_terminal_writes.fetch_add(1);
    errno = saved_errno;
  }
  return ::syscall(SYS_write, fd, bytes, count);
}
