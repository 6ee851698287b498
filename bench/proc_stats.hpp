#pragma once
// What the kernel counts for a process or one of its threads, read from
// /proc: write(2) calls, CPU time and resident memory. The benchmarks use
// them for figures a timer cannot give: writes per frame, the CPU share of
// an idle program, its memory.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace bench {

// The write-like system calls (write, writev, pwrite, sendto, ...) thread
// `tid` of process `pid` has made so far: the "syscw" line of its io file.
inline std::optional<std::uint64_t> write_calls(pid_t pid, pid_t tid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return std::nullopt;
}

// User plus system CPU time of the whole process `pid` (all its threads,
// not its children), in seconds: fields 14 and 15 of its stat file.
inline std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name (field 2) is in parentheses and may hold spaces.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // Fields 3 to 13, then utime and stime.
  for (int i = 3; i <= 13; ++i) fields >> field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  if (!(fields >> utime >> stime)) return std::nullopt;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A "Vm..." line of /proc/<pid>/status (VmRSS: resident now, VmHWM: the
// most ever resident), in bytes.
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

}  // namespace bench
