#include "session/session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../file_size_limit.hpp"
#include "../stderr_pty.hpp"
#include "../test_support.hpp"
#include "loop_support.hpp"
#include "program/debug_log.hpp"
#include "program/diagnostic_capture.hpp"
#include "program/run_tui.hpp"
#include "vornix/core/diagnostics.hpp"

namespace vornix::tui {
namespace {

using testing::BrokerCalls;
using testing::FakeHandle;
using testing::FakeStreamer;
using testing::order;
using testing::state_with_account;
using ConnectResult = core::Result<core::BrokerSession>;

// Rows in the journal's file, read through a connection of the test's own.
std::int64_t journal_rows(const std::filesystem::path& db_path) {
  sqlite3* db = nullptr;
  std::int64_t rows = -1;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM orders", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
  }
  sqlite3_close(db);
  return rows;
}

// The journal of an installed session lives under HOME; the debug log shows
// what the connect check wrote.
class SessionTest : public ::testing::Test {
 protected:
  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::shared_ptr<BrokerCalls> calls = std::make_shared<BrokerCalls>();

  void SetUp() override { init_debug_log((home.path() / "debug.log").string()); }

  std::string debug_log() const { return testing::read_file(home.path() / "debug.log"); }

  // An App waiting for a connect, and the sending end the connect thread
  // would hold.
  std::pair<App, core::Sender<ConnectResult>> connecting_app() {
    App app;
    auto [tx, rx] = core::make_channel<ConnectResult>();
    app.connect_rx = std::move(rx);
    app.connecting = true;
    app.status = "Connecting to dxTrade…";
    return {std::move(app), std::move(tx)};
  }

  core::BrokerSession session(std::unique_ptr<core::BrokerStreamer> streamer, std::string account = "ACC-1") {
    return core::BrokerSession{state_with_account(account), std::make_shared<FakeHandle>(calls), std::move(streamer)};
  }

  // Starts a journal in App, one that tells App's sent orders of updates.
  static void start_journal(App& app) {
    auto logger = OrderLogger::start(app.sent_orders);
    ASSERT_TRUE(logger.has_value()) << logger.error();
    app.order_logger = std::move(*logger);
  }

  // What `run` writes to standard error: the lines for the user.
  std::string stderr_of(const std::function<void()>& run) const {
    const auto told = home.path() / "stderr.txt";
    const int told_fd = ::open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
      StderrTo to_file(told_fd);
      run();
    }
    ::close(told_fd);
    return testing::read_file(told);
  }
};

TEST_F(SessionTest, NothingArrivedChangesNothing) {
  auto [app, tx] = connecting_app();
  check_connect(app);
  EXPECT_TRUE(app.connecting);
  EXPECT_TRUE(app.connect_rx.has_value());
  EXPECT_EQ(app.status, "Connecting to dxTrade…");
}

TEST_F(SessionTest, ASessionIsInstalledWithItsStreamAndJournal) {
  auto [app, tx] = connecting_app();
  auto [event_tx, event_rx] = core::make_channel<core::BrokerEvent>();
  ASSERT_TRUE(tx.send(session(std::make_unique<FakeStreamer>(std::move(event_rx)))));

  check_connect(app);

  EXPECT_TRUE(app.connected());
  EXPECT_FALSE(app.connecting);
  EXPECT_FALSE(app.connect_rx.has_value());
  EXPECT_TRUE(app.event_rx.has_value());
  EXPECT_TRUE(app.order_logger.has_value());
  EXPECT_EQ(app.broker_name, "dxtrade");
  EXPECT_EQ(app.state.current_account_id(), "ACC-1");
  EXPECT_EQ(app.status, "Connected to dxtrade");
  EXPECT_EQ(debug_log(), "connected to dxtrade\n");
  // The stream handed over is the one the loop now reads.
  ASSERT_TRUE(event_tx.send(core::event::Heartbeat{}));
  EXPECT_TRUE(app.event_rx->try_receive().has_value());
}

// The orders a session starts with (a greeting's orders, the open orders of
// a connect) are journaled as pushed ones are: one row per order version.
TEST_F(SessionTest, TheOrdersASessionStartsWithReachTheJournal) {
  auto [app, tx] = connecting_app();
  auto [event_tx, event_rx] = core::make_channel<core::BrokerEvent>();
  auto s = session(std::make_unique<FakeStreamer>(std::move(event_rx)));
  auto working = order("o1", "c1");
  working.version = 1;
  auto other = order("o2", "c2", "WORKING", "MSFT");
  other.version = 3;
  s.state.orders = {working, other};
  ASSERT_TRUE(tx.send(std::move(s)));

  check_connect(app);
  ASSERT_TRUE(app.connected());
  // The same version pushed again keeps one row.
  ASSERT_TRUE(event_tx.send(core::event::Orders{"ACC-1", {working}}));
  do_disconnect(app);

  EXPECT_EQ(journal_rows(home.path() / ".local/share/vornix/orders.db"), 2);
}

