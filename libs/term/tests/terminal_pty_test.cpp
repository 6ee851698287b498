// The backend against a real pseudo-terminal: a child process takes the pty
// over and steps through drawing, keys, a wake descriptor and a resize; the
// parent plays the user. Each wait has a generous guard so that a fault ends
// the test instead of hanging it; nothing here measures time.

#include <term/paragraph.hpp>
#include <term/terminal.hpp>
#include <vornix/testing/child_process.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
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
  kOpenedBlind,
  kPartNotDrawn,
  kPartNotKept,
  kReplyTakenForAKey,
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
  int wake[2];
  if (::pipe(wake) != 0 || ::write(wake[1], "x", 1) != 1) ::_exit(kNoWake);
  auto opened = Terminal::open(TerminalOptions{.wake_fd = wake[0]});
  if (!opened) ::_exit(kOpenFailed);
  Terminal& t = **opened;

  const auto woken = t.read_event(-1);
  if (!woken || !*woken || !std::holds_alternative<Wake>(**woken)) ::_exit(kNoWake);
  char drained;  // the caller drains what woke it
  if (::read(wake[0], &drained, 1) != 1) ::_exit(kNoWake);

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

// Opens the screen on a terminal that cannot address the cursor: that must
// fail, say why (on the terminal) and leave the terminal's modes as they were.
[[noreturn]] void run_child_refused() {
  termios before{};
  ::tcgetattr(0, &before);
  auto opened = Terminal::open();
  if (opened) ::_exit(kOpenedBlind);
  const std::string said = "refused: " + opened.error().message + "\n";
  if (::write(1, said.data(), said.size()) < 0) ::_exit(kOpenFailed);
  termios after{};
  ::tcgetattr(0, &after);
  if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag || after.c_oflag != before.c_oflag) {
    ::_exit(kModesNotRestored);
  }
  ::_exit(0);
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

// Draws a frame, then its second row alone anew, which must reach the
// terminal in one write; then the whole frame as the screen now shows it,
// which must write nothing: the part's cells have become the last frame's.
[[noreturn]] void run_child_drawing_a_part() {
  auto opened = Terminal::open();
  if (!opened) ::_exit(kOpenFailed);
  Terminal& t = **opened;
  const Style green{.fg = Color::Green};
  const auto frame = [&](const std::string& second) {
    return [&green, second](Buffer& buf, const Rect&) {
      buf.set_string(0, 0, "top-row", Style{});
      buf.set_string(2, 1, second, green);
      buf.set_string(0, 2, "bottom-row", Style{});
    };
  };
  if (!t.draw(frame("first-part"))) ::_exit(kDrawFailed);
  g_terminal_writes = 0;
  g_count_terminal_writes = true;
  const auto part = t.draw_part(Rect{0, 1, t.width(), 1}, [&](Buffer& buf, const Rect& area) {
    if (area != Rect{0, 1, t.width(), 1}) return;
    buf.set_string(2, 1, "other-part", green);
  });
  g_count_terminal_writes = false;
  if (!part || !*part) ::_exit(kPartNotDrawn);
  if (g_terminal_writes.load() != 1) ::_exit(kSplitFrame);
  g_terminal_writes = 0;
  g_count_terminal_writes = true;
  if (!t.draw(frame("other-part"))) ::_exit(kDrawFailed);
  g_count_terminal_writes = false;
  if (g_terminal_writes.load() != 0) ::_exit(kPartNotKept);
  draw_text(t, "done");
  ::_exit(t.restore() ? 0 : kRestoreFailed);
}

// Stopped from outside and continued: the screen draws the same frame again
// once woken, which only a repaint writes, then another. A stop is honoured
// only in a process group with a parent outside it in the session (an
// orphaned group ignores it), so the screen runs in a job of its own in the
// foreground, as a shell starts it, and this process waits for it.
[[noreturn]] void run_child_stopped_and_continued() {
  const pid_t job = ::fork();
  if (job < 0) ::_exit(kOpenFailed);
  if (job > 0) {
    int status = 0;
    while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kOpenFailed);
  }
  ::setpgid(0, 0);
  std::signal(SIGTTOU, SIG_IGN);  // taking the foreground from the background
  ::tcsetpgrp(0, ::getpid());
  std::signal(SIGTTOU, SIG_DFL);
  auto opened = Terminal::open();
  if (!opened) ::_exit(kOpenFailed);
  Terminal& t = **opened;
  draw_text(t, "before");
  const auto woken = t.read_event(-1);
  if (!woken || !*woken || !std::holds_alternative<Resize>(**woken)) ::_exit(kNoResize);
  draw_text(t, "before");
  draw_text(t, "after");
  ::_exit(t.restore() ? 0 : kRestoreFailed);
}

