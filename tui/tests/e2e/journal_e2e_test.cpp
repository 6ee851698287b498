// The order journal of the real vornix-tui in a tmux pane, against the
// in-tree DXtrade platform on 127.0.0.1: a journal that cannot start says so
// on the screen and after the exit; an order sent just before "q" is in the
// journal, and the shell gets no diagnostic lines, only the session log's
// name; a full disk holds rows back in memory and says so.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <optional>
#include <string>

#include "e2e_support.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::tui {
namespace {

using testing::e2e::Tmux;
using namespace std::chrono_literals;

vornix::testing::FakeDxtradeOptions credentials() {
  vornix::testing::FakeDxtradeOptions options;
  options.username = "journal-trader";
  options.password = "journal-pass";
  return options;
}

// The platform trades on its paper book (DEMO-1 holds AAPL and MSFT and the
// greeting carries the quotes); its market only moves when told to.
vornix::testing::DxtradePlatformOptions paper_platform() {
  vornix::testing::DxtradePlatformOptions options;
  options.paper_trading = vornix::testing::PaperTradingOptions{.step_every = 0ms};
  return options;
}

// One run of the program against the paper platform, with HOME at `home`.
struct PaperRun {
  // The runs send the same order on purpose a moment apart: the guards
  // against a held key and a doubled order are off.
  explicit PaperRun(std::filesystem::path home_dir) : home(std::move(home_dir)) {
    testing::write_file(home / ".config/vornix/config.toml",
                        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + fake.base_url() +
                            "\"\n\n[account]\nduplicate_window_ms = 0\n"
                            "\n[tui]\nrefresh_ms = 100\nhotkey_repeat_ms = 0\n");
  }

  // Starts the program and connects with "c".
  void start_and_connect() {
    testing::e2e::start_tui_in_pane(tmux, home, fake.options().username, fake.options().password);
    ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
    tmux.keys("c");
    ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DEMO-1", " Positions (2) "}, {"DISCONNECTED"}, screen)) << screen;
  }

  // The first position (AAPL) becomes the symbol the hotkeys trade.
  void select_first_position() {
    tmux.press("Down");
    ASSERT_TRUE(tmux.wait_for({}, {"navigate to a position or order"}, screen)) << screen;
  }

  std::filesystem::path journal() const { return home / ".local/share/vornix/orders.db"; }

  std::filesystem::path home;
  vornix::testing::FakeDxtrade fake{credentials()};
  vornix::testing::DxtradePlatform platform{fake, paper_platform()};
  Tmux tmux;
  std::string screen;
};

// Rows of the journal at `db` for the instrument; none when it cannot be read.
std::optional<int> rows_for(const std::filesystem::path& db, const std::string& instrument) {
  sqlite3* raw = nullptr;
  std::optional<int> rows;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM orders WHERE instrument = ?1", -1, &count, nullptr) ==
            SQLITE_OK &&
        sqlite3_bind_text(count, 1, instrument.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      rows = sqlite3_column_int(count, 0);
    }
    sqlite3_finalize(count);
  }
  sqlite3_close(raw);
  return rows;
}

bool tmux_missing() { return !testing::e2e::tmux_installed(); }
constexpr const char* kNoTmux = "tmux is not installed; the end-to-end run needs a terminal";

// A plain file where the journal's directories must go (which stops root
// too): the status line says the journal is off, and the same line is on
// standard error after the exit.
TEST(JournalEndToEnd, AJournalThatCannotStartIsShownAndReportedAfterTheExit) {
  if (tmux_missing()) GTEST_SKIP() << kNoTmux;
  testing::TempDir home;
  PaperRun run(home.path());
  testing::write_file(home.path() / ".local", "a file where the journal's directory must go");
  run.start_and_connect();
  const std::string line = "Journal off: Failed to create DB directory: Not a directory";
  ASSERT_TRUE(run.tmux.wait_for({line, "JOURNAL OFF"}, {}, run.screen)) << run.screen;

  run.tmux.keys("q");
  ASSERT_TRUE(run.tmux.wait_for({"vornix-exit=0"}, {}, run.screen)) << run.screen;
  const auto after_screen = run.screen.find(line);
  ASSERT_NE(after_screen, std::string::npos) << run.screen;
  EXPECT_LT(after_screen, run.screen.find("vornix-exit=0")) << "written before the program ended";
}

