/*
 * Uses a pseudo-terminal as the screen and checks where diagnostic and error lines end up while a
 * DiagnosticCapture is active and after it lets go. Standard error is pointed at its target before
 * the capture is built, since capturing() depends on whether the two are the same terminal. Lines
 * then go to a session log, or are held in memory when none can be created, and release() hands
 * the shell what it is due. The tests therefore read the target both before and after that call.
 */
#include "program/diagnostic_capture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../stderr_pty.hpp"
#include "../test_support.hpp"
#include "vornix/core/diagnostics.hpp"

namespace vornix::tui {
namespace {

using testing::TempDir;

// Returns every entry of the folder, not just logs. The names carry their time with the year
// first, so sorting by name also sorts the logs from oldest to newest.
std::vector<std::filesystem::path> session_logs(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) logs.push_back(entry.path());
  std::ranges::sort(logs);
  return logs;
}

// The lines of a session log without their time stamps, which must be there.
std::vector<std::string> logged_lines(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  std::istringstream text(testing::read_file(log));
  const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*)$)");
  for (std::string line; std::getline(text, line);) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
    // A line without a stamp has already failed the check above; it is kept whole so that the
    // later comparison shows it.
    lines.push_back(match.size() > 1 ? match[1].str() : line);
  }
  return lines;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// While the screen is up the diagnostic lines, from any thread, go to the
// session log, whole, and nothing reaches the screen; once it is given back
// the shell gets the errors and one line naming the log, nothing else.
TEST(DiagnosticCapture, DiagnosticLinesGoToTheSessionLogAndOnlyErrorsReachTheShell) {
  TempDir temp;
  const auto folder = temp.path() / "state" / "vornix";
  Pty pty;
  // The order of these three declarations matters: they are destroyed in reverse, so the capture
  // ends while standard error still points at the terminal, and the terminal goes last.
  StderrTo to_screen(pty.screen);
  DiagnosticCapture capture(pty.screen, folder);
  EXPECT_TRUE(capture.capturing());

  constexpr int kThreads = 4;
  constexpr int kLinesEach = 200;
  // Long lines make a mix-up visible: if two threads' writes interleaved, a line would no longer
  // match its expected text.
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest may be
    // captured by reference, as the threads are joined before it goes out of scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        core::diagnostic_line("[order] " + std::to_string(t) + "/" + std::to_string(i) + " payload: " + payload);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  error_line("Journal off: Failed to write orders: database or disk is full");
  EXPECT_EQ(pty.output(), "") << "nothing may reach the screen while it is drawn";

  const auto logs = session_logs(folder);
  ASSERT_EQ(logs.size(), 1u);
  const auto log = logs.front();
  EXPECT_TRUE(std::regex_match(log.filename().string(), std::regex(R"(session-\d{8}T\d{6}Z-\d+\.log)")))
      << log.filename();
  EXPECT_EQ(mode_of(log), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  // Other tests' threads may still write a line of their own meanwhile.
  std::vector<std::string> lines;
  for (const std::string& line : logged_lines(log)) {
    if (line.find("payload: " + payload) != std::string::npos || line.starts_with("Journal off")) lines.push_back(line);
  }
  // 4 threads with 200 lines each and one error make 801. The count is checked apart from the set
  // below, which would hide a line written twice.
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kLinesEach + 1});
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLinesEach; ++i) {
      expected.insert("[order] " + std::to_string(t) + "/" + std::to_string(i) + " payload: " + payload);
    }
  }
  expected.insert("Journal off: Failed to write orders: database or disk is full");
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected) << "every line whole, none mixed";

  capture.release();
  const std::string out = pty.output();
  // The terminal turns each newline into "\r\n". The number of lines is left open because other
  // threads may have added some.
  const std::regex shell("Journal off: Failed to write orders: database or disk is full\r\n"
                         "Diagnostics of this session: " +
                         log.string() + R"( \(\d+ lines\)\r\n)");
  EXPECT_TRUE(std::regex_match(out, shell)) << out;
  core::diagnostic_line("[order] after");
  EXPECT_EQ(pty.output(), "[order] after\r\n") << "later lines go straight to standard error again";
}

