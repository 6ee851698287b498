// `vornix-tui --check-config`: the real binary's output and exit status.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace vornix::tui {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// What one run left behind. The status stays -1 when the fork or the wait failed or a signal ended
// the program; a real exit status lies between 0 and 255, so the two cannot be confused.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs vornix-tui with these arguments, HOME in the scratch directory and
// standard input from /dev/null.
Outcome run_tui(const TempDir& temp, const std::vector<std::string>& args) {
  // Plain files instead of pipes let the parent wait first and read afterwards: the child cannot
  // block on a full pipe that nobody is draining yet.
  const auto out_path = temp.path() / "stdout";
  const auto err_path = temp.path() / "stderr";
  // putenv keeps the pointer it is given instead of copying the text, so the string is built here,
  // where it outlives the child's call to execv.
  const std::string home = "HOME=" + (temp.path() / "home").string();
  std::vector<std::string> argv_text{VORNIX_TUI_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // execv takes a null-terminated array of mutable char pointers. These point into the strings of
  // argv_text, which must not grow after this loop: a reallocation would leave them dangling.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child only redirects its three standard streams, sets HOME and becomes the program. If
  // execv returns, it failed, and _exit(127) ends the child without running the test process's
  // exit handlers or flushing its copied buffers.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // O_TRUNC matters because several tests run the program more than once in the same directory;
    // otherwise the tail of a longer earlier output would survive.
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::putenv(const_cast<char*>(home.c_str()));
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Outcome outcome;
  int wait_status = 0;
  // The check of pid comes first because waitpid(-1) would wait for any child after a failed fork.
  if (pid > 0 && ::waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
    outcome.status = WEXITSTATUS(wait_status);
  }
  outcome.out = read_file(out_path);
  outcome.err = read_file(err_path);
  return outcome;
}

// The base most cases build on. It ends inside the [broker] table, so whatever is appended has to
// open a table of its own or it would be read as a broker setting.
constexpr const char* kBroker = "[broker]\nbase_url = \"https://dx.example\"\n";

TEST(CheckConfig, CleanFileExitsZero) {
  TempDir temp;
  const auto path = temp.path() / "config.toml";
  write_file(path, kBroker);
  const Outcome outcome = run_tui(temp, {"--check-config", "-c", path.string()});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "No configuration warnings\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(CheckConfig, WarningsExitOne) {
  TempDir temp;
  const auto path = temp.path() / "config.toml";
  // Three mistakes give four warnings: the key q is both taken by a built-in and bound to an
  // unknown action, and each problem gets its own line. Hotkeys are numbered from 1 in file order.
  write_file(path, std::string(kBroker) + "[account]\nallow_lve = true\n[[hotkeys]]\nkey = \"F5\"\naction = \"limit_buy\"\n"
                                          "[[hotkeys]]\nkey = \"q\"\naction = \"buy\"\n");
  const Outcome outcome = run_tui(temp, {"--check-config", "-c", path.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "Config warning: allow_lve: unknown key in [account]; did you mean allow_live?\n"
            "Config warning: hotkey 1 (F5): not a key name: the key must be one printable ASCII character or Enter, "
            "Esc, Tab, Backspace, Up, Down, Left, Right or Space, after Shift+, Alt+ or Ctrl+\n"
            "Config warning: hotkey 2 (q): taken by the built-in key q (quit)\n"
            "Config warning: hotkey 2 (q): unknown action \"buy\" (limit_buy, limit_sell, close_half, "
            "close_position, cancel_all or flatten)\n");
  EXPECT_EQ(outcome.err, "");
  // Nothing is rewritten: the check moves no credentials and drops no key.
  EXPECT_NE(read_file(path).find("allow_lve"), std::string::npos);
}

// A live-capable configuration without any size limit is warned about; one
// limit, or no live trading, is enough. The example file stays clean.
TEST(CheckConfig, LiveTradingWithoutAnyLimitIsWarnedAbout) {
  // Serves twice: as the expected output and, further down, to decide whether a case should exit
  // with 1 or 0.
  const std::string warning =
      "Config warning: allow_live = true with neither max_order_quantity nor max_order_value: a live order of any "
      "size would be sent\n";
  const struct {
    const char* name;
    std::string account;
    std::string out;
  } cases[] = {
      {"live without limits", "allow_live = true\n", warning},
      {"live with a quantity limit", "allow_live = true\nmax_order_quantity = 100\n", "No configuration warnings\n"},
      {"live with a value limit", "allow_live = true\nmax_order_value = 5000\n", "No configuration warnings\n"},
      {"paper only without limits", "allow_live = false\n", "No configuration warnings\n"},
  };
  for (const auto& c : cases) {
    TempDir temp;
    const auto path = temp.path() / "config.toml";
    write_file(path, std::string(kBroker) + "[account]\n" + c.account);
    const Outcome outcome = run_tui(temp, {"--check-config", "-c", path.string()});
    EXPECT_EQ(outcome.out, c.out) << c.name;
    EXPECT_EQ(outcome.status, c.out == warning ? 1 : 0) << c.name;
  }
  TempDir temp;
  // The example is read from the source tree, so a setting added there that draws a warning fails
  // this test.
  const Outcome example = run_tui(temp, {"--check-config", "-c", VORNIX_SOURCE_DIR "/config.example.toml"});
  EXPECT_EQ(example.out, "No configuration warnings\n");
}

TEST(CheckConfig, DefaultPathAndLoadErrors) {
  TempDir temp;
  // Without -c, the file under HOME; missing, it is the start-up's error.
  Outcome outcome = run_tui(temp, {"--check-config"});
  const std::string default_path = (temp.path() / "home/.config/vornix/config.toml").string();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  // Warnings and load errors share exit status 1. The stream tells them apart: warnings go to
  // standard output, a configuration that does not load is reported on standard error and leaves
  // standard output empty.
  EXPECT_EQ(outcome.err, "Config error: config error: Config file not found: " + default_path +
                             ". Copy config.example.toml to " + default_path + "\n");

  // The hotkeys line has to precede kBroker: after the [broker] header TOML would read it as a key
  // of that table.
  write_file(default_path, "hotkeys = []\n" + std::string(kBroker));
  outcome = run_tui(temp, {"--check-config"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "No configuration warnings\n");

  write_file(default_path, "[broker]\nbroker_type = \"IBKR\"\n");
  outcome = run_tui(temp, {"--check-config"});
  EXPECT_EQ(outcome.status, 1);
  // Only the start is compared; the detail after the path is left open and printed if the check
  // fails.
  EXPECT_TRUE(outcome.err.starts_with("Config error: config error: Failed to parse " + default_path + ": "))
      << outcome.err;
}

// The IBKR line budget: a value out of range stops the start-up as any bad
// value does, a misspelt key is a warning.
TEST(CheckConfig, MarketDataLines) {
  TempDir temp;
  const auto path = temp.path() / "config.toml";
  write_file(path, std::string(kBroker) + "[ibkr]\nmarket_data_lines = 0\n");
  Outcome outcome = run_tui(temp, {"--check-config", "-c", path.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("`ibkr.market_data_lines` = 0 is out of range for a whole number from 1 to 10000"),
            std::string::npos)
      << outcome.err;

  // The same number setting with its last letter missing: the file still loads, so the complaint
  // moves from standard error to standard output.
  write_file(path, std::string(kBroker) + "[ibkr]\nmarket_data_line = 50\n");
  outcome = run_tui(temp, {"--check-config", "-c", path.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Config warning: market_data_line: unknown key in [ibkr]; did you mean market_data_lines?\n");
}

// Settings that load but cannot work: the connect would fail, the hotkey
// never fire, every press be refused or a price come out at 0 or less.
TEST(CheckConfig, SettingsThatCannotWorkAreWarnings) {
  TempDir temp;
  const auto path = temp.path() / "config.toml";
  // One broken setting for each warning expected below. Hotkey 2 asks for 100 where the account
  // table allows 10. Hotkey 3 adds -500 to the ask: an ask of 500 gives a price of 0, an ask of
  // 195 gives -305.
  write_file(path,
             "[broker]\nbase_url = \"127.0.0.1:46779\"\n[account]\nmax_order_quantity = 10\n"
             "[[hotkeys]]\nkey = \"Ctrl+1\"\naction = \"limit_buy\"\n"
             "[[hotkeys]]\nkey = \"Alt+1\"\naction = \"limit_buy\"\nquantity = 100\n"
             "[[hotkeys]]\nkey = \"Alt+2\"\naction = \"limit_buy\"\nprice_offset = -500\n");
  const Outcome outcome = run_tui(temp, {"--check-config", "-c", path.string()});
  EXPECT_EQ(outcome.status, 1);
  // The whole text is compared, so the order counts too: the broker setting first, then the
  // hotkeys as they stand in the file.
  EXPECT_EQ(outcome.out,
            "Config warning: base_url \"127.0.0.1:46779\" in [broker] must start with http:// or https://\n"
            "Config warning: hotkey 1 (Ctrl+1): terminals cannot report Ctrl and 1 together (they send 1 alone, "
            "another key or nothing), so it never fires\n"
            "Config warning: hotkey 2 (Alt+1): quantity 100 is above max_order_quantity 10: every press would be "
            "refused\n"
            "Config warning: hotkey 3 (Alt+2): price_offset -500 gives a price of 0 or less whenever the ask is 500 "
            "or lower\n");
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace vornix::tui
