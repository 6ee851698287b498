/*
 * Exercises the debug log inside the test process, with real files in a scratch directory.
 * init_debug_log chooses the file and debug_log_line appends to it without being given a handle,
 * so the open log is state shared between the calls, and each test opens its own file before it
 * writes. The files are read back while the log is still open, so a line must have reached the
 * file when debug_log_line returns.
 */
#include "debug_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.hpp"

namespace vornix::tui {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::ScopedWorkingDir;
using testing::TempDir;
using testing::write_file;

class DebugLogTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::filesystem::path home = temp.path() / "home";
  std::filesystem::path work = temp.path() / "work";
  // Only work is created. The case that logs under home therefore also shows that missing parent
  // directories are made.
  void SetUp() override { std::filesystem::create_directories(work); }
};

// Where a configured path lands. The working directory is `work`.
TEST_F(DebugLogTest, PathsAndTheirFiles) {
  ScopedWorkingDir cwd(work);
  // A leading "~/" stands for HOME; with HOME unset, the rest of the path is taken from the
  // working directory. "~" alone and "~someone" are ordinary file names.
  const struct {
    const char* name;
    bool home_set;
    std::string path;
    std::filesystem::path file;
  } cases[] = {
      {"tilde with HOME", true, "~/logs/debug.log", home / "logs" / "debug.log"},
      {"tilde without HOME", false, "~/logs/unset.log", work / "logs" / "unset.log"},
      {"lone tilde", true, "~", work / "~"},
      {"tilde and user name", true, "~someone/debug.log", work / "~someone" / "debug.log"},
      {"missing directories", true, (temp.path() / "a" / "b" / "c.log").string(),
       temp.path() / "a" / "b" / "c.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv home_env("HOME", c.home_set ? std::optional(home.string()) : std::nullopt);
    init_debug_log(c.path);
    debug_log_line(c.name);
    // Exact equality also shows that a later init_debug_log moves the output: no file receives
    // another case's line.
    EXPECT_EQ(read_file(c.file), std::string(c.name) + "\n");
  }
}

TEST_F(DebugLogTest, AppendsToAnExistingFile) {
  const auto file = temp.path() / "debug.log";
  write_file(file, "earlier run\n");
  init_debug_log(file.string());
  debug_log_line("this run");
  // An empty message still writes its line feed, hence the blank last line.
  debug_log_line("");
  EXPECT_EQ(read_file(file), "earlier run\nthis run\n\n");
}

TEST_F(DebugLogTest, UnopenablePathKeepsTheEarlierLog) {
  const auto file = temp.path() / "kept.log";
  write_file(temp.path() / "plain-file", "");
  init_debug_log(file.string());
  const std::string unopenable[] = {
      (temp.path() / "plain-file" / "debug.log").string(),  // parent is a file
      work.string(),                                        // a directory
  };
  for (const auto& path : unopenable) {
    init_debug_log(path);
    // Each path is logged after its own failed open, so both lines must appear in the kept file.
    debug_log_line(path);
  }
  EXPECT_EQ(read_file(file), unopenable[0] + "\n" + unopenable[1] + "\n");
}

TEST_F(DebugLogTest, NewFileGetsReadWriteBitsUnderTheUmask) {
  const auto file = temp.path() / "mode.log";
  // The umask belongs to the whole process, so it is restored right after the file is created.
  // Read and write bits for everyone, 0666, less 022 give 0644.
  const mode_t saved = ::umask(022);
  init_debug_log(file.string());
  ::umask(saved);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace vornix::tui