// Without a place for the session log, the diagnostic lines are held
// instead, the most recent ones, and written after the reason.
TEST(DiagnosticCapture, WithoutASessionLogKeepsTheMostRecentLines) {
  TempDir temp;
  // A plain file in the folder's place makes creation fail for every user, root included, which
  // taking away permissions would not.
  testing::write_file(temp.path() / "state", "a file where the folder must go");
  Pty pty;
  StderrTo to_screen(pty.screen);
  DiagnosticCapture capture(pty.screen, temp.path() / "state" / "vornix");
  ::fcntl(pty.master, F_SETFL, O_NONBLOCK);
  for (std::size_t i = 0; i < DiagnosticCapture::kMaxHeldLines + 2; ++i) {
    core::diagnostic_line("[x] " + std::to_string(i));
  }
  // Errors are not counted among the diagnostic lines: the totals expected below are the same as
  // without this one, and it comes out after them.
  error_line("Journal off: x");
  // Read while writing: a pty's buffer is smaller than ten thousand lines.
  std::string out;
  // Without a reader release() would block once the terminal's buffer is full. The text is touched
  // only by this thread until the join, so it needs no lock.
  std::thread reader([&] {
    char chunk[4096];
    for (;;) {
      pollfd p{pty.master, POLLIN, 0};
      // The screen side stays open, so no end of file will come; two seconds without data count as
      // the end.
      if (::poll(&p, 1, 2000) != 1) break;
      const ssize_t n = ::read(pty.master, chunk, sizeof(chunk));
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
  });
  capture.release();
  reader.join();
  const std::string reason = "cannot create " + (temp.path() / "state" / "vornix").string() + ": Not a directory";
  EXPECT_TRUE(out.starts_with("[vornix] the session log could not take " +
                              std::to_string(DiagnosticCapture::kMaxHeldLines + 2) + " diagnostic lines (" + reason +
                              "); they follow\r\n"
                              "[vornix] 2 earlier diagnostic lines were not kept\r\n[x] 2\r\n"))
      << out.substr(0, 200);
  EXPECT_TRUE(out.ends_with("[x] " + std::to_string(DiagnosticCapture::kMaxHeldLines + 1) + "\r\nJournal off: x\r\n"));
}

// A standard error that is not the screen gets every line as it comes; the
// session log has them too, and is named at the end.
TEST(DiagnosticCapture, ARedirectedStderrGetsTheLinesAsTheyCome) {
  TempDir temp;
  const auto folder = temp.path() / "vornix";
  const auto file_path = temp.path() / "stderr.txt";
  const int file = ::open(file_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  Pty screen;
  Pty other;
  struct Target {
    const char* name;
    int fd;
    std::function<std::string()> read;
  };
  for (const Target& target : {Target{"a file", file, [&] { return testing::read_file(file_path); }},
                               Target{"another terminal", other.screen, [&] { return other.output(); }}}) {
    SCOPED_TRACE(target.name);
    // Each round starts without a folder, so exactly one log must be there at its end.
    std::filesystem::remove_all(folder);
    (void)::ftruncate(file, 0);
    (void)::lseek(file, 0, SEEK_SET);
    StderrTo to_target(target.fd);
    DiagnosticCapture capture(screen.screen, folder);
    EXPECT_FALSE(capture.capturing());
    core::diagnostic_line("[order] as it comes");
    error_line("Journal off: x");
    // Only a terminal adds the carriage return; a file gets the text as written.
    const std::string newline = target.fd == file ? "\n" : "\r\n";
    EXPECT_EQ(target.read(), "[order] as it comes" + newline + "Journal off: x" + newline);
    capture.release();
    const auto logs = session_logs(folder);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logged_lines(logs.front()), (std::vector<std::string>{"[order] as it comes", "Journal off: x"}));
    // The file is read from its beginning again, so the two earlier lines reappear, while the
    // terminal yields only what is new. The error is not repeated on release, having already been
    // shown, and the line count of 1 leaves it out although the log holds it.
    EXPECT_EQ(target.read(), std::string(target.fd == file ? "[order] as it comes\nJournal off: x\n" : "") +
                                 "Diagnostics of this session: " + logs.front().string() + " (1 line)" + newline);
    EXPECT_EQ(screen.output(), "");
  }
  ::close(file);
}

// Each session has its own log; only the newest few are kept, and nothing
// else in the folder is touched.
TEST(DiagnosticCapture, KeepsTheNewestSessionLogs) {
  TempDir temp;
  const auto folder = temp.path() / "vornix";
  std::filesystem::create_directories(folder);
  std::vector<std::string> old;
  for (int day = 1; day <= 6; ++day) {
    // Names from 2020 sort before the log of the session started below, which makes these the
    // older ones.
    old.push_back("session-2020010" + std::to_string(day) + "T120000Z-1.log");
    testing::write_file(folder / old.back(), "old\n");
  }
  testing::write_file(folder / "notes.txt", "mine\n");
  Pty screen;
  StderrTo to_screen(screen.screen);
  {
    // The scope ends the capture through its destructor, with no call to release(), before the
    // folder is looked at.
    DiagnosticCapture capture(screen.screen, folder);
    core::diagnostic_line("[ibkr] this session");
  }
  std::vector<std::string> names;
  for (const auto& log : session_logs(folder)) names.push_back(log.filename().string());
  // One more than the limit because notes.txt is not a session log and does not count. Of the six
  // old logs, days 3 to 6 stay beside the new one, and days 1 and 2 are removed.
  ASSERT_EQ(names.size(), kSessionLogsKept + 1);
  EXPECT_EQ(names[0], "notes.txt");
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.begin() + 5),
            std::vector<std::string>(old.end() - 4, old.end()));
  EXPECT_TRUE(names[5].starts_with("session-2")) << names[5];
}

}  // namespace
}  // namespace vornix::tui
