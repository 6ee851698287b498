// The backend against a real pseudo-terminal: a child process takes the pty
// over and steps through drawing, keys, a wake descriptor and a resize; the
// parent plays the user. Each wait has a generous guard so that a fault ends
// the test instead of hanging it; nothing here measures time.

#include <term/paragraph.hpp>
#include <term/terminal.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Every write(2) of this program, ncurses' included, comes through here, so
// that a test can count the writes that reach a terminal, whoever makes them.
std::atomic<bool> g_count_terminal_writes{false};
std::atomic<int> g_terminal_writes{0};

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  if (g_count_terminal_writes.load()) {
    const int saved_errno = errno;
    if (::isatty(fd) != 0) g_terminal_writes.fetch_add(1);
    errno = saved_errno;
  }
  return ::syscall(SYS_write, fd, bytes, count);
}

namespace term {
namespace {

constexpr int kGuardMs = 20000;

// Child side: exit codes name the step that went wrong. Each step's text
// differs from the last in every column, because only changed cells reach the
// terminal.
enum ChildFailure {
  kOpenFailed = 10,
  kDrawFailed,
  kNoWake,
  kNoUp,
  kNoEsc,
  kNoResize,
  kWrongSize,
  kPollNotEmpty,
  kModesNotRestored,
  kRestoreFailed,
  kRestoreHidFailure,
  kSplitFrame,
};

void draw_text(Terminal& t, const std::string& text) {
  const auto ok = t.draw([&](Buffer& buf, const Rect& area) {
    Paragraph{.lines = {Line(text)}, .block = Block{.title = Line("中文")}}.render(area, buf);
  });
  if (!ok) ::_exit(kDrawFailed);
}

std::optional<KeyEvent> next_key(Terminal& t) {
  const auto event = t.read_event(-1);
  if (!event || !*event) return std::nullopt;
  if (const auto* key = std::get_if<KeyEvent>(&**event)) return *key;
  return std::nullopt;
}

[[noreturn]] void run_child() {
  termios before{};
  ::tcgetattr(0, &before);
  auto opened = Terminal::open();
  if (!opened) ::_exit(kOpenFailed);
  Terminal& t = **opened;

  int wake[2];
  if (::pipe(wake) != 0 || ::write(wake[1], "x", 1) != 1) ::_exit(kNoWake);
  const auto woken = t.read_event(-1, wake[0]);
  if (!woken || !*woken || !std::holds_alternative<Wake>(**woken)) ::_exit(kNoWake);

  draw_text(t, "abc1");
  if (next_key(t) != KeyEvent::key(KeyCode::Up)) ::_exit(kNoUp);
  draw_text(t, "def2");
  if (next_key(t) != KeyEvent::key(KeyCode::Esc)) ::_exit(kNoEsc);
  draw_text(t, "ghi3");
  const auto resized = t.read_event(-1);
  if (!resized || !*resized || !std::holds_alternative<Resize>(**resized)) ::_exit(kNoResize);
  draw_text(t, "jkl4");
  if (t.width() != 50 || t.height() != 12) ::_exit(kWrongSize);
  const auto nothing = t.read_event(0);
  if (!nothing || nothing->has_value()) ::_exit(kPollNotEmpty);

  if (!t.restore()) ::_exit(kRestoreFailed);
  termios after{};
  ::tcgetattr(0, &after);
  if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag || after.c_oflag != before.c_oflag) {
    ::_exit(kModesNotRestored);
  }
  ::_exit(0);
}

[[noreturn]] void run_child_until_killed() {
  auto opened = Terminal::open();
  if (!opened) ::_exit(kOpenFailed);
  draw_text(**opened, "armed");
  for (;;) ::pause();
}

[[noreturn]] void run_child_draw_once() {
  auto opened = Terminal::open();
  if (!opened) ::_exit(kOpenFailed);
  draw_text(**opened, "once");
  ::_exit((*opened)->restore() ? 0 : kRestoreFailed);
}

// Waits for the terminal to hang up, then gives it back: that must fail.
[[noreturn]] void run_child_through_hang_up() {
  std::signal(SIGHUP, SIG_IGN);
  auto opened = Terminal::open(TerminalOptions{.restore_on_signals = false});
  if (!opened) ::_exit(kOpenFailed);
  draw_text(**opened, "ready");
  while ((*opened)->read_event(-1)) {
  }
  ::_exit((*opened)->restore() ? kRestoreHidFailure : 0);
}

// A frame that changes every row at scattered columns, in colours, so that
// ncurses moves the cursor between the pieces many times.
void draw_scattered(Terminal& t, char mark) {
  const auto ok = t.draw([&](Buffer& buf, const Rect& area) {
    for (int y = 0; y < area.height; ++y) {
      for (int x = (y * 7) % 5; x + 3 < area.width; x += 9) {
        const Style style{.fg = (x + y) % 2 == 0 ? Color::Red : Color::LightCyan, .bold = y % 3 == 0};
        buf.set_string(x, y, std::string(3, mark), style);
      }
    }
  });
  if (!ok) ::_exit(kDrawFailed);
}

// Draws three frames (the first, one that changes every row, and the first
// after a resize) and fails unless each reached the terminal in one write;
// the counts are shown on the screen at the end.
[[noreturn]] void run_child_counting_writes() {
  auto opened = Terminal::open();
  if (!opened) ::_exit(kOpenFailed);
  Terminal& t = **opened;
  std::string counts = "writes";
  const auto counted = [&](const std::function<void()>& frame) {
    g_terminal_writes = 0;
    g_count_terminal_writes = true;
    frame();
    g_count_terminal_writes = false;
    counts += " " + std::to_string(g_terminal_writes.load());
  };
  counted([&] { draw_scattered(t, 'a'); });
  counted([&] { draw_scattered(t, 'b'); });
  draw_text(t, "resizeme");
  const auto resized = t.read_event(-1);
  if (!resized || !*resized || !std::holds_alternative<Resize>(**resized)) ::_exit(kNoResize);
  counted([&] { draw_scattered(t, 'c'); });
  draw_text(t, counts);
  if (counts != "writes 1 1 1") ::_exit(kSplitFrame);
  ::_exit(t.restore() ? 0 : kRestoreFailed);
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

class PtyChild {
 public:
  // The child runs `body` with TERM set to `term_name`, or unset for nullptr.
  explicit PtyChild(void (*body)(), const char* term_name = "xterm-256color") {
    winsize size{};
    size.ws_col = 40;
    size.ws_row = 10;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (term_name != nullptr) {
        ::setenv("TERM", term_name, 1);
      } else {
        ::unsetenv("TERM");
      }
      body();
    }
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0; }

  // Reads the child's output until it contains `text`.
  bool wait_for(const std::string& text) {
    while (output_.find(text) == std::string::npos) {
      if (!read_some()) return false;
    }
    return true;
  }

  void send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void resize(int cols, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }
  void signal(int number) { ::kill(pid_, number); }
  void hang_up() {
    ::close(master_);
    master_ = -1;
  }

  // The child's wait status, after reading everything it wrote.
  int finish() {
    while (read_some()) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

  const std::string& output() const { return output_; }

 private:
  bool read_some() {
    if (master_ < 0) return false;
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, kGuardMs) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(master_, chunk, sizeof(chunk));
    if (n <= 0) return false;  // EIO once the child has closed the pty
    output_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string output_;
};

TEST(TermBackendPty, DrawsReadsKeysResizesAndRestores) {
  PtyChild child(run_child);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait_for("abc1")) << child.output();
  EXPECT_NE(child.output().find("\x1b[?1049h"), std::string::npos);  // alternate screen
  EXPECT_NE(child.output().find("中文"), std::string::npos);
  child.send("\x1b[A");
  ASSERT_TRUE(child.wait_for("def2")) << child.output();
  child.send("\x1b");  // a lone Esc: nothing follows it
  ASSERT_TRUE(child.wait_for("ghi3")) << child.output();
  // Frames after the first wrote only the changed text, not the box again.
  EXPECT_EQ(count_of(child.output(), "└"), 1u);
  child.resize(50, 12);
  ASSERT_TRUE(child.wait_for("jkl4")) << child.output();
  const int status = child.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto left = child.output().rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_GT(left, child.output().find("jkl4"));
}

// Each frame reaches the terminal in one write, so that a terminal emulator
// never shows half of one.
TEST(TermBackendPty, EachFrameIsOneWrite) {
  PtyChild child(run_child_counting_writes);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait_for("resizeme")) << child.output();
  child.resize(70, 20);
  const int status = child.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // kSplitFrame: a frame took more than one write (the counts are the last
  // text on the screen).
  EXPECT_EQ(WEXITSTATUS(status), 0) << child.output();
  EXPECT_NE(child.output().find("ccc"), std::string::npos);
  EXPECT_NE(child.output().rfind("\x1b[?1049l"), std::string::npos);  // given back after the frames
}

