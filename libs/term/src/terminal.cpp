#include <term/terminal.hpp>
#include <term/unicode.hpp>

#include "signal_restore.hpp"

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

// curses' function-like macros (clear(), erase(), ...) would rewrite member
// calls of the same names; <term.h> is left out because its struct term
// clashes with this library's namespace (tigetstr comes from curses.h).
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace term {

namespace {

// ncurses keeps one set of globals per process; so does this backend.
std::atomic<bool> g_terminal_open{false};
int g_winch_write_fd = -1;

extern "C" void on_window_change(int) {
  if (g_winch_write_fd >= 0) {
    const char byte = 1;
    // A full pipe already says "resized"; nothing else to do.
    [[maybe_unused]] const ssize_t n = ::write(g_winch_write_fd, &byte, 1);
  }
}

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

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

// Writes all of `bytes` to `fd`: a write may take only part of them, be
// interrupted by a signal, or find a non-blocking descriptor full.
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

}  // namespace

struct Terminal::Impl {
  TerminalOptions options;
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  termios saved{};
  bool active = false;
  bool own_alternate_screen = false;  // entered by us: the description has no smcup
  // One frame, one write: ncurses writes a frame in many pieces (it flushes
  // at every cursor movement), and a terminal emulator may show the screen
  // between two of them. While doupdate runs, the descriptor ncurses writes
  // to (fileno(out), our own duplicate of the terminal) is pointed at this
  // memory file; afterwards it points at the terminal again (`terminal_fd`,
  // a second duplicate kept for that) and the collected bytes go out in one
  // write. -1 when no memory file could be made: frames go out as ncurses
  // writes them.
  int frame_fd = -1;
  int terminal_fd = -1;
  std::string frame_bytes;
  int width = 0;
  int height = 0;

  Buffer current;
  Buffer previous;
  bool previous_valid = false;

  std::string pending;  // input bytes read but not yet decoded
  int winch_pipe[2] = {-1, -1};
  struct sigaction previous_winch{};

  bool colors = false;
  bool bright_colors = false;   // 16 colours available
  bool default_colors = false;  // use_default_colors succeeded
  std::map<int, short> pairs;   // (fg, bg) key -> colour pair number
  short next_pair = 1;

  ~Impl();
  Result<void> setup();
  Result<void> teardown();
  std::pair<int, int> query_size() const;
  Result<std::size_t> read_input();
  bool input_arrives_within(int ms);
  void apply_size(int w, int h);
  void write_cell(int x, int y, const Cell& cell);
  bool update_screen();
  bool collect_frame();
  short pair_for(Color fg, Color bg, attr_t& attrs);
  int color_number(Color c, bool foreground, attr_t& attrs) const;
};

Terminal::Impl::~Impl() {
  (void)teardown();  // nobody is left to tell
  if (screen != nullptr) delscreen(screen);
  if (out != nullptr) std::fclose(out);
  if (in != nullptr) std::fclose(in);
  for (int fd : winch_pipe) {
    if (fd >= 0) ::close(fd);
  }
  for (int fd : {frame_fd, terminal_fd}) {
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
  screen = newterm(nullptr, out, in);
  for (const char* fallback : {"xterm-256color", "xterm"}) {
    if (screen == nullptr) screen = newterm(fallback, out, in);
  }
  if (screen == nullptr) {
    return fail(std::string("unknown terminal type \"") + (term_name != nullptr ? term_name : "") + "\"");
  }
  set_term(screen);
  active = true;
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

  const std::string leave = (own_alternate_screen ? std::string(kLeaveAlternateScreen) : capability("rmcup")) +
                            capability_or("sgr0", "\x1b[0m") + capability_or("cnorm", "\x1b[?25h");
  detail::arm_signal_restore(options.input_fd, options.output_fd, saved, leave.c_str());
  if (options.restore_on_signals) detail::install_termination_handlers();

  // Resizes come through the pipe so that a wait on it wakes whichever
  // thread the signal lands on. This replaces ncurses' own handler: the size
  // is read from the terminal at every draw instead.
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

int Terminal::Impl::color_number(Color c, bool foreground, attr_t& attrs) const {
  if (c == Color::Reset) return default_colors ? -1 : (foreground ? COLOR_WHITE : COLOR_BLACK);
  const int n = static_cast<int>(c) - static_cast<int>(Color::Black);  // 0..15
  if (n < 8 || bright_colors) return n;
  // Eight-colour terminals: the bright half shows as bold of the base colour.
  if (foreground) attrs |= A_BOLD;
  return n - 8;
}

short Terminal::Impl::pair_for(Color fg, Color bg, attr_t& attrs) {
  if (!colors) return 0;
  const int f = color_number(fg, true, attrs);
  const int b = color_number(bg, false, attrs);
  if (f == -1 && b == -1) return 0;
  const int key = (f + 1) * 32 + (b + 1);
  if (auto it = pairs.find(key); it != pairs.end()) return it->second;
  if (next_pair >= COLOR_PAIRS) return 0;  // out of pairs: default colours rather than garbage
  const short pair = next_pair++;
  init_pair(pair, static_cast<short>(f), static_cast<short>(b));
  pairs.emplace(key, pair);
  return pair;
}

void Terminal::Impl::write_cell(int x, int y, const Cell& cell) {
  wchar_t text[CCHARW_MAX + 1] = {};
  std::size_t count = 0;
  std::string_view rest = cell.symbol;
  while (!rest.empty() && count < CCHARW_MAX) {
    const auto step = decode_utf8(rest);
    text[count++] = static_cast<wchar_t>(step.code_point);
    rest.remove_prefix(step.length);
  }
  if (count == 0) text[count++] = L' ';
  attr_t attrs = cell.bold ? A_BOLD : A_NORMAL;
  const short pair = pair_for(cell.fg, cell.bg, attrs);
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  // Writing the bottom-right cell reports ERR (the cursor cannot move past
  // it) although the character is placed; per-cell results are not errors.
  mvwadd_wch(stdscr, y, x, &cc);
}

// ncurses' doupdate, its output collected and written in one go (see
// frame_fd).
bool Terminal::Impl::update_screen() {
  if (wnoutrefresh(stdscr) == ERR) return false;
  const int ncurses_fd = ::fileno(out);
  if (frame_fd < 0 || std::fflush(out) != 0 || ::dup3(frame_fd, ncurses_fd, O_CLOEXEC) < 0) {
    return doupdate() != ERR;
  }
  const bool updated = doupdate() != ERR;
  // Back to the terminal whatever doupdate did; without that every later
  // write, the restore's included, would go to the memory file.
  while (::dup3(terminal_fd, ncurses_fd, O_CLOEXEC) < 0) {
    if (errno != EINTR && errno != EBUSY) return false;
  }
  const bool collected = collect_frame();
  // Rewound whatever happened, so that no frame is ever written twice: only
  // the bytes before the file position are read. The file keeps its pages
  // for the next frame instead of giving them back every time.
  const bool emptied = ::lseek(frame_fd, 0, SEEK_SET) == 0;
  if (!collected || !emptied) return false;
  return write_all(ncurses_fd, frame_bytes) && updated;
}

// Reads what doupdate wrote to the memory file into frame_bytes.
bool Terminal::Impl::collect_frame() {
  const off_t size = ::lseek(frame_fd, 0, SEEK_CUR);
  if (size < 0) return false;
  frame_bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < frame_bytes.size()) {
    const ssize_t n = ::pread(frame_fd, frame_bytes.data() + got, frame_bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

Result<std::size_t> Terminal::Impl::read_input() {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(options.input_fd, chunk, sizeof(chunk));
    if (n > 0) {
      pending.append(chunk, static_cast<std::size_t>(n));
      return static_cast<std::size_t>(n);
    }
    if (n == 0) return fail("terminal input closed");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return fail(system_error("reading the terminal"));
  }
}

bool Terminal::Impl::input_arrives_within(int ms) {
  pollfd fd{options.input_fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&fd, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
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

Result<void> Terminal::draw(const std::function<void(Buffer&, const Rect&)>& render) {
  Impl& t = *impl_;
  if (!t.active) return fail("the terminal has been restored");
  const auto [w, h] = t.query_size();
  t.apply_size(w, h);

  t.current.clear();
  render(t.current, t.current.area());

  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width; ++x) {
      const Cell& cell = t.current.at(x, y);
      // The right half of a wide character is drawn with its left half.
      if (cell.covered()) continue;
      if (t.previous_valid && cell == t.previous.at(x, y)) {
        // A wide character's right half may have changed on its own (it was
        // a character, now it is covered, or the other way round).
        const bool wide = x + 1 < t.width && t.current.at(x + 1, y).covered();
        if (!wide || t.current.at(x + 1, y) == t.previous.at(x + 1, y)) continue;
      }
      t.write_cell(x, y, cell);
    }
  }
  if (!t.update_screen()) return fail("cannot write to the terminal");
  std::swap(t.current, t.previous);
  t.previous_valid = true;
  return {};
}

Result<std::optional<Event>> Terminal::read_event(int timeout_ms, int wake_fd) {
  Impl& t = *impl_;
  if (!t.active) return fail("the terminal has been restored");
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));

  for (;;) {
    if (!t.pending.empty()) {
      DecodeStep step = decode_key(t.pending, false);
      if (step.need_more) {
        // An ESC or a sequence cut between two reads: the rest of a real
        // sequence follows at once, a lone Esc key has nothing after it.
        if (t.input_arrives_within(t.options.escape_delay_ms)) {
          if (auto n = t.read_input(); !n) return std::unexpected(n.error());
          continue;
        }
        step = decode_key(t.pending, true);
      }
      t.pending.erase(0, step.used);
      if (step.key) return Event{*step.key};
      continue;
    }

    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = static_cast<int>(std::max<long long>(0, left));
    }
    pollfd fds[3] = {{t.options.input_fd, POLLIN, 0}, {t.winch_pipe[0], POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const nfds_t count = wake_fd >= 0 ? 3 : 2;
    const int n = ::poll(fds, count, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error("waiting for terminal input"));
    }
    if (n == 0) return std::optional<Event>{};
    if (fds[0].revents != 0) {
      if (auto read = t.read_input(); !read) return std::unexpected(read.error());
      continue;
    }
    if (fds[1].revents != 0) {
      char drain[64];
      while (::read(t.winch_pipe[0], drain, sizeof(drain)) > 0) {
      }
      const auto [w, h] = t.query_size();
      return Event{Resize{w, h}};
    }
    if (count == 3 && fds[2].revents != 0) return Event{Wake{}};
  }
}

}  // namespace term
