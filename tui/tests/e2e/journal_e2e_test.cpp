// The order journal of the real vornix-tui in a tmux pane, against the
// in-tree DXtrade platform on 127.0.0.1: an order placed with a hotkey and
// "q" pressed in the same burst is in orders.db after the exit, and a
// journal that cannot start says so on the screen and after the exit.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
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

// Rows of the journal that match `where`, read through a connection of the
// test's own; -1 when the file or its table cannot be read.
std::int64_t journal_rows(const std::filesystem::path& db_path, const std::string& where) {
  sqlite3* db = nullptr;
  std::int64_t rows = -1;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    const std::string sql = "SELECT COUNT(*) FROM orders WHERE " + where;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &count, nullptr) == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW) {
      rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
  }
  sqlite3_close(db);
  return rows;
}

class JournalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
    testing::write_file(home.path() / ".config/vornix/config.toml",
                        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + fake.base_url() +
                            "\"\n\n[tui]\nrefresh_ms = 100\n");
  }

  // Starts the program and connects with "c".
  void start_and_connect() {
    testing::e2e::start_tui_in_pane(tmux, home.path(), fake.options().username, fake.options().password);
    ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
    tmux.keys("c");
    ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DEMO-1", " Positions (2) "}, {"DISCONNECTED"}, screen)) << screen;
  }

  testing::TempDir home;
  vornix::testing::FakeDxtrade fake{credentials()};
  vornix::testing::DxtradePlatform platform{fake, paper_platform()};
  Tmux tmux;
  std::string screen;
};

// "!" buys one of the selected position's symbol at the ask and "q" follows
// in the same burst: the platform's push of the new order comes in while the
// program quits, and the quit journals it before the journal stops.
TEST_F(JournalEndToEnd, AnOrderPlacedJustBeforeQuitIsInTheJournal) {
  start_and_connect();
  // Selecting a position makes its symbol, quoted, the active one.
  tmux.press("Down");
  ASSERT_TRUE(tmux.wait_for({"  Bid "}, {}, screen)) << screen;

  tmux.keys("!q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
  ASSERT_EQ(fake.server().requests_to("/api/orders/single").size(), 1u) << "one order was placed";
  EXPECT_GE(journal_rows(home.path() / ".local/share/vornix/orders.db",
                         "side = 'BUY' AND quantity = 1"),
            1)
      << "the order placed before the quit is journaled";
}

// A plain file where the journal's directories must go (which stops root
// too): the status line says the journal is off, and the same line is on
// standard error after the exit.
TEST_F(JournalEndToEnd, AJournalThatCannotStartIsShownAndReportedAfterTheExit) {
  testing::write_file(home.path() / ".local", "a file where the journal's directory must go");
  start_and_connect();
  const std::string line = "Journal off: Failed to create DB directory: Not a directory";
  ASSERT_TRUE(tmux.wait_for({line}, {}, screen)) << screen;

  tmux.keys("q");
  ASSERT_TRUE(tmux.wait_for({"vornix-exit=0"}, {}, screen)) << screen;
  const auto after_screen = screen.find(line);
  ASSERT_NE(after_screen, std::string::npos) << screen;
  EXPECT_LT(after_screen, screen.find("vornix-exit=0")) << "written before the program ended";
}

}  // namespace
}  // namespace vornix::tui