TEST_F(SessionTest, AStreamThatFailsLeavesDisconnectedButStartsTheJournal) {
  auto [app, tx] = connecting_app();
  std::weak_ptr<core::BrokerHandle> handle;
  {
    auto s = session(std::make_unique<FakeStreamer>(core::Error::websocket("socket closed")));
    handle = s.handle;
    ASSERT_TRUE(tx.send(std::move(s)));
  }

  check_connect(app);

  EXPECT_FALSE(app.connected());
  EXPECT_TRUE(handle.expired()) << "the session's handle is released";
  EXPECT_FALSE(app.connecting);
  EXPECT_FALSE(app.connect_rx.has_value());
  EXPECT_FALSE(app.event_rx.has_value());
  EXPECT_TRUE(app.order_logger.has_value());
  EXPECT_EQ(app.status, "Stream failed: " + core::Error::websocket("socket closed").display());
  EXPECT_EQ(debug_log(), "stream failed: " + core::Error::websocket("socket closed").display() + "\n");
  EXPECT_EQ(calls->disconnects, 0);
}

TEST_F(SessionTest, AnErrorIsShownAndNoJournalStarts) {
  auto [app, tx] = connecting_app();
  const core::Error error = core::Error::login("bad password");
  ASSERT_TRUE(tx.send(core::fail(error)));

  check_connect(app);

  EXPECT_FALSE(app.connected());
  EXPECT_FALSE(app.connecting);
  EXPECT_FALSE(app.connect_rx.has_value());
  EXPECT_FALSE(app.order_logger.has_value());
  EXPECT_EQ(app.status, "Connection failed: " + error.display());
  EXPECT_EQ(debug_log(), "connection failed: " + error.display() + "\n");
}

TEST_F(SessionTest, AConnectThreadThatEndsWithoutAResultIsReported) {
  auto [app, tx] = connecting_app();
  { auto gone = std::move(tx); }

  check_connect(app);

  EXPECT_FALSE(app.connecting);
  EXPECT_FALSE(app.connect_rx.has_value());
  EXPECT_EQ(app.status, "Connection thread died");
}

TEST_F(SessionTest, DisconnectWhileConnectingReleasesTheLateSessionUnused) {
  auto [app, tx] = connecting_app();
  do_disconnect(app);
  EXPECT_EQ(app.status, "Disconnected");
  EXPECT_FALSE(app.connecting);

  auto [event_tx, event_rx] = core::make_channel<core::BrokerEvent>();
  std::weak_ptr<core::BrokerHandle> handle;
  {
    auto late = session(std::make_unique<FakeStreamer>(std::move(event_rx)));
    handle = late.handle;
    EXPECT_FALSE(tx.send(std::move(late))) << "nobody waits for the result any more";
  }
  check_connect(app);

  EXPECT_TRUE(handle.expired());
  EXPECT_EQ(calls->disconnects, 0) << "a session never installed is never disconnected";
  EXPECT_FALSE(app.connected());
  EXPECT_EQ(app.status, "Disconnected");
  EXPECT_FALSE(app.state.current_account_id().has_value());
}

