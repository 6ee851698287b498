#include <term/terminal.hpp>
#include <term/unicode.hpp>

#include "signal_restore.hpp"
#include "terminal_impl.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

namespace term {

namespace {

// ncurses keeps one set of globals per process; so does this backend.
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

// A terminfo string capability, or empty when the terminal lacks it.
std::string capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

std::string capability_or(const char* name, const char* fallback) {
  std::string value = capability(name);
  return value.empty() ? fallback : value;
}

constexpr const char* kEnterAlternateScreen = "\x1b[?1049h";
constexpr const char* kLeaveAlternateScreen = "\x1b[?1049l";

}  // namespace

Terminal::Impl::~Impl() {
  (void)teardown();  // nobody is left to tell
  if (screen != nullptr) delscreen(screen);
  if (out != nullptr) std::fclose(out);
  if (in != nullptr) std::fclose(in);
  for (int fd : winch_pipe) {
    if (fd >= 0) ::close(fd);
  }
  for (int fd : {frame_fd, terminal_fd, wait_set}) {
    if (fd >= 0) ::close(fd);
  }
}

Result<void> Terminal::Impl::setup() {
  ensure_utf8_locale();
  if (!::isatty(options.input_fd) || !::isatty(options.output_fd)) {
    return fail("not a terminal: the screen needs standard input and output on a terminal");
  }
  if (::tcgetattr(options.input_fd, &saved) != 0) return fail(system_error("reading the terminal modes"));

  const int out_fd = ::fcntl(options.output_fd, F_DUPFD_CLOEXEC, 3);
  const int in_fd = ::fcntl(options.input_fd, F_DUPFD_CLOEXEC, 3);
  if (out_fd >= 0) out = ::fdopen(out_fd, "w");
  if (in_fd >= 0) in = ::fdopen(in_fd, "r");
  if (out == nullptr || in == nullptr) {
    if (out == nullptr && out_fd >= 0) ::close(out_fd);
    if (in == nullptr && in_fd >= 0) ::close(in_fd);
    return fail(system_error("opening the terminal"));
  }
  if (::pipe2(winch_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return fail(system_error("creating the resize pipe"));
  if (auto made = make_wait_set(); !made) return made;
  frame_fd = ::memfd_create("term-frame", MFD_CLOEXEC);
  if (frame_fd >= 0) terminal_fd = ::fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
  if (terminal_fd < 0 && frame_fd >= 0) {
    ::close(frame_fd);
    frame_fd = -1;
  }

  // newterm enters the alternate screen (the terminal's smcup) and the
  // program mode; everything after it must be undone by teardown(). With
  // TERM unset or unknown the screen speaks xterm's sequences, which
  // practically every terminal emulator understands.
  const char* term_name = std::getenv("TERM");
  detail::install_stop_handler();
  screen = newterm(nullptr, out, in);
  for (const char* fallback : {"xterm-256color", "xterm"}) {
    if (screen == nullptr) screen = newterm(fallback, out, in);
  }
  if (screen == nullptr) {
    return fail(std::string("unknown terminal type \"") + (term_name != nullptr ? term_name : "") + "\"");
  }
  set_term(screen);
  active = true;
  ncurses_buffer = static_cast<std::size_t>(std::max(LINES, 0) + 2) * static_cast<std::size_t>(std::max(COLS, 0) + 6);
  // Without cursor addressing (TERM=dumb, a printing terminal) nothing of
  // the screen would show, while keys would still act: refuse to start.
  // teardown() gives back the modes newterm has changed.
  if (capability("cup").empty()) {
    return fail(std::string("terminal type \"") + (term_name != nullptr ? term_name : "") +
                "\" cannot address the cursor; set TERM to e.g. xterm-256color");
  }
  // A description without smcup (vt100, the Linux console) would leave the
  // screen in the shell's scrollback: enter the alternate screen directly.
  own_alternate_screen = capability("smcup").empty();
  if (own_alternate_screen) {
    std::fputs(kEnterAlternateScreen, out);
    std::fflush(out);
  }

  if (raw() == ERR || noecho() == ERR) return fail("cannot switch the terminal to raw mode");
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // keys are decoded from the raw bytes, see read_event
  leaveok(stdscr, TRUE);
  // ncurses would cut a frame short when a key is waiting and finish it on
  // the next update: every frame is drawn whole instead (keys are read
  // between frames anyway).
  typeahead(-1);
  // ncurses reads no keys here (read_event does, with the same short
  // delay); set anyway so that no ncurses input path waits a second after ESC.
  set_escdelay(options.escape_delay_ms);
  curs_set(0);
  if (has_colors()) {
    colors = start_color() == OK;
    bright_colors = colors && COLORS >= 16;
    default_colors = colors && use_default_colors() == OK;
  }
  // Until the screen has been left and taken back once, ncurses writes its
  // output at every cursor movement (a mode meant for programs that mix
  // terminfo calls with curses); afterwards it collects a whole update and
  // writes it at the end. Leaving and taking it back here, before the first
  // frame, puts it in that mode, so that a small update (a quote's cells)
  // goes out in one write without the frame file (see update_screen).
  endwin();
  doupdate();

  const std::string leave = (own_alternate_screen ? std::string(kLeaveAlternateScreen) : capability("rmcup")) +
                            capability_or("sgr0", "\x1b[0m") + capability_or("cnorm", "\x1b[?25h");
  const std::string enter =
      (own_alternate_screen ? std::string(kEnterAlternateScreen) : capability("smcup")) + capability("civis");
  termios program{};
  if (::tcgetattr(options.input_fd, &program) != 0) return fail(system_error("reading the terminal modes"));
  // Before arm_signal_restore: a stop handler that finds the terminal armed
  // finds the modes and sequences it writes back in place too.
  detail::arm_stop(program, enter.c_str(), winch_pipe[1]);
  detail::arm_signal_restore(options.input_fd, options.output_fd, saved, leave.c_str());
  if (options.restore_on_signals) detail::install_termination_handlers();

  // Resizes come through the pipe so that a wait on it wakes whichever
  // thread the signal lands on. This replaces ncurses' own handler: the
  // first draw after the signal reads the size from the terminal instead.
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
  const auto failed = [&](std::string what) {
    if (result) result = fail(std::move(what));
  };
  curs_set(1);
  if (endwin() == ERR) failed("leaving the terminal's program mode");  // also leaves the alternate screen
  if (own_alternate_screen) std::fputs(kLeaveAlternateScreen, out);
  if (std::fflush(out) != 0) failed(system_error("writing to the terminal"));
  if (::tcsetattr(options.input_fd, TCSADRAIN, &saved) != 0) failed(system_error("restoring the terminal modes"));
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
  return {COLS, LINES};
}

void Terminal::Impl::apply_size(int w, int h) {
  if (w != COLS || h != LINES) resize_term(h, w);
  if (w != width || h != height || !previous_valid) {
    width = w;
    height = h;
    current.resize(w, h);
    previous.resize(w, h);
    previous_valid = false;
    clearok(curscr, TRUE);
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