// Draws a frame, then another once a key has come (which must be the key,
// not the terminal's answers before it), then waits to be killed.
[[noreturn]] void run_child_synchronized() {
  auto opened = Terminal::open();
  if (!opened) ::_exit(kOpenFailed);
  Terminal& t = **opened;
  draw_text(t, "first");
  if (next_key(t) != KeyEvent::character(U'k')) ::_exit(kReplyTakenForAKey);
  draw_text(t, "second");
  for (;;) ::pause();
}

// The same frame twice, the second time after redraw_whole.
[[noreturn]] void run_child_redrawing_whole() {
  auto opened = Terminal::open();
  if (!opened) ::_exit(kOpenFailed);
  Terminal& t = **opened;
  draw_text(t, "same");
  if (!next_key(t)) ::_exit(kNoUp);
  t.redraw_whole();
  draw_text(t, "same");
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
    if (pid_ > 0 && !reaped_) (void)vornix::testing::end_child(pid_, SIGKILL, vornix::testing::kChildExitPatience);
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0; }

  // Reads the child's output until it contains `text` (`times` times).
  bool wait_for(const std::string& text, std::size_t times = 1) {
    while (count_of(output_, text) < times) {
      if (!read_some()) return false;
    }
    return true;
  }

  // Signals the terminal's foreground job, as a shell's job control does.
  void signal_foreground(int number) { ::kill(-::tcgetpgrp(master_), number); }
  // Whether the foreground job (its leader) is stopped within the guard.
  bool wait_foreground_stopped() {
    const std::string stat = "/proc/" + std::to_string(::tcgetpgrp(master_)) + "/stat";
    for (int waited = 0; waited < kGuardMs; waited += 10) {
      std::FILE* file = std::fopen(stat.c_str(), "r");
      char state = '?';
      if (file != nullptr) {
        // pid (comm) state ...: the state follows the last ')'.
        char line[512] = {};
        const std::size_t n = std::fread(line, 1, sizeof(line) - 1, file);
        std::fclose(file);
        const std::string text(line, n);
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size()) state = text[close + 2];
      }
      if (state == 'T') return true;
      ::usleep(10 * 1000);
    }
    return false;
  }

  // The terminal's modes, which the child's side shares.
  termios modes() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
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

  // The child's wait status, after reading everything it wrote; a child
  // that does not end within the patience is killed (and shows as killed).
  int finish() {
    while (read_some()) {
    }
    const auto status = vornix::testing::end_child(pid_, 0, vornix::testing::kChildExitPatience);
    reaped_ = status.has_value();
    return status.value_or(-1);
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
  EXPECT_EQ(child.output().find("\x1b[?2026h"), std::string::npos) << "a terminal that never answered";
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

// A frame drawn in part reaches the terminal as that part's changes alone.
TEST(TermBackendPty, DrawsAPartAsTheWholeFrameWould) {
  PtyChild child(run_child_drawing_a_part);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait_for("done")) << child.output();
  const int status = child.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // kPartNotKept: the whole frame after the part wrote again what the part
  // had drawn; kSplitFrame: the part took more than one write.
  EXPECT_EQ(WEXITSTATUS(status), 0) << child.output();
  EXPECT_EQ(count_of(child.output(), "top-row"), 1u) << "rows outside the part are not written again";
  EXPECT_EQ(count_of(child.output(), "first-"), 1u);
  EXPECT_EQ(count_of(child.output(), "other"), 1u);
}

// A stop asked of the process (kill -TSTP) gives the terminal back to the
// shell; once continued, the screen is taken again and drawn whole.
TEST(TermBackendPty, StoppedAndContinuedGivesTheTerminalBackAndDrawsAgain) {
  PtyChild child(run_child_stopped_and_continued);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait_for("before")) << child.output();
  EXPECT_EQ(child.modes().c_lflag & ICANON, 0u) << "raw while drawing";
  child.signal_foreground(SIGTSTP);
  ASSERT_TRUE(child.wait_for("\x1b[?1049l")) << child.output();
  ASSERT_TRUE(child.wait_foreground_stopped());
  EXPECT_NE(child.modes().c_lflag & ICANON, 0u) << "the shell's modes while stopped";
  child.signal_foreground(SIGCONT);
  ASSERT_TRUE(child.wait_for("before", 2)) << child.output();
  ASSERT_TRUE(child.wait_for("after")) << child.output();
  const int status = child.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << child.output();
  const std::string& out = child.output();
  const auto left = out.find("\x1b[?1049l");
  const auto entered_again = out.find("\x1b[?1049h", left);
  ASSERT_NE(entered_again, std::string::npos) << "the screen taken again";
  EXPECT_GT(out.find("before", entered_again), entered_again);
  EXPECT_EQ(count_of(out, "└"), 2u) << "the whole frame drawn again, its box included";
}

