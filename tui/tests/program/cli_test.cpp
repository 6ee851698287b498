// The real vornix-tui binary, started as a user would start it, with HOME in
// a scratch directory.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.hpp"

// POSIX leaves the declaration of this variable to the program. It stands outside the namespaces
// because it must name the C library's global.
extern char** environ;

namespace vornix::tui {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A run that did not exit normally keeps status -1, which no case here expects.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  TempDir temp;
  // Initialised from temp, so it has to stay declared after it: members are initialised in the
  // order of their declaration.
  std::filesystem::path home = temp.path() / "home";

  void SetUp() override { std::filesystem::create_directories(home); }

  // Runs the program with the test's own environment, apart from HOME and LANG, and returns copies
  // of what it wrote. The output files are reused and truncated by the next run in the same test.
  Outcome run(const std::vector<std::string>& args) {
    const auto out_path = temp.path() / "stdout";
    const auto err_path = temp.path() / "stderr";

    std::vector<std::string> env_text;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      // The inherited entries are dropped before the new ones are added. With two HOME entries in
      // the block, a lookup that stops at the first would find the developer's real home and load
      // the configuration there.
      if (text.starts_with("HOME=") || text.starts_with("LANG=")) continue;
      env_text.emplace_back(text);
    }
    env_text.push_back("HOME=" + home.string());
    env_text.push_back("LANG=C.UTF-8");

    std::vector<std::string> argv_text{VORNIX_TUI_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // Both arrays point into the strings collected above, so they are filled only once those
    // vectors have stopped growing. Each ends with the null pointer that execve uses to find its
    // end.
    std::vector<char*> argv_ptrs, env_ptrs;
    for (auto& a : argv_text) argv_ptrs.push_back(a.data());
    argv_ptrs.push_back(nullptr);
    for (auto& e : env_text) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);

    // Everything that allocates is done before the fork, which leaves the child with system calls
    // only. Status 127 means that the program could not be started.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
      ::_exit(127);
    }
    Outcome outcome;
    int wait_status = 0;
    if (pid > 0 && ::waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
      outcome.status = WEXITSTATUS(wait_status);
    }
    outcome.out = read_file(out_path);
    outcome.err = read_file(err_path);
    return outcome;
  }

  // Returns the path so that a test can write a file and name it in one statement. The extra text
  // follows the [broker] table and must therefore begin with a table header.
  std::filesystem::path write_config(const std::filesystem::path& path, const std::string& extra) {
    write_file(path, "[broker]\nbase_url = \"https://demo.example\"\n" + extra);
    return path;
  }
};

TEST_F(CliTest, HelpVersionAndBadCommandLines) {
  const struct {
    std::vector<std::string> args;
    int status;
    // An empty list is an expectation too: that stream must then stay completely empty. This
    // checks that help goes to standard output alone and usage errors to standard error alone.
    std::vector<std::string> in_stdout;
    std::vector<std::string> in_stderr;
  } cases[] = {
      {{"--help"},
       0,
       {"Vornix Trader TUI", "Usage: vornix-tui", "-c,--config CONFIG", "Path to config file",
        "--debug-log DEBUG_LOG", "Write debug logs to this file (overrides config tui.debug_log)",
        "--connect", "--demo", "-V,--version"},
       {}},
      {{"-h"}, 0, {"Usage: vornix-tui"}, {}},
      {{"--version"}, 0, {"0.9.9 (550e10f7)"}, {}},
      {{"-V"}, 0, {"0.9.9 (550e10f7)"}, {}},
      {{"--bogus"}, 2, {}, {"Usage: vornix-tui", "--bogus"}},
      {{"positional"}, 2, {}, {"Usage: vornix-tui", "positional"}},
      {{"-c"}, 2, {}, {"Usage: vornix-tui", "config"}},
      {{"--debug-log"}, 2, {}, {"Usage: vornix-tui", "debug-log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status);
    for (const auto& text : c.in_stdout) EXPECT_NE(outcome.out.find(text), std::string::npos) << outcome.out;
    for (const auto& text : c.in_stderr) EXPECT_NE(outcome.err.find(text), std::string::npos) << outcome.err;
    if (c.in_stdout.empty()) {
      EXPECT_EQ(outcome.out, "");
    }
    if (c.in_stderr.empty()) {
      EXPECT_EQ(outcome.err, "");
    }
  }
}

TEST_F(CliTest, MissingConfigFileEndsWithStatusOne) {
  const std::string missing = (temp.path() / "missing.toml").string();
  const Outcome outcome = run({"-c", missing});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Config error: config error: Config file not found: " + missing +
                             ". Copy config.example.toml to " + missing + "\n");
  EXPECT_EQ(outcome.out, "");
}

TEST_F(CliTest, LoadsTheGivenOrTheDefaultConfig) {
  // Each file names its own debug log, so the log that appears tells which
  // configuration was loaded. Without a terminal the start then stops at the
  // screen with a TUI error, after the configuration and the debug log.
  const auto log_of = [&](const std::string& name) { return temp.path() / (name + ".log"); };
  const auto debug_log_line = [&](const std::string& name) {
    return "[tui]\ndebug_log = \"" + log_of(name).string() + "\"\n";
  };
  // Both files exist in every case, so the runs with -c or --config also show that the given file
  // wins over a default that could have been loaded.
  const auto given = write_config(temp.path() / "given.toml", debug_log_line("given"));
  write_config(home / ".config" / "vornix" / "config.toml", debug_log_line("fallback"));
  const struct {
    std::vector<std::string> args;
    std::string loaded;
  } cases[] = {
      {{"-c", given.string()}, "given"},
      {{"--config", given.string()}, "given"},
      {{}, "fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loaded);
    // A log left by the previous case would make the existence checks below meaningless. Removing
    // a file that is not there is no error.
    std::filesystem::remove(log_of("given"));
    std::filesystem::remove(log_of("fallback"));
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 1);
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(outcome.err.rfind("TUI error: ", 0), 0u) << outcome.err;
    EXPECT_TRUE(std::filesystem::exists(log_of(c.loaded)));
    EXPECT_FALSE(std::filesystem::exists(log_of(c.loaded == "given" ? "fallback" : "given")));
  }
}

TEST_F(CliTest, CommandLineDebugLogWinsOverTheConfiguredOne) {
  const auto configured = temp.path() / "configured.log";
  // The folder does not exist yet, so the log can appear only if the program creates its folder as
  // well.
  const auto given = temp.path() / "given" / "cli.log";
  const auto config = write_config(temp.path() / "config.toml",
                                   "[tui]\ndebug_log = \"" + configured.string() + "\"\n");

  // The debug log opens before the terminal is taken over, so a run without
  // a terminal (exit 1 at the screen) has already chosen its file.
  ASSERT_EQ(run({"-c", config.string(), "--debug-log", given.string()}).status, 1);
  EXPECT_TRUE(std::filesystem::exists(given));
  EXPECT_FALSE(std::filesystem::exists(configured));

  // The counterpart: without the option the configured log does appear, so its absence above was
  // the option's doing and not a configuration that was ignored.
  ASSERT_EQ(run({"-c", config.string()}).status, 1);
  EXPECT_TRUE(std::filesystem::exists(configured));
}

}  // namespace
}  // namespace vornix::tui
