/*
 * Checks when diagnostic lines are held back from a terminal that is being drawn on. Each test
 * first points standard error somewhere with StderrTo, then builds the capture on a pty's screen
 * end, so the capture finds the redirect in place. Lines are held only if both are the same
 * terminal; a file or another terminal gets them at once.
 */
#include "diagnostic_capture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "../stderr_pty.hpp"
#include "../test_support.hpp"
#include "vornix/core/diagnostics.hpp"

namespace vornix::tui {
namespace {

TEST(DiagnosticCapture, HoldsLinesWhileStderrIsTheScreenAndWritesThemAfterwards) {
  Pty pty;
  StderrTo to_screen(pty.screen);
  DiagnosticCapture capture(pty.screen);
  EXPECT_TRUE(capture.capturing());

  core::diagnostic_line("[order] Placing BUY 1 AAPL");
  core::diagnostic_line("[ibkr] connected");
  EXPECT_EQ(pty.output(), "") << "nothing may reach the screen while it is drawn";

  capture.release();
  // The terminal turns each newline into "\r\n". The next check expects the new line alone, as
  // output() hands over just what came since the last call.
  EXPECT_EQ(pty.output(), "[order] Placing BUY 1 AAPL\r\n[ibkr] connected\r\n");
  core::diagnostic_line("[order] after");
  EXPECT_EQ(pty.output(), "[order] after\r\n") << "later lines go straight to standard error again";
}

TEST(DiagnosticCapture, KeepsOnlyTheMostRecentLines) {
  Pty pty;
  StderrTo to_screen(pty.screen);
  DiagnosticCapture capture(pty.screen);
  ::fcntl(pty.master, F_SETFL, O_NONBLOCK);
  // Two lines too many, numbered 0 to kMaxHeldLines + 1: 0 and 1 are dropped, so 2 is the first
  // one kept.
  for (std::size_t i = 0; i < DiagnosticCapture::kMaxHeldLines + 2; ++i) {
    core::diagnostic_line("[x] " + std::to_string(i));
  }
  // Read while writing: a pty's buffer is smaller than ten thousand lines.
  std::string out;
  std::thread reader([&] {
    char chunk[4096];
    for (;;) {
      pollfd p{pty.master, POLLIN, 0};
      // Two seconds of silence end the reader; nothing else tells it that release() has finished.
      if (::poll(&p, 1, 2000) != 1) break;
      const ssize_t n = ::read(pty.master, chunk, sizeof(chunk));
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
  });
  capture.release();
  // The reader fills out without a lock, so the checks must wait for the join.
  reader.join();
  EXPECT_TRUE(out.starts_with("[vornix] 2 earlier diagnostic lines were not kept\r\n[x] 2\r\n")) << out.substr(0, 80);
  EXPECT_TRUE(out.ends_with("[x] " + std::to_string(DiagnosticCapture::kMaxHeldLines + 1) + "\r\n"));
}

TEST(DiagnosticCapture, LeavesARedirectedStderrAlone) {
  Pty pty;
  testing::TempDir dir;
  const auto log = dir.path() / "stderr.txt";
  const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  {
    // The inner scope ends the capture, then the redirect, before the file is closed.
    StderrTo to_file(file);
    DiagnosticCapture capture(pty.screen);
    EXPECT_FALSE(capture.capturing());
    core::diagnostic_line("[order] to the file");
    EXPECT_EQ(testing::read_file(log), "[order] to the file\n") << "written as it comes";
  }
  ::close(file);
  EXPECT_EQ(pty.output(), "");
}

TEST(DiagnosticCapture, LeavesAnotherTerminalAlone) {
  Pty screen;
  Pty other;
  StderrTo to_other(other.screen);
  DiagnosticCapture capture(screen.screen);
  EXPECT_FALSE(capture.capturing());
  core::diagnostic_line("[ibkr] elsewhere");
  EXPECT_EQ(other.output(), "[ibkr] elsewhere\r\n");
  EXPECT_EQ(screen.output(), "");
}

}  // namespace
}  // namespace vornix::tui
