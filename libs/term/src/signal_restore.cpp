#include "signal_restore.hpp"

#include <term/terminal.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace term::detail {

namespace {

std::atomic<int> g_armed{0};
int g_input_fd = -1;
int g_output_fd = -1;
termios g_saved{};
char g_leave[256];
std::size_t g_leave_length = 0;
// The end of a synchronized update, written first: a frame cut short by the
// signal must not leave the terminal holding back what it shows.
char g_sync_end[32];
std::atomic<std::size_t> g_sync_end_length{0};

constexpr std::array<int, 4> kTerminationSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
std::array<struct sigaction, kTerminationSignals.size()> g_previous{};
bool g_installed = false;

termios g_program{};
char g_enter[256];
std::size_t g_enter_length = 0;
int g_repaint_fd = -1;
std::atomic<bool> g_repaint{false};
struct sigaction g_previous_stop{};
bool g_stop_installed = false;

// write and tcsetattr are async-signal-safe; errors cannot be reported from
// a handler and are ignored.
void write_from_signal(int fd, const char* bytes, std::size_t length) {
  std::size_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(fd, bytes + written, length - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

// The terminal as it was before the screen took it.
void give_back_from_signal() {
  write_from_signal(g_output_fd, g_sync_end, g_sync_end_length.load());
  write_from_signal(g_output_fd, g_leave, g_leave_length);
  ::tcsetattr(g_input_fd, TCSANOW, &g_saved);
}

extern "C" void on_stop_signal(int) {
  const int saved_errno = errno;
  const bool armed = g_armed.load() != 0;
  if (armed) give_back_from_signal();
  // Stop the way the default action does: with the default back in place
  // and the signal, blocked while its handler runs, let through.
  struct sigaction stop{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine{};
  ::sigaction(SIGTSTP, &stop, &mine);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &tstp, &before);
  // The whole process group, as the terminal's suspend key would: a script
  // that started the program stops with it, so that the shell sees its job
  // stopped and can continue it. This process stops here until continued.
  ::kill(0, SIGTSTP);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);
  if (armed && g_armed.load() != 0) {
    ::tcsetattr(g_input_fd, TCSANOW, &g_program);
    write_from_signal(g_output_fd, g_enter, g_enter_length);
    g_repaint.store(true);
    if (g_repaint_fd >= 0) {
      const char byte = 1;
      // A full pipe already wakes the loop.
      [[maybe_unused]] const ssize_t n = ::write(g_repaint_fd, &byte, 1);
    }
  }
  errno = saved_errno;
}

extern "C" void on_termination_signal(int signal_number) {
  term::restore_terminal_from_signal();
  // The handler was installed with SA_RESETHAND, so the default action is
  // back in place: the re-raised signal, delivered when this handler returns,
  // ends the process as if no handler had been there.
  ::raise(signal_number);
}

}  // namespace

void arm_signal_restore(int input_fd, int output_fd, const termios& saved, const char* leave_sequence) {
  g_input_fd = input_fd;
  g_output_fd = output_fd;
  g_saved = saved;
  g_leave_length = std::min(std::strlen(leave_sequence), sizeof(g_leave));
  std::memcpy(g_leave, leave_sequence, g_leave_length);
  g_armed.store(1);
}

void disarm_signal_restore() {
  g_armed.store(0);
  g_sync_end_length.store(0);
}

void set_sync_end(const char* sequence) {
  // Not written while it changes.
  g_sync_end_length.store(0);
  const std::size_t length = std::min(std::strlen(sequence), sizeof(g_sync_end));
  std::memcpy(g_sync_end, sequence, length);
  g_sync_end_length.store(length);
}

void install_stop_handler() {
  if (g_stop_installed) return;
  struct sigaction current{};
  if (::sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action{};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTSTP, &action, &g_previous_stop) == 0) g_stop_installed = true;
}

void arm_stop(const termios& program, const char* enter_sequence, int repaint_fd) {
  g_program = program;
  g_enter_length = std::min(std::strlen(enter_sequence), sizeof(g_enter));
  std::memcpy(g_enter, enter_sequence, g_enter_length);
  g_repaint_fd = repaint_fd;
}

void remove_stop_handler() {
  if (!g_stop_installed) return;
  ::sigaction(SIGTSTP, &g_previous_stop, nullptr);
  g_stop_installed = false;
  g_repaint_fd = -1;
}

bool take_repaint() { return g_repaint.exchange(false); }
bool repaint_pending() { return g_repaint.load(); }

void install_termination_handlers() {
  if (g_installed) return;
  struct sigaction action{};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    sigaction(kTerminationSignals[i], &action, &g_previous[i]);
  }
  g_installed = true;
}

void remove_termination_handlers() {
  if (!g_installed) return;
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    sigaction(kTerminationSignals[i], &g_previous[i], nullptr);
  }
  g_installed = false;
}

}  // namespace term::detail

namespace term {

void restore_terminal_from_signal() {
  using namespace detail;
  if (g_armed.exchange(0) == 0) return;
  give_back_from_signal();
}

}  // namespace term