// The screen asks the terminal whether it knows synchronized updates; when
// it says so, each frame is one such update, and a termination signal ends
// the update before it gives the terminal back. A terminal that says no, or
// answers only the device attributes, gets the frames as they are. The
// answers never reach the program as keys.
TEST(TermBackendPty, SynchronizedUpdatesOnlyWhereTheTerminalKnowsThem) {
  const std::string ask = "\x1b[?2026$p\x1b[c";
  for (const auto& [answer, synchronized] : {std::pair<std::string, bool>{"\x1b[?2026;2$y\x1b[?1;2c", true},
                                            {"\x1b[?2026;1$y\x1b[?62;22c", true},
                                            {"\x1b[?2026;0$y\x1b[?1;2c", false},
                                            {"\x1b[?1;2c", false}}) {
    SCOPED_TRACE(::testing::PrintToString(answer));
    PtyChild child(run_child_synchronized);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for(ask)) << child.output();
    child.send(answer);
    ASSERT_TRUE(child.wait_for("first")) << child.output();
    child.send("k");
    ASSERT_TRUE(child.wait_for("second")) << child.output();
    child.signal(SIGTERM);
    const int status = child.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << child.output();
    const std::string& out = child.output();
    const auto second = out.find("second");
    const auto left = out.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    if (!synchronized) {
      EXPECT_EQ(out.find("\x1b[?2026h"), std::string::npos);
      EXPECT_EQ(out.find("\x1b[?2026l"), std::string::npos);
      continue;
    }
    const auto begun = out.rfind("\x1b[?2026h", second);
    ASSERT_NE(begun, std::string::npos) << "the frame is one update";
    EXPECT_EQ(out.find("\x1b[?2026l", begun), out.find("\x1b[?2026l", second)) << "and ends after its text";
    // Every frame ends its update; the restore ends one more, in case the
    // signal came in the middle of a frame, before it leaves the screen.
    EXPECT_EQ(count_of(out, "\x1b[?2026l"), count_of(out, "\x1b[?2026h") + 1);
    EXPECT_EQ(out.rfind("\x1b[?2026l", left), left - std::string("\x1b[?2026l").size());
  }
}

// The user's redraw key: the next frame writes the whole screen, although
// nothing changed.
TEST(TermBackendPty, RedrawWholeWritesTheWholeScreenAgain) {
  PtyChild child(run_child_redrawing_whole);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait_for("same")) << child.output();
  child.send("x");
  const int status = child.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << child.output();
  EXPECT_EQ(count_of(child.output(), "same"), 2u);
  EXPECT_EQ(count_of(child.output(), "└"), 2u) << "the box too";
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

// A description without cursor addressing would show nothing of the screen
// while keys still act: the screen refuses to open, and says why.
TEST(TermBackendPty, RefusesATerminalThatCannotAddressTheCursor) {
  // A glass terminal that can clear, home and move down, but not address.
  const std::filesystem::path terminfo =
      std::filesystem::temp_directory_path() / ("term-nocup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(terminfo);
  struct Cleanup {
    std::filesystem::path directory;
    ~Cleanup() {
      ::unsetenv("TERMINFO");
      std::filesystem::remove_all(directory);
    }
  } cleanup{terminfo};
  const std::filesystem::path source = terminfo / "nocup.src";
  std::FILE* file = std::fopen(source.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("vornix-nocup|glass terminal without cursor addressing,\n"
             "\tam, cols#80, lines#24,\n"
             "\tbel=^G, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n, home=\\E[H, ind=\\n,\n",
             file);
  std::fclose(file);
  const std::string compile = "tic -x -o " + terminfo.string() + " " + source.string() + " >/dev/null 2>&1";
  const bool compiled = std::system(compile.c_str()) == 0;
  ::setenv("TERMINFO", terminfo.c_str(), 1);

  for (const char* term_name : {"dumb", "vornix-nocup"}) {
    SCOPED_TRACE(term_name);
    if (std::string(term_name) == "vornix-nocup" && !compiled) {
      ADD_FAILURE() << "tic could not compile the description: " << compile;
      continue;
    }
    PtyChild child(run_child_refused, term_name);
    ASSERT_TRUE(child.started());
    const int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << child.output();
    EXPECT_NE(child.output().find(std::string("refused: terminal type \"") + term_name +
                                  "\" cannot address the cursor; set TERM to e.g. xterm-256color"),
              std::string::npos)
        << child.output();
    EXPECT_EQ(child.output().find("\x1b[?1049h"), std::string::npos) << "no alternate screen was entered";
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
