#include "signal_restore.hpp"

#include <term/terminal.hpp>

#include <algorithm>
#include <array>
#include <atomic>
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

constexpr std::array<int, 4> kTerminationSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
std::array<struct sigaction, kTerminationSignals.size()> g_previous{};
bool g_installed = false;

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

void disarm_signal_restore() { g_armed.store(0); }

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
  // write and tcsetattr are async-signal-safe; errors cannot be reported
  // from here and are ignored.
  std::size_t written = 0;
  while (written < g_leave_length) {
    const ssize_t n = ::write(g_output_fd, g_leave + written, g_leave_length - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::tcsetattr(g_input_fd, TCSANOW, &g_saved);
}

}  // namespace term
