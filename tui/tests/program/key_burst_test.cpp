// A burst of keys (a paste) reaches the loop in one read: every key is
// handled before the next frame, so the screen is drawn once for the whole
// burst, not once per key.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "../stderr_pty.hpp"
#include "../test_support.hpp"
#include "program/run_tui.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;

// Reads the pty until `needle` arrives after `from`, within the limit.
bool read_until(int master, std::string& seen, std::size_t from, const std::string& needle,
                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char chunk[8192];
  while (seen.find(needle, from) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    if (n > 0) seen.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

std::size_t count_of(const std::string& text, std::size_t from, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// run_tui on a pty of 100 x 30, HOME in a scratch folder.
struct LoopOnPty {
  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  testing::ScopedEnv term_env{"TERM", "xterm-256color"};
  Pty pty;

  // The loop ends with the future: declare it after `app` and this.
  std::future<term::Result<LoopEnd>> start(App& app) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    EXPECT_EQ(::ioctl(pty.screen, TIOCSWINSZ, &size), 0);
    term::TerminalOptions options;
    options.input_fd = pty.screen;
    options.output_fd = pty.screen;
    options.restore_on_signals = false;
    return std::async(std::launch::async, [&app, options] { return run_tui(app, options); });
  }
};

TEST(KeyBurst, IsHandledWholeBeforeOneFrame) {
  App app;
  LoopOnPty on;
  auto loop = on.start(app);
  Pty& pty = on.pty;

  std::string seen;
  ASSERT_TRUE(read_until(pty.master, seen, 0, "DISCONNECTED", 20s)) << seen;

  // 1,001 presses of "?" open and close the help 500 times and leave it
  // open. Drawn per key, its title would reach the terminal 501 times.
  const std::size_t burst_start = seen.size();
  const std::string burst(1001, '?');
  ASSERT_EQ(::write(pty.master, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
  const std::string help_title = "Esc:close";
  ASSERT_TRUE(read_until(pty.master, seen, burst_start, help_title, 20s)) << seen.substr(burst_start);

  // "q" closes the help, the second one quits.
  ASSERT_EQ(::write(pty.master, "qq", 2), 2);
  const bool ended = loop.wait_for(60s) == std::future_status::ready;
  (void)read_until(pty.master, seen, seen.size(), "\x1b[?1049l", 1s);
  ASSERT_TRUE(ended) << "the loop did not quit";
  ASSERT_TRUE(loop.get().has_value());
  EXPECT_FALSE(app.help_open);

  // One frame for the burst; two when the terminal happened to hand the
  // burst over in two reads of an odd number of keys each.
  EXPECT_LE(count_of(seen, burst_start, help_title), 2u);
}

// Ctrl+L draws the whole screen again, its unchanged boxes and titles
// included, and changes nothing else: no handler sees it.
TEST(RedrawKey, DrawsTheWholeScreenAgainAndNothingElse) {
  App app;
  app.status = "before";
  LoopOnPty on;
  auto loop = on.start(app);
  Pty& pty = on.pty;

  std::string seen;
  ASSERT_TRUE(read_until(pty.master, seen, 0, "DISCONNECTED", 20s)) << seen;
  const std::size_t mark = seen.size();
  ASSERT_EQ(::write(pty.master, "\x0c", 1), 1);
  ASSERT_TRUE(read_until(pty.master, seen, mark, "DISCONNECTED", 20s)) << seen.substr(mark);
  EXPECT_NE(seen.find("Positions (0)", mark), std::string::npos) << "the tables' boxes too";
  EXPECT_NE(seen.find(" before ", mark), std::string::npos) << "the status as it was";

  ASSERT_EQ(::write(pty.master, "q", 1), 1);
  ASSERT_EQ(loop.wait_for(60s), std::future_status::ready) << "the loop did not quit";
  ASSERT_TRUE(loop.get().has_value());
}

}  // namespace
}  // namespace vornix::tui
