#include <term/terminal.hpp>

#include "signal_restore.hpp"
#include "terminal_impl.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace term {

namespace {

// The backend keeps one set of globals per process.
std::atomic<bool> g_terminal_open{false};
int g_winch_write_fd = -1;
// Set by every SIGWINCH: the next draw asks the terminal for its size again.
std::atomic<bool> g_size_changed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_window_change(int) {
  g_size_changed.store(true);
  if (g_winch_write_fd >= 0) {
    const char byte = 1;
    // A full pipe already says "resized"; nothing else to do.
    [[maybe_unused]] const ssize_t n = ::write(g_winch_write_fd, &byte, 1);
  }
}

std::string or_else(const std::string& value, const char* fallback) { return value.empty() ? fallback : value; }

constexpr const char* kEnterAlternateScreen = "\x1b[?1049h";
constexpr const char* kLeaveAlternateScreen = "\x1b[?1049l";

// The program's modes: no line editing, no echo, no signal keys (Ctrl+C
// arrives as a key), no flow control, Enter as CR, and output as written
// (a line feed only moves down).
termios program_modes(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL);
  modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO | ECHONL);
  modes.c_lflag |= NOFLSH;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

Terminal::Impl::~Impl() {
  (void)teardown();  // nobody is left to tell
  for (int fd : winch_pipe) {
    if (fd >= 0) ::close(fd);
  }
  if (wait_set >= 0) ::close(wait_set);
}

Result<void> Terminal::Impl::setup() {
  ensure_utf8_locale();
  if (!::isatty(options.input_fd) || !::isatty(options.output_fd)) {
    return fail("not a terminal: the screen needs standard input and output on a terminal");
  }
  if (::tcgetattr(options.input_fd, &saved) != 0) return fail(system_error("reading the terminal modes"));
  if (::pipe2(winch_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return fail(system_error("creating the resize pipe"));
  if (auto made = make_wait_set(); !made) return made;

  // With TERM unset or unknown the screen speaks xterm's sequences, which
  // practically every terminal emulator understands.
  const char* term_name = std::getenv("TERM");
  auto strings = TerminalStrings::load(nullptr);
  for (const char* fallback : {"xterm-256color", "xterm"}) {
    if (!strings) strings = TerminalStrings::load(fallback);
  }
  if (!strings) {
    return fail(std::string("unknown terminal type \"") + (term_name != nullptr ? term_name : "") + "\"");
  }
  // Without cursor addressing (TERM=dumb, a printing terminal) nothing of
  // the screen would show, while keys would still act: refuse to start,
  // before anything of the terminal has changed.
  if (strings->cursor_address.empty()) {
    return fail(std::string("terminal type \"") + (term_name != nullptr ? term_name : "") +
                "\" cannot address the cursor; set TERM to e.g. xterm-256color");
  }
  if (auto taken = take_screen(*strings); !taken) return taken;
  writer.emplace(std::move(*strings));
  if (writer->strings().sync_begin.empty()) {
    ask_for_sync();
  } else {
    use_sync(writer->strings().sync_begin, writer->strings().sync_end);
  }

  // Resizes come through the pipe so that a wait on it wakes whichever
  // thread the signal lands on; the first draw after the signal reads the
  // size from the terminal.
  g_winch_write_fd = winch_pipe[1];
  struct sigaction action{};
  action.sa_handler = on_window_change;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &previous_winch);

  const auto [w, h] = query_size();
  apply_size(w, h);
  return {};
}

// Raw mode, the alternate screen, a hidden cursor, and the signal handlers
// that give all of it back; everything after this must be undone by
// teardown().
Result<void> Terminal::Impl::take_screen(const TerminalStrings& strings) {
  const termios program = program_modes(saved);
  if (::tcsetattr(options.input_fd, TCSADRAIN, &program) != 0) {
    return fail(system_error("switching the terminal to raw mode"));
  }
  active = true;
  // A description without smcup (vt100, the Linux console) would leave the
  // screen in the shell's scrollback: enter the alternate screen directly.
  const bool own_alternate_screen = strings.enter_screen.empty();
  const std::string enter =
      (own_alternate_screen ? std::string(kEnterAlternateScreen) : strings.enter_screen) + strings.hide_cursor;
  leave = (own_alternate_screen ? std::string(kLeaveAlternateScreen) : strings.leave_screen) +
          or_else(strings.exit_attributes, "\x1b[0m") + or_else(strings.show_cursor, "\x1b[?25h");
  // A stop that comes before the handler is armed stops the process as
  // usual, with the terminal as it is; the stop handler, armed first, finds
  // the modes and sequences it writes back in place too.
  detail::install_stop_handler();
  detail::arm_stop(program, enter.c_str(), winch_pipe[1]);
  detail::arm_signal_restore(options.input_fd, options.output_fd, saved, leave.c_str());
  if (options.restore_on_signals) detail::install_termination_handlers();
  if (!write_all(options.output_fd, enter)) return fail(system_error("writing to the terminal"));
  return {};
}

Result<void> Terminal::Impl::teardown() {
  // Also when the set-up failed after installing it.
  detail::remove_stop_handler();
  if (!active) return {};
  active = false;
  detail::disarm_signal_restore();
  if (options.restore_on_signals) detail::remove_termination_handlers();
  sigaction(SIGWINCH, &previous_winch, nullptr);
  g_winch_write_fd = -1;
  // Every step runs even after one has failed; the first failure is reported.
  Result<void> result;
  if (!write_all(options.output_fd, sync_end + leave)) result = fail(system_error("writing to the terminal"));
  if (::tcsetattr(options.input_fd, TCSADRAIN, &saved) != 0 && result) {
    result = fail(system_error("restoring the terminal modes"));
  }
  return result;
}

std::pair<int, int> Terminal::Impl::current_size() {
  // The size only changes with a SIGWINCH; asking the terminal at every
  // frame would cost a system call each time.
  if (g_size_changed.exchange(false) || width == 0 || height == 0) return query_size();
  return {width, height};
}

bool Terminal::Impl::size_may_have_changed() const { return g_size_changed.load(); }

std::pair<int, int> Terminal::Impl::query_size() const {
  winsize ws{};
  if (::ioctl(options.output_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    return {ws.ws_col, ws.ws_row};
  }
  // A terminal that does not say: the size it had, or the classic one.
  if (width > 0 && height > 0) return {width, height};
  return {80, 24};
}

void Terminal::Impl::apply_size(int w, int h) {
  if (w != width || h != height || !previous_valid) {
    width = w;
    height = h;
    current.resize(w, h);
    previous.resize(w, h);
    previous_valid = false;
  }
}

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Terminal::~Terminal() {
  impl_.reset();
  g_terminal_open.store(false);
}

Result<std::unique_ptr<Terminal>> Terminal::open(const TerminalOptions& options) {
  if (g_terminal_open.exchange(true)) return fail("a terminal is already open in this process");
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  if (auto ok = impl->setup(); !ok) {
    impl.reset();  // restores whatever setup had already changed
    g_terminal_open.store(false);
    return std::unexpected(ok.error());
  }
  return std::unique_ptr<Terminal>(new Terminal(std::move(impl)));
}

int Terminal::width() const { return impl_->width; }
int Terminal::height() const { return impl_->height; }
int Terminal::input_fd() const { return impl_->options.input_fd; }
bool Terminal::keys_waiting() const { return !impl_->pending.empty(); }
Result<void> Terminal::restore() { return impl_->teardown(); }

}  // namespace term