// Without a usable description, or with one that has no alternate screen
// (vt100, the Linux console), the screen still takes the alternate screen
// and gives it back.
TEST(TermBackendPty, AlternateScreenWhateverTheTerminalDescription) {
  for (const char* term_name : {static_cast<const char*>(nullptr), "vt100", "no-such-terminal"}) {
    const std::string name = term_name != nullptr ? term_name : "(unset)";
    PtyChild child(run_child_draw_once, term_name);
    ASSERT_TRUE(child.started());
    const int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << name << "\n" << child.output();
    const auto drawn = child.output().find("once");
    ASSERT_NE(drawn, std::string::npos) << name;
    EXPECT_LT(child.output().find("\x1b[?1049h"), drawn) << name;
    EXPECT_NE(child.output().find("\x1b[?1049l", drawn), std::string::npos) << name;
  }
}

// A terminal that cannot be given back (it hung up) is reported, not
// passed over in silence.
TEST(TermBackendPty, RestoreReportsAHungUpTerminal) {
  PtyChild child(run_child_through_hang_up);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait_for("ready")) << child.output();
  child.hang_up();
  const int status = child.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TermBackendPty, TerminationSignalRestoresAndStillEndsTheProcess) {
  for (int number : {SIGTERM, SIGHUP}) {
    PtyChild child(run_child_until_killed);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for("armed")) << child.output();
    const auto armed_at = child.output().find("armed");
    child.signal(number);
    const int status = child.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << number << " status " << status;
    EXPECT_EQ(WTERMSIG(status), number);
    const auto left = child.output().find("\x1b[?1049l", armed_at);
    EXPECT_NE(left, std::string::npos) << number;
    EXPECT_NE(child.output().find("\x1b[?25h", armed_at), std::string::npos) << number;  // cursor shown
  }
}

TEST(TermBackend, OpenWithoutATerminalFails) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const auto opened = Terminal::open(TerminalOptions{.input_fd = fds[0], .output_fd = fds[1]});
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().message.find("not a terminal"), std::string::npos);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace term
