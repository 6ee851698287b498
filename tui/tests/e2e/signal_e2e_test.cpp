// Termination signals sent to the real vornix-tui in a tmux pane, connected
// to the in-tree DXtrade platform on 127.0.0.1 (accounts DEMO-1 current,
// DEMO-2, LIVE-1; a position of 100 AAPL; a WORKING order 7001).
//
// SIGTERM, SIGHUP and SIGINT end the program the way "q" does: the journal
// has every order of a 2,000-order push that arrived just before, the
// terminal is given back, the "[order]" lines held while the screen was up
// reach standard error (the pane), and the process dies of the signal. A
// second signal during a shutdown that cannot finish (the journal's file
// locked by another process) ends the program at once, the terminal given
// back all the same.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.hpp"
#include "vornix/testing/dxtrade_frames.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::tui {
namespace {

using Json = nlohmann::json;
using testing::e2e::Tmux;
namespace frames = vornix::testing::dxtrade_frames;

constexpr int kBurst = 2'000;

// A connection of the test's own on the journal's file.
class Journal {
 public:
  explicit Journal(const std::filesystem::path& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
    sqlite3_busy_timeout(db_, 10'000);
  }
  ~Journal() { sqlite3_close(db_); }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  std::int64_t rows() {
    sqlite3_stmt* count = nullptr;
    std::int64_t n = -1;
    if (sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM orders", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      n = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
    return n;
  }
  bool execute(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  sqlite3* db_ = nullptr;
};

// One program in its own pane, connected, with a burst of orders applied and
// the "[order]" lines of one placed order held back.
class QuitSignalRun {
 public:
  static vornix::testing::FakeDxtradeOptions credentials() {
    vornix::testing::FakeDxtradeOptions options;
    options.username = "signal-trader";
    options.password = "signal-pass";
    return options;
  }

  std::filesystem::path journal_path() const { return home.path() / ".local/share/vornix/orders.db"; }

  // Connects and places an order through the form; returns false (with the
  // screen in `screen`) when a step does not show.
  bool connect_and_order() {
    testing::write_file(home.path() / ".config/vornix/config.toml",
                        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + fake.base_url() +
                            "\"\n\n[tui]\nrefresh_ms = 100\n");
    testing::e2e::start_tui_in_pane(tmux, home.path(), fake.options().username, fake.options().password);
    if (!tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) return false;
    tmux.keys("c");
    if (!tmux.wait_for({" CONNECTED", "DEMO-1", " Orders (1) "}, {"DISCONNECTED"}, screen)) return false;
    if (!fake.server().wait_for_websockets(1)) return false;

    // An order through the form: its "[order]" lines are always written and,
    // while the screen is up, held back.
    tmux.press("Down");
    if (!tmux.wait_for({"  AAPL  no quote"}, {}, screen)) return false;
    fake.server().push_text(
        frames::quotes(Json::array({{{"symbol", "AAPL"}, {"bid", 10.0}, {"ask", 10.25}, {"markPrice", 10.1}}})));
    if (!tmux.wait_for({"Ask 10.25"}, {}, screen)) return false;
    tmux.keys("b");
    if (!tmux.wait_for({" Buy AAPL ", "Price 10.25"}, {}, screen)) return false;
    tmux.keys("3");
    tmux.press("Enter");
    return tmux.wait_for({"Sent: "}, {"[order]"}, screen);
  }

  // A push of kBurst orders, shown on the screen.
  bool burst() {
    Json burst = Json::array();
    for (int i = 0; i < kBurst; ++i) {
      burst.push_back({{"orderId", 100'000 + i},
                       {"orderChainId", 100'000 + i},
                       {"version", 1},
                       {"status", "WORKING"},
                       {"instrument", "AAPL"},
                       {"quantity", 1},
                       {"timeInForce", "DAY"}});
    }
    fake.server().push_text(frames::orders("DEMO-1", burst));
    // On the screen means applied, and handed to the journal before that.
    return tmux.wait_for({" Orders (" + std::to_string(kBurst + 1) + ") "}, {}, screen);
  }

  pid_t pid() const { return static_cast<pid_t>(std::stol(testing::read_file(testing::e2e::tui_pid_file(home.path())))); }

  // Waits for the pane's exit line; returns its status, or -1.
  int exit_status() {
    if (!testing::e2e::eventually([&] {
          screen = tmux.screen();
          return screen.find("vornix-exit=") != std::string::npos;
        })) {
      return -1;
    }
    const std::size_t at = screen.find("vornix-exit=") + std::string("vornix-exit=").size();
    return std::stoi(screen.substr(at));
  }

  void expect_terminal_given_back() {
    EXPECT_EQ(tmux.pane_flag("alternate_on"), "0\n") << "the main screen is back";
    EXPECT_EQ(tmux.pane_flag("cursor_flag"), "1\n") << "the cursor is visible again";
    const std::string modes = testing::read_file(testing::e2e::stty_after(home.path()));
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
  }

  testing::TempDir home;
  vornix::testing::FakeDxtrade fake{credentials()};
  vornix::testing::DxtradePlatform platform{fake};
  Tmux tmux;
  std::string screen;
};

TEST(TuiSignalsEndToEnd, EachQuitSignalEndsTheProgramTheWayQDoes) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";

  const struct {
    const char* name;
    int signal;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuitSignalRun run;
    ASSERT_TRUE(run.connect_and_order()) << run.screen;
    ASSERT_TRUE(run.burst()) << run.screen;

    ASSERT_EQ(::kill(run.pid(), c.signal), 0);
    EXPECT_EQ(run.exit_status(), 128 + c.signal) << run.screen << "\n(the process dies of the signal)";
    run.expect_terminal_given_back();
    EXPECT_EQ(run.screen.find("[order] payload: "), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("Diagnostics of this session: "), std::string::npos)
        << run.screen << "\n(after the terminal is given back, the line that names the session log)";
    Journal journal(run.journal_path());
    EXPECT_EQ(journal.rows(), kBurst + 1) << "the whole push, and order 7001 that came with the connect";
  }
}

TEST(TuiSignalsEndToEnd, ASecondSignalDuringAStuckShutdownEndsAtOnce) {
  if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";

  QuitSignalRun run;
  ASSERT_TRUE(run.connect_and_order()) << run.screen;
  // Another process holds the journal's write lock: the journal cannot write
  // the push, and the shutdown waits for it (for seconds).
  ASSERT_TRUE(testing::e2e::eventually([&] { return std::filesystem::exists(run.journal_path()); }));
  Journal other(run.journal_path());
  ASSERT_TRUE(testing::e2e::eventually([&] { return other.rows() == 1; }))
      << "the journal has made its table and written order 7001, which came with the connect";
  ASSERT_TRUE(other.execute("BEGIN IMMEDIATE"));
  ASSERT_TRUE(run.burst()) << run.screen;

  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  // Only lets the first signal be taken; the shutdown waits far longer.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(::kill(run.pid(), SIGHUP), 0);

  EXPECT_EQ(run.exit_status(), 128 + SIGHUP) << run.screen << "\n(the second signal ends the process)";
  run.expect_terminal_given_back();
  other.execute("ROLLBACK");
}

}  // namespace
}  // namespace vornix::tui
