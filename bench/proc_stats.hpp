#pragma once
// What the kernel counts for a process, read from /proc: CPU time and
// resident memory. The benchmarks use them for figures a timer cannot give:
// the CPU share of an idle program, its memory.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace bench {

// CPU time of the live threads of process `pid`, in seconds: the scheduler's
// own count of each thread's running time (the first field of its
// schedstat, in nanoseconds), summed. The stat file's utime and stime are
// sampled at the clock tick (10 ms), too coarse for a process that runs a
// fraction of a millisecond ten times a second. A thread that ends between
// two readings takes its time along; the threads measured here live as long
// as the connection.
inline std::optional<double> cpu_seconds(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  double seconds = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long running_ns = 0;
    if (!(schedstat >> running_ns)) continue;  // the thread has just ended
    seconds += static_cast<double>(running_ns) / 1e9;
    any = true;
  }
  if (error || !any) return std::nullopt;
  return seconds;
}

// CPU time of one thread `tid` of process `pid` (the main thread's id is
// the process's), in seconds, from its schedstat as above.
inline std::optional<double> thread_cpu_seconds(pid_t pid, pid_t tid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  unsigned long long running_ns = 0;
  if (!(schedstat >> running_ns)) return std::nullopt;
  return static_cast<double>(running_ns) / 1e9;
}

// A memory line of /proc/<pid>/status (VmRSS: resident now, VmHWM: the
// most ever resident, RssAnon and RssFile: VmRSS's parts), in bytes.
inline std::optional<std::uint64_t> memory_bytes(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = name + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::istringstream value(line.substr(key.size()));
    std::uint64_t kib = 0;
    if (value >> kib) return kib * 1024;
  }
  return std::nullopt;
}

// How often the main thread of process `pid` has gone to sleep and been
// woken (its voluntary context switches): a loop that wakes once per event
// counts one per event; timers that fire between events add to it.
inline std::optional<std::uint64_t> main_thread_wakes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = "voluntary_ctxt_switches:";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::istringstream value(line.substr(key.size()));
    std::uint64_t count = 0;
    if (value >> count) return count;
  }
  return std::nullopt;
}

// How many write calls thread `tid` of process `pid` has made (syscw of its
// io file): the main loop writes each frame in one call, so its count is
// the frames drawn.
inline std::optional<std::uint64_t> thread_write_calls(pid_t pid, pid_t tid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/io");
  std::string line;
  const std::string key = "syscw:";
  while (std::getline(io, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::istringstream value(line.substr(key.size()));
    std::uint64_t count = 0;
    if (value >> count) return count;
  }
  return std::nullopt;
}

}  // namespace bench
