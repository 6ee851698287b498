#pragma once
// A program run by a test as a child process of its own, and waits on a child
// that always end.
//
// The child is started directly (posix_spawn, no shell and no `timeout` in
// between), so that a signal reaches exactly that process: a signal to a
// process group would also reach helpers of the child's own, such as the
// leak checker's tracer of a sanitizer build, which then never lets the
// child finish. Every wait has a bound; past it the child is killed outright.
//
// Header-only, with nothing of the project: the tests of every library use it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vornix::testing {

// Generous: the tests run with sanitizers on a shared, slow machine.
inline constexpr std::chrono::seconds kChildExitPatience{30};

// Waits up to `limit` for the child `pid` to end and reaps it; its wait
// status, or nullopt while it still runs (or is no child of this process).
inline std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return std::nullopt;  // waitpid would take any child
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Sends `signal` to the child `pid` alone (none for 0) and waits up to
// `limit` for it to end; past that it is killed with SIGKILL and reaped.
// The wait status of its end, or nullopt when even SIGKILL did not end it
// within kChildExitPatience.
inline std::optional<int> end_child(pid_t pid, int signal, std::chrono::milliseconds limit) {
  if (pid <= 0) return std::nullopt;
  if (signal != 0) ::kill(pid, signal);
  if (auto status = wait_for_exit(pid, limit)) return status;
  ::kill(pid, SIGKILL);
  return wait_for_exit(pid, kChildExitPatience);
}

// One program started with posix_spawn: standard input /dev/null, standard
// output and error appended to `output`. Killed and reaped, bounded, when it
// is still running at the end of the test.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, const std::filesystem::path& output) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      error_ = "posix_spawn " + argv[0] + ": " + std::strerror(spawned);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) (void)end_child(pid_, SIGKILL, kChildExitPatience);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Empty when the program was started.
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  // Waits up to `limit` for the program to end by itself; its wait status,
  // or nullopt while it still runs.
  std::optional<int> wait(std::chrono::milliseconds limit) { return reaped(wait_for_exit(pid_, limit)); }

  // `signal` to this process alone, then as end_child().
  std::optional<int> end(int signal, std::chrono::milliseconds limit = kChildExitPatience) {
    return reaped(end_child(pid_, signal, limit));
  }

 private:
  std::optional<int> reaped(std::optional<int> status) {
    if (status) pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace vornix::testing