TEST_F(SessionTest, DisconnectEndsTheSessionAndResetsOnlyItsPart) {
  App app;
  app.config.broker.base_url = "https://dx.example";
  app.config_editor.url = "edited";
  app.refresh_ms = 250;
  app.account_cursor = 2;
  app.orders_focused = true;

  app.handle = std::make_shared<FakeHandle>(calls);
  app.broker_name = "dxtrade";
  auto [event_tx, event_rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(event_rx);
  auto [connect_tx, connect_rx] = core::make_channel<ConnectResult>();
  app.connect_rx = std::move(connect_rx);
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  app.order_logger = std::move(*logger);
  app.order_logger->log_orders("ACC-1", {order("o1", "c1")});
  app.connecting = true;
  app.stream_closed = true;
  app.state = state_with_account("ACC-1");
  app.session_orders.emplace("c1", order("o1", "c1"));
  app.positions_table = term::TableState{1, 2, 3};
  app.orders_table = term::TableState{4, 0, 1};
  app.order_entry.symbol = "MSFT";
  app.order_entry.is_sell = true;
  app.active_symbol = "MSFT";
  app.mode = Mode::AccountSwitch;
  const core::Config config_before = app.config;
  const std::string editor_url_before = app.config_editor.url;

  do_disconnect(app);

  EXPECT_EQ(calls->disconnects, 1);
  // The journal writes what it was sent, then stops and closes the database
  // (SQLite removes the write-ahead log with the last connection). The bound
  // only keeps a fault from hanging the run.
  const auto db = home.path() / ".local/share/vornix/orders.db";
  for (int i = 0; i < 3000 && !(std::filesystem::exists(db) && !std::filesystem::exists(db.string() + "-wal")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal")) << "the journal has stopped";
  EXPECT_FALSE(app.handle);
  EXPECT_FALSE(app.order_logger.has_value());
  EXPECT_FALSE(app.event_rx.has_value());
  EXPECT_FALSE(event_tx.send(core::event::Heartbeat{})) << "the broker threads find their sends failing";
  EXPECT_FALSE(app.connect_rx.has_value());
  EXPECT_FALSE(connect_tx.send(core::fail(core::Error::login("late"))));
  EXPECT_FALSE(app.connecting);
  EXPECT_FALSE(app.stream_closed);
  EXPECT_EQ(app.broker_name, "");
  EXPECT_FALSE(app.state.current_account_id().has_value());
  EXPECT_TRUE(app.state.accounts.empty());
  EXPECT_TRUE(app.session_orders.empty());
  EXPECT_EQ(app.positions_table, term::TableState{});
  EXPECT_EQ(app.orders_table, term::TableState{});
  EXPECT_EQ(app.order_entry.symbol, "");
  EXPECT_FALSE(app.order_entry.is_sell);
  EXPECT_FALSE(app.active_symbol.has_value());
  EXPECT_EQ(app.mode, Mode::Normal);
  EXPECT_EQ(app.status, "Disconnected");
  EXPECT_EQ(debug_log(), "disconnecting\n");

  EXPECT_EQ(app.config, config_before);
  EXPECT_EQ(app.config_editor.url, editor_url_before);
  EXPECT_EQ(app.refresh_ms, 250u);
  EXPECT_EQ(app.account_cursor, 2u);
  EXPECT_TRUE(app.orders_focused);
}

// Quitting and "d" both disconnect: the rows of a 2,000-order burst handed to
// the journal just before are in the file when do_disconnect returns, with
// nothing waited for here.
TEST_F(SessionTest, DisconnectReturnsOnceTheJournalHasWrittenWhatItWasHanded) {
  App app;
  app.handle = std::make_shared<FakeHandle>(calls);
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  app.order_logger = std::move(*logger);
  for (int event = 0; event < 40; ++event) {
    std::vector<core::Order> orders;
    for (int i = 0; i < 50; ++i) {
      const std::string id = std::to_string(event) + "-" + std::to_string(i);
      orders.push_back(order(id, id));
      orders.back().version = 1;
    }
    app.order_logger->log_orders("ACC-1", orders);
  }

  do_disconnect(app);

  EXPECT_FALSE(app.order_logger.has_value());
  EXPECT_EQ(journal_rows(home.path() / ".local/share/vornix/orders.db"), 2'000);
}

// Orders the broker sent just before "d" or "q" (an order placed, then the
// quit key in the same burst) wait in the event channel: they are applied
// and journaled before the journal stops, whatever their account.
TEST_F(SessionTest, DisconnectJournalsTheEventsStillWaitingInTheChannel) {
  App app;
  app.handle = std::make_shared<FakeHandle>(calls);
  app.state = state_with_account("ACC-1");
  auto [event_tx, event_rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(event_rx);
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  app.order_logger = std::move(*logger);

  auto placed = order("o1", "c1");
  placed.version = 1;
  auto filled = order("o1", "c1", "FILLED");
  filled.version = 2;
  auto other_account = order("o9", "c9");
  other_account.version = 1;
  ASSERT_TRUE(event_tx.send(core::event::Orders{"ACC-1", {placed}}));
  ASSERT_TRUE(event_tx.send(core::event::Heartbeat{}));
  ASSERT_TRUE(event_tx.send(core::event::Orders{"ACC-1", {filled}}));
  ASSERT_TRUE(event_tx.send(core::event::Orders{"ACC-2", {other_account}}));

  do_disconnect(app);

  EXPECT_EQ(journal_rows(home.path() / ".local/share/vornix/orders.db"), 3);
  EXPECT_EQ(app.status, "Disconnected");
  EXPECT_TRUE(app.session_orders.empty());
}

// While the journal's database refuses rows (its file may not grow, as on
// a full disk; a real full disk: JournalFullDiskEndToEnd) the title's
// JOURNAL OFF badge is up and the status line says why; both go once the
// kept rows are written. Rows still refused when the session ends are
// counted on standard error.
TEST_F(SessionTest, AJournalThatCannotWriteIsOffUntilItCanAndNamesTheRowsItLost) {
  const auto db_path = home.path() / ".local/share/vornix/orders.db";
  App app;
  start_journal(app);
  app.order_logger->log_orders("ACC-1", {order("first", "first")});
  for (int i = 0; i < 3000 && journal_rows(db_path) < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(journal_rows(db_path), 1);
  const auto until = [&](bool off) {
    // Bounded so that a broken journal fails instead of hanging.
    for (int i = 0; i < 3000 && app.journal_off != off; ++i) {
      (void)check_journal(app);
      if (app.journal_off != off) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return app.journal_off == off;
  };

  const std::string told = stderr_of([&] {
    {
      testing::FileSizeLimit full(std::filesystem::file_size(db_path.string() + "-wal"));
      app.order_logger->log_orders("ACC-1", {order("a", "a"), order("b", "b")});
      ASSERT_TRUE(until(true));
      // A file that may not grow is an I/O error to SQLite.
      EXPECT_EQ(app.status, "Journal off: Failed to write orders: disk I/O error — the rows are kept in memory "
                            "until they can be written");
    }
    ASSERT_TRUE(until(false));
    EXPECT_EQ(app.status, "Journal back on: 2 kept rows written");
    EXPECT_EQ(journal_rows(db_path), 3);

    testing::FileSizeLimit full_again(std::filesystem::file_size(db_path.string() + "-wal"));
    app.order_logger->log_orders("ACC-1", {order("c", "c")});
    ASSERT_TRUE(until(true));
    stop_journal(app);
  });
  EXPECT_EQ(told,
            "Journal off: Failed to write orders: disk I/O error — the rows are kept in memory until they "
            "can be written\n"
            "Journal back on: 2 kept rows written\n"
            "Journal off: Failed to write orders: disk I/O error — the rows are kept in memory until they "
            "can be written\n"
            "[journal] 1 row could not be written to the order journal (Failed to write orders: disk I/O error)\n");
}

// An order sent just before "q" has its first update still on the way when
// the session is told to end: the quit waits for it (at most 3 s, saying
// so on the screen) before the handle is disconnected, and journals it. One
// that never comes is named on standard error.
TEST_F(SessionTest, AQuitWaitsForTheFirstUpdateOfEachOrderItSent) {
  const struct {
    const char* name;
    bool update_comes;
  } cases[] = {{"the update comes", true}, {"no update comes", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.path() / ".local");
    App app;
    app.handle = std::make_shared<FakeHandle>(calls);
    app.state = state_with_account("ACC-1");
    auto [event_tx, event_rx] = core::make_channel<core::BrokerEvent>();
    app.event_rx = std::move(event_rx);
    start_journal(app);
    // 5001 already had its update; 5002's is on the way.
    app.sent_orders->note_answer(R"({"orderId":5001,"requestId":"r1"})");
    app.sent_orders->note_answer(R"({"orderId":5002,"requestId":"r2"})");
    auto earlier = order("5001", "5001");
    earlier.version = 1;
    app.order_logger->log_orders("ACC-1", {earlier});
    std::vector<std::string> drawn;
    const int disconnects_before = calls->disconnects;
    app.draw_now = [&] {
      drawn.push_back(app.status.text());
      EXPECT_EQ(calls->disconnects, disconnects_before) << "the session is still up while it waits";
    };
    // The stream stays open meanwhile, as a quiet broker's does.
    std::thread broker([&, tx = event_tx]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      auto placed = order("5002", "5002", "FILLED");
      placed.version = 1;
      if (c.update_comes) tx.send(core::event::Orders{"ACC-1", {placed}});
    });

    const std::string told = stderr_of([&] { do_disconnect(app, "Quitting"); });
    broker.join();

    EXPECT_EQ(drawn, std::vector<std::string>{"Quitting — waiting for 1 order update…"});
    EXPECT_EQ(calls->disconnects, disconnects_before + 1);
    EXPECT_EQ(journal_rows(home.path() / ".local/share/vornix/orders.db"), c.update_comes ? 2 : 1);
    EXPECT_EQ(told, c.update_comes ? "" : "Order 5002 was sent, but no update reached the journal\n");
    EXPECT_TRUE(app.sent_orders->awaited().empty()) << "forgotten with the session";
  }
}

// HOME where the journal cannot live (a plain file where its directories
// must go, which stops root too): the status line says the journal is off,
// once, and the same line is held while the terminal shows the screen and
// written to standard error once it is given back.
TEST_F(SessionTest, AJournalThatCannotStartIsShownAndWrittenAfterTheScreen) {
  const auto not_a_directory = home.path() / "file-not-dir";
  testing::write_file(not_a_directory, "a file, not a directory");
  testing::ScopedEnv blocked_home{"HOME", not_a_directory.string()};
  Pty pty;
  StderrTo to_screen(pty.screen);
  DiagnosticCapture capture(pty.screen);
  std::string wakeup_error;
  const auto wakeup = Wakeup::create(wakeup_error);
  ASSERT_TRUE(wakeup) << wakeup_error;

  auto [app, tx] = connecting_app();
  auto [event_tx, event_rx] = core::make_channel<core::BrokerEvent>();
  ASSERT_TRUE(tx.send(session(std::make_unique<FakeStreamer>(std::move(event_rx)))));
  check_connect(app);
  ASSERT_TRUE(app.order_logger.has_value()) << "the journal was started";

  // The journal thread fails at once; the bound only keeps a fault from
  // hanging the run. A turn that reports it asks for a new frame.
  bool reported = false;
  for (int i = 0; i < 3000 && !reported; ++i) {
    reported = prepare_turn(app, wakeup);
    if (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(reported);
  const std::string line = "Journal off: Failed to create DB directory: Not a directory";
  EXPECT_EQ(app.status, line);
  EXPECT_FALSE(prepare_turn(app, wakeup)) << "reported once";
  EXPECT_TRUE(app.connected()) << "the session runs on without a journal";
  EXPECT_EQ(pty.output(), "") << "nothing reaches the screen while it is drawn";

  do_disconnect(app);
  capture.release();
  EXPECT_EQ(pty.output(), line + "\r\n") << "written once, after the screen";
}

// A journal that has not finished when the wait runs out (another process
// holds the database's write lock) is named on standard error with the
// count of orders it has not yet written.
TEST_F(SessionTest, AJournalStillWritingWhenTheWaitEndsIsNamedWithItsCount) {
  const auto db_path = home.path() / ".local/share/vornix/orders.db";
  App app;
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  app.order_logger = std::move(*logger);
  app.order_logger->log_orders("ACC-1", {order("first", "first")});
  stop_journal(app);
  ASSERT_EQ(journal_rows(db_path), 1);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  logger = OrderLogger::start();
  ASSERT_TRUE(logger.has_value()) << logger.error();
  app.order_logger = std::move(*logger);
  app.order_logger->log_orders("ACC-1", {order("a", "a"), order("b", "b"), order("c", "c")});

  // The line is for the user, beside the diagnostics: standard error.
  std::vector<std::string> lines;
  std::istringstream text(stderr_of([&] { stop_journal(app, std::chrono::milliseconds(200)); }));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_FALSE(app.order_logger.has_value());
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[journal] gave up waiting after 200 ms: 3 orders not yet written to the order journal"});
  // The thread carries on once the lock is gone; the bound only keeps a fault
  // from hanging the run.
  for (int i = 0; i < 3000 && journal_rows(db_path) < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(journal_rows(db_path), 4);
}

TEST_F(SessionTest, AnIbkrConfigurationReachesOnlyTheIbkrBranch) {
  App app;
  app.config.broker.broker_type = core::BrokerType::Ibkr;
  // Nothing listens on port 1: the IBKR connector's own refusal comes back.
  app.config.broker.gateway_address = "127.0.0.1:1";
  app.connecting = true;
  start_connect(app);
  // The detached thread answers at once; the bound only keeps a fault from
  // hanging the run.
  for (int i = 0; i < 3000 && app.connecting; ++i) {
    check_connect(app);
    if (app.connecting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(app.connecting);
  EXPECT_TRUE(app.status.starts_with("Connection failed: config error: Failed to connect to TWS/Gateway at "
                                     "127.0.0.1:1 (client_id="))
      << app.status;
}

}  // namespace
}  // namespace vornix::tui
