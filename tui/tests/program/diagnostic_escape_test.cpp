// Server text in diagnostic lines reaches standard error: on a terminal its
// control characters are shown, never acted on, whether the line is written
// at once or held while the screen is drawn (when there is no session log)
// and written after it is given back; a file, the session log included,
// receives the very bytes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "program/diagnostic_capture.hpp"
#include "stderr_pty.hpp"
#include "test_support.hpp"
#include "vornix/core/diagnostics.hpp"

namespace vornix::tui {
namespace {

// A response body that would clear the screen, retitle the window and turn
// the terminal red, with a C1 CSI and a carriage return that hides text.
const std::string kHostile = "[auth] body: <html>\x1b[2J\x1b]0;pwned\x07\xc2\x9b" "31m\tok\rX\nnext";
// On a terminal, as shown: the line feed goes out as CR LF (the pty's output
// processing), everything else that could act is spelled out.
const std::string kShown = "[auth] body: <html>\\x1b[2J\\x1b]0;pwned\\x07\\u009b31m\tok\\x0dX\r\nnext\r\n";

TEST(DiagnosticEscape, TerminalsSeeControlsSpelledOutFilesGetTheBytes) {
  testing::TempDir state;
  {
    SCOPED_TRACE("written at once to a terminal that is not the screen");
    Pty screen;
    Pty other;
    StderrTo to_other(other.screen);
    DiagnosticCapture capture(screen.screen, state.path() / "other");
    ASSERT_FALSE(capture.capturing());
    core::diagnostic_line(kHostile);
    EXPECT_EQ(other.output(), kShown);
  }
  {
    SCOPED_TRACE("held while the screen is drawn, written after it is given back");
    testing::write_file(state.path() / "not-a-folder", "");
    Pty pty;
    StderrTo to_screen(pty.screen);
    DiagnosticCapture capture(pty.screen, state.path() / "not-a-folder" / "vornix");
    ASSERT_TRUE(capture.capturing());
    core::diagnostic_line(kHostile);
    EXPECT_EQ(pty.output(), "");
    capture.release();
    const std::string out = pty.output();
    EXPECT_TRUE(out.ends_with("they follow\r\n" + kShown)) << out;
  }
  {
    SCOPED_TRACE("a file, and the session log");
    Pty screen;
    const auto log = state.path() / "stderr.txt";
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    const auto folder = state.path() / "vornix";
    {
      StderrTo to_file(file);
      DiagnosticCapture capture(screen.screen, folder);
      ASSERT_FALSE(capture.capturing());
      core::diagnostic_line(kHostile);
    }
    ::close(file);
    EXPECT_TRUE(testing::read_file(log).starts_with(kHostile + "\n"));
    const auto session_log = std::filesystem::directory_iterator(folder)->path();
    EXPECT_TRUE(testing::read_file(session_log).ends_with("Z " + kHostile + "\n"));
  }
  {
    SCOPED_TRACE("a pipe");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
      StderrTo to_pipe(fds[1]);
      core::diagnostic_line(kHostile);
    }
    ::close(fds[1]);
    std::string got;
    char chunk[512];
    ssize_t n = 0;
    while ((n = ::read(fds[0], chunk, sizeof(chunk))) > 0) got.append(chunk, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(got, kHostile + "\n");
  }
}

}  // namespace
}  // namespace vornix::tui
