/*
 * Exercises the debug log on real files: where a configured path lands, how lines are added, what
 * an unusable path changes and which modes result. The open log belongs to the whole process:
 * debug_log_line() takes no handle and writes to the file that init_debug_log() last managed to
 * open, so each test opens its own first. Working directory, HOME, umask and standard error are
 * process-wide too and are put back afterwards.
 */
#include "program/debug_log.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "stderr_pty.hpp"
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
  // Only work is created. home stays missing, so the tilde case also needs its parent folders
  // made.
  void SetUp() override { std::filesystem::create_directories(work); }
};

// Where a configured path lands. The working directory is `work`.
TEST_F(DebugLogTest, PathsAndTheirFiles) {
  ScopedWorkingDir cwd(work);
  const struct {
    const char* name;
    bool home_set;
    std::string path;
    // A leading "~/" is replaced by HOME, or dropped when HOME is unset, which leaves a path
    // relative to work. "~" alone and "~someone" are ordinary file names.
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
    EXPECT_EQ(read_file(c.file), std::string(c.name) + "\n");
  }
}

TEST_F(DebugLogTest, AppendsToAnExistingFile) {
  const auto file = temp.path() / "debug.log";
  write_file(file, "earlier run\n");
  init_debug_log(file.string());
  debug_log_line("this run");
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
    debug_log_line(path);
  }
  // Both lines written after a failed open land in the earlier file, in order.
  EXPECT_EQ(read_file(file), unopenable[0] + "\n" + unopenable[1] + "\n");
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Masks off the file type, keeping the permission and special bits.
  return info.st_mode & 07777;
}

// The debug log records what the user traded: it is created 0600 in folders
// created 0700, whatever the umask. A looser file from an earlier run is
// tightened and the user told so on standard error, once; a folder that
// existed before is left as it was.
TEST_F(DebugLogTest, FileIsPrivateAndALooserOneIsTightenedOnce) {
  const auto file = temp.path() / "logs" / "deeper" / "mode.log";
  const auto told = temp.path() / "stderr.txt";
  const int told_fd = ::open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(told_fd, 0);
  StderrTo to_file(told_fd);
  // Under this umask, files and folders created with the usual modes would come out as 0644 and
  // 0755, so the modes below must have been asked for.
  const mode_t saved = ::umask(022);
  std::filesystem::permissions(temp.path(), std::filesystem::perms(0755));

  init_debug_log(file.string());
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(temp.path() / "logs"), 0700u);
  EXPECT_EQ(mode_of(temp.path()), 0755u) << "not ours: left as it was";
  EXPECT_EQ(read_file(told), "");

  std::filesystem::permissions(file, std::filesystem::perms(0644));
  init_debug_log(file.string());
  EXPECT_EQ(mode_of(file), 0600u);
  // The file is already 0600 here, so this call must add no second notice.
  init_debug_log(file.string());
  EXPECT_EQ(read_file(told), file.string() + " was open to other users (mode 0644); it is now 0600\n");
  ::umask(saved);
  ::close(told_fd);
}

}  // namespace
}  // namespace vornix::tui
