#include "quit_signals.hpp"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>

#include <term/terminal.hpp>

namespace vornix::tui {

namespace {

// The signals that ask to quit, and SIGQUIT, which always ends at once.
constexpr std::array<int, 4> kHandledSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Plain static storage: the handler only touches lock-free atomics, the
// descriptor, the semaphores and the terminal's own restore data.
std::atomic<bool> g_installed{false};
std::atomic<int> g_received{0};
int g_wake_fd = -1;
sem_t g_asked;     // posted by the first quit signal, or when the handlers go
sem_t g_finished;  // posted when the shutdown is over
std::array<struct sigaction, kHandledSignals.size()> g_previous{};

// Async-signal-safe: gives the terminal back and ends the process by the
// signal's default action.
[[noreturn]] void end_now(int signal_number) {
  term::restore_terminal_from_signal();
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);  // only when the signal's default does not end a process
}

extern "C" void on_quit_signal(int signal_number) {
  const int saved_errno = errno;
  int none = 0;
  if (signal_number != SIGQUIT && g_received.compare_exchange_strong(none, signal_number)) {
    const std::uint64_t one = 1;  // an eventfd takes eight bytes; a pipe takes them too
    [[maybe_unused]] const ssize_t written = ::write(g_wake_fd, &one, sizeof one);
    ::sem_post(&g_asked);
    errno = saved_errno;
    return;
  }
  end_now(signal_number);
}

void wait_ignoring_interrupts(sem_t& semaphore) {
  while (::sem_wait(&semaphore) != 0 && errno == EINTR) {
  }
}

// Waits for the first quit signal, then gives the shutdown kShutdownLimit.
void watch() {
  pthread_setname_np(pthread_self(), "quit-watchdog");
  wait_ignoring_interrupts(g_asked);
  const int signal_number = g_received.load();
  if (signal_number == 0) return;  // the handlers went without a signal

  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += QuitSignals::kShutdownLimit.count();
  for (;;) {
    if (::sem_clockwait(&g_finished, CLOCK_MONOTONIC, &deadline) == 0) return;
    if (errno != EINTR) break;
  }
  end_now(signal_number);
}

std::string system_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Undoes install() once its watchdog runs: puts back the first `installed`
// earlier handlers, ends the watchdog and releases the semaphores.
void uninstall(std::size_t installed, std::thread& watchdog) {
  for (std::size_t i = 0; i < installed; ++i) {
    ::sigaction(kHandledSignals[i], &g_previous[i], nullptr);
  }
  ::sem_post(&g_finished);
  ::sem_post(&g_asked);
  watchdog.join();
  ::sem_destroy(&g_asked);
  ::sem_destroy(&g_finished);
  g_wake_fd = -1;
  g_installed.store(false);
}

}  // namespace

std::expected<std::unique_ptr<QuitSignals>, std::string> QuitSignals::install(int wake_fd) {
  if (g_installed.exchange(true)) return std::unexpected(std::string("quit signals are already handled"));
  g_received.store(0);
  g_wake_fd = wake_fd;
  const bool asked_made = ::sem_init(&g_asked, 0, 0) == 0;
  if (!asked_made || ::sem_init(&g_finished, 0, 0) != 0) {
    const std::string why = system_text("cannot set up the quit signals: sem_init");
    if (asked_made) ::sem_destroy(&g_asked);
    g_installed.store(false);
    return std::unexpected(why);
  }

  std::thread watchdog;
  try {
    watchdog = std::thread(watch);
  } catch (const std::system_error& error) {
    ::sem_destroy(&g_asked);
    ::sem_destroy(&g_finished);
    g_installed.store(false);
    return std::unexpected(std::string("cannot start the quit watchdog: ") + error.what());
  }
  struct sigaction action{};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kHandledSignals) sigaddset(&action.sa_mask, signal_number);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kHandledSignals.size(); ++i) {
    if (::sigaction(kHandledSignals[i], &action, &g_previous[i]) != 0) {
      const std::string why =
          system_text(std::string("cannot handle SIG") + ::sigabbrev_np(kHandledSignals[i]));
      uninstall(i, watchdog);
      return std::unexpected(why);
    }
  }
  std::unique_ptr<QuitSignals> signals(new QuitSignals);
  signals->watchdog_ = std::move(watchdog);
  return signals;
}

QuitSignals::~QuitSignals() { uninstall(kHandledSignals.size(), watchdog_); }

int QuitSignals::received() const { return g_received.load(); }

void end_by_signal(int signal_number) { end_now(signal_number); }

}  // namespace vornix::tui