// "!" (buy 1 of the selected symbol) and "q" in one burst, with no other
// call out: the broker books the order and pushes its update while the quit
// is under way. The quit waits for that update, so the journal has the
// order's row in every run that sent it. Meanwhile the "[order]" lines of
// the placement went to the session log, and after the exit the shell shows
// its name and no diagnostic line. VORNIX_QUIT_RUNS sets the number of runs
// that send the order (3 by default).
TEST(JournalEndToEnd, AnOrderSentJustBeforeQuitIsJournaledAndTheShellGetsOnlyTheSessionLogsName) {
  if (tmux_missing()) GTEST_SKIP() << kNoTmux;
  const char* asked = std::getenv("VORNIX_QUIT_RUNS");
  const int wanted = asked != nullptr ? std::atoi(asked) : 3;
  int runs = 0;
  int sent = 0;
  int journaled = 0;
  for (int number = 1; sent < wanted && number <= 4 * wanted; ++number) {
    ++runs;
    SCOPED_TRACE("run " + std::to_string(number));
    testing::TempDir home;
    PaperRun run(home.path());
    run.start_and_connect();
    run.select_first_position();
    // Once the refresh is answered, the selection's quote subscription is
    // too: the order is the only call out when "q" comes.
    run.tmux.keys("r");
    ASSERT_TRUE(run.tmux.wait_for({"Refreshed"}, {}, run.screen)) << run.screen;

    run.tmux.keys("!q");
    ASSERT_TRUE(run.tmux.wait_for({"vornix-exit=0"}, {}, run.screen)) << run.screen;
    // The quit may come before the worker has taken the order up: then it
    // drops it unsent and says so, and there is nothing to journal.
    if (run.screen.find("Disconnected — 1 call to the broker not sent") != std::string::npos) continue;
    ++sent;
    if (rows_for(run.journal(), "AAPL").value_or(0) > 0) ++journaled;

    EXPECT_EQ(run.screen.find("[order]"), std::string::npos) << run.screen;
    const std::string named = "Diagnostics of this session: " + (home.path() / ".local/state/vornix/session-").string();
    ASSERT_NE(run.screen.find(named), std::string::npos) << run.screen;
    const auto log = std::filesystem::directory_iterator(home.path() / ".local/state/vornix")->path();
    EXPECT_NE(testing::read_file(log).find("[order] POST "), std::string::npos);
  }
  std::cout << "[ figure ] the order's row after \"!q\": in " << journaled << " of the " << sent
            << " runs that sent it (" << runs << " runs)\n";
  EXPECT_EQ(sent, wanted);
  EXPECT_EQ(journaled, sent);
}

// A small tmpfs of the test's own, unmounted at the end; mounted() is false
// where the test may not mount one (not root, a container without the
// right), with the reason in why().
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& where) : where_(where) {
    std::filesystem::create_directories(where_);
    if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Writes a filler file until the disk is full.
  void fill() {
    std::ofstream filler(where_ / "filler", std::ios::binary | std::ios::app);
    const std::string block(4096, 'f');
    for (int i = 0; i < 1000 && filler.write(block.data(), block.size()) && filler.flush(); ++i) {
    }
  }
  void make_room() { std::filesystem::remove(where_ / "filler"); }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string why_;
};

// HOME on a 256 KiB disk that fills up after the connect: orders placed
// then are kept in memory while the title says JOURNAL OFF and the status
// line why; once the disk has room they are written and the badge goes. One
// placed while the disk is full again is still unwritten at "q", and the
// shell is told how many rows could not be written. (The same logic without
// a mount: OrderLoggerTest.RowsTheDatabaseRefusesAreKeptAndWrittenOnceItHasRoom.)
TEST(JournalEndToEnd, RowsWaitInMemoryWhileTheDiskIsFullAndTheShellLearnsWhatWasLost) {
  if (tmux_missing()) GTEST_SKIP() << kNoTmux;
  testing::TempDir scratch;
  SmallDisk disk(scratch.path() / "home");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.why() << ")";
  PaperRun run(scratch.path() / "home");
  run.start_and_connect();
  ASSERT_TRUE(testing::e2e::eventually([&] { return rows_for(run.journal(), "NVDA").value_or(0) > 0; }))
      << "the greeting's order is journaled";
  run.select_first_position();

  disk.fill();
  run.tmux.keys("!");
  const std::string off = "Journal off: Failed to write orders: database or disk is full";
  ASSERT_TRUE(run.tmux.wait_for({"JOURNAL OFF", off}, {}, run.screen)) << run.screen;
  run.tmux.keys("!");
  // The order's answer, or its fill told after it.
  ASSERT_TRUE(testing::e2e::eventually([&] {
    run.screen = run.tmux.screen();
    return run.screen.find("→ order 5003") != std::string::npos ||
           run.screen.find("(order 5003)") != std::string::npos;
  })) << run.screen;
  EXPECT_NE(run.screen.find("JOURNAL OFF"), std::string::npos) << run.screen;
  EXPECT_EQ(rows_for(run.journal(), "AAPL"), 0);

  disk.make_room();
  ASSERT_TRUE(run.tmux.wait_for({"Journal back on: "}, {"JOURNAL OFF"}, run.screen)) << run.screen;
  EXPECT_GE(rows_for(run.journal(), "AAPL").value_or(0), 2) << "both orders, written from memory";

  disk.fill();
  run.tmux.keys("!");
  ASSERT_TRUE(run.tmux.wait_for({"JOURNAL OFF", off}, {}, run.screen)) << run.screen;
  run.tmux.keys("q");
  ASSERT_TRUE(run.tmux.wait_for({"vornix-exit=0"}, {}, run.screen)) << run.screen;
  EXPECT_TRUE(std::regex_search(run.screen, std::regex(R"(\[journal\] \d+ rows? could not be written to the order )"
                                                       R"(journal \(Failed to write orders: database or disk is )"
                                                       R"(full\))")))
      << run.screen;
}

}  // namespace
}  // namespace vornix::tui
