// The loop's turn without a terminal: what wakes the wait and what it
// leaves behind. The wait itself is term's wait on the input, the resize
// pipe and the wake-up descriptor, bounded only by the session's deadlines
// (deadlines_test.cpp); the loop never waits any other way, so an idle loop
// sleeps as long as nothing here is readable.

#include "program/run_tui.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "../session/loop_support.hpp"
#include "../test_support.hpp"
#include "session/broker_calls.hpp"

namespace vornix::tui {
namespace {

using testing::BrokerCalls;
using testing::FakeHandle;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

std::shared_ptr<Wakeup> make_wakeup() {
  std::string error;
  auto wakeup = Wakeup::create(error);
  EXPECT_TRUE(wakeup) << error;
  return wakeup;
}

TEST(Wakeup, SignalledBySendsAndByTheClose) {
  auto wakeup = make_wakeup();
  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  wake_on_send(rx, wakeup);
  EXPECT_FALSE(readable(wakeup->fd()));

  ASSERT_TRUE(tx.send(core::event::Heartbeat{}));
  ASSERT_TRUE(tx.send(core::event::Heartbeat{}));
  EXPECT_TRUE(readable(wakeup->fd()));
  wakeup->consume();
  EXPECT_FALSE(readable(wakeup->fd())) << "two signals are consumed as one";

  { auto last = std::move(tx); }
  EXPECT_TRUE(readable(wakeup->fd())) << "the loop learns at once that the stream closed";
}

TEST(Wakeup, OnlyTheFirstOfManySignalsWrites) {
  auto wakeup = make_wakeup();
  wakeup->signal();
  wakeup->signal();
  wakeup->signal();
  std::uint64_t count = 0;
  ASSERT_EQ(::read(wakeup->fd(), &count, sizeof count), static_cast<ssize_t>(sizeof count));
  EXPECT_EQ(count, 1u);
  wakeup->consume();
  wakeup->signal();
  EXPECT_TRUE(readable(wakeup->fd())) << "after a consume, a signal writes again";
}

// A sender that keeps sending while the loop takes what came: every value
// is taken, each wait ending because of a signal (one that found another
// pending writes nothing). A lost signal leaves the wait to its bound.
TEST(Wakeup, NoSignalIsLostWhileTheLoopConsumes) {
  auto wakeup = make_wakeup();
  auto [tx, rx] = core::make_channel<int>();
  wake_on_send(rx, wakeup);
  constexpr int kValues = 20000;
  std::thread sender([tx = std::move(tx)]() mutable {
    for (int i = 0; i < kValues; ++i) ASSERT_TRUE(tx.send(i));
  });
  int taken = 0;
  while (taken < kValues) {
    pollfd p{wakeup->fd(), POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) break;
    wakeup->consume();
    while (rx.try_receive()) ++taken;
  }
  sender.join();
  EXPECT_EQ(taken, kValues);
}

TEST(Wakeup, OutlivesItsOwnerWhileASenderCanStillSignal) {
  auto wakeup = make_wakeup();
  std::weak_ptr<Wakeup> watch = wakeup;
  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  wake_on_send(rx, wakeup);
  wakeup.reset();
  EXPECT_FALSE(watch.expired()) << "the channel's callback still holds it";
  { auto gone = std::move(rx); }
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(tx.send(core::event::Heartbeat{}));
}

class PrepareTurn : public ::testing::Test {
 protected:
  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::shared_ptr<Wakeup> wakeup = make_wakeup();
  std::shared_ptr<BrokerCalls> calls = std::make_shared<BrokerCalls>();
};

TEST_F(PrepareTurn, TakesWhatWaitedAndLeavesTheWaitToSleepUntilTheNextEvent) {
  App app;
  app.handle = std::make_shared<FakeHandle>(calls);
  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(rx);
  ASSERT_TRUE(tx.send(core::event::Accounts{{testing::account("ACC-1")}, testing::account("ACC-1")}));
  ASSERT_TRUE(tx.send(core::event::Orders{"ACC-1", {testing::order("o1", "c1")}}));

  prepare_turn(app, wakeup);

  EXPECT_EQ(app.state.current_account_id(), "ACC-1");
  EXPECT_EQ(app.session_orders.count("c1"), 1u) << "the order map follows in the same turn";
  EXPECT_FALSE(readable(wakeup->fd())) << "nothing new: the wait sleeps";

  ASSERT_TRUE(tx.send(core::event::Heartbeat{}));
  EXPECT_TRUE(readable(wakeup->fd())) << "a new event ends the wait at once";
}

TEST_F(PrepareTurn, MergesAnOrderListOnceSoASwitchsEmptyMapStaysEmptyUntilTheNewList) {
  App app;
  app.handle = std::make_shared<FakeHandle>(calls);
  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(rx);
  ASSERT_TRUE(tx.send(core::event::Accounts{{testing::account("ACC-1")}, testing::account("ACC-1")}));
  ASSERT_TRUE(tx.send(core::event::Orders{"ACC-1", {testing::order("o1", "c1")}}));
  prepare_turn(app, wakeup);
  ASSERT_EQ(app.session_orders.count("c1"), 1u);

  // An account switch empties the map; the old account's list, still in
  // the state until the switch is confirmed, must not come back.
  app.session_orders.clear();
  ASSERT_TRUE(tx.send(core::event::Heartbeat{}));
  prepare_turn(app, wakeup);
  prepare_turn(app, wakeup);
  EXPECT_TRUE(app.session_orders.empty());

  ASSERT_TRUE(tx.send(core::event::Orders{"ACC-1", {testing::order("o2", "c2")}}));
  prepare_turn(app, wakeup);
  EXPECT_EQ(app.session_orders.count("c2"), 1u);
  EXPECT_EQ(app.session_orders.count("c1"), 0u);
}

TEST_F(PrepareTurn, AnIdleStreamLeavesNothingReadable) {
  App app;
  app.handle = std::make_shared<FakeHandle>(calls);
  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(rx);
  for (int turn = 0; turn < 3; ++turn) {
    prepare_turn(app, wakeup);
    EXPECT_FALSE(readable(wakeup->fd())) << "turn " << turn;
  }
}

TEST_F(PrepareTurn, AClosedStreamDoesNotKeepTheLoopAwake) {
  App app;
  app.config.tui.auto_reconnect = false;  // the session stays held, its stream closed
  app.handle = std::make_shared<FakeHandle>(calls);
  {
    auto [tx, rx] = core::make_channel<core::BrokerEvent>();
    app.event_rx = std::move(rx);
    prepare_turn(app, wakeup);
  }
  EXPECT_TRUE(readable(wakeup->fd()));
  prepare_turn(app, wakeup);
  EXPECT_TRUE(app.stream_closed);
  EXPECT_FALSE(readable(wakeup->fd()));
  prepare_turn(app, wakeup);
  EXPECT_FALSE(readable(wakeup->fd()));
}

TEST_F(PrepareTurn, AConnectResultEndsTheWait) {
  App app;
  auto [tx, rx] = core::make_channel<core::Result<core::BrokerSession>>();
  app.connect_rx = std::move(rx);
  app.connecting = true;
  prepare_turn(app, wakeup);
  EXPECT_FALSE(readable(wakeup->fd()));

  ASSERT_TRUE(tx.send(core::fail(core::Error::login("refused"))));
  EXPECT_TRUE(readable(wakeup->fd()));
  prepare_turn(app, wakeup);
  EXPECT_FALSE(app.connecting);
  EXPECT_EQ(app.status, "Connection failed: " + core::Error::login("refused").display());
}

// A journal that fails on its own thread wakes the loop: nothing polls it.
TEST_F(PrepareTurn, AJournalFailureEndsTheWait) {
  // HOME is a file: the journal's folder cannot be made under it.
  testing::write_file(home.path() / "not-a-folder", "");
  testing::ScopedEnv file_home{"HOME", (home.path() / "not-a-folder").string()};
  App app;
  auto logger = OrderLogger::start();
  ASSERT_TRUE(logger) << logger.error();
  app.order_logger.emplace(std::move(*logger));
  prepare_turn(app, wakeup);
  pollfd woken{wakeup->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&woken, 1, 20000), 1) << "the failure wakes the wait";
  EXPECT_TRUE(prepare_turn(app, wakeup));
  EXPECT_NE(app.status.text().find("Journal off: Failed to create DB directory"), std::string::npos) << app.status.text();
  EXPECT_FALSE(readable(wakeup->fd()));
}

// Quotes of the book's other rows alone wait for the book's pace; one of
// the active symbol's among them is drawn at once.
TEST_F(PrepareTurn, SaysWhenOnlyTheBooksOtherQuotesCame) {
  App app;
  app.handle = std::make_shared<FakeHandle>(calls);
  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(rx);
  app.active_symbol = "AAPL";
  core::Position msft;
  msft.symbol = "MSFT";
  msft.quantity = 5;
  app.state.positions = {msft};
  const auto quote = [](const char* symbol) {
    return core::event::PriceUpdate{core::PriceQuote{symbol, 10.0, 10.25, std::nullopt, std::nullopt}};
  };
  ASSERT_TRUE(tx.send(quote("MSFT")));
  TurnChange change = prepare_turn(app, wakeup);
  EXPECT_TRUE(change.quotes_only);
  EXPECT_TRUE(change.book_quotes_only);
  ASSERT_TRUE(tx.send(quote("MSFT")));
  ASSERT_TRUE(tx.send(quote("AAPL")));
  change = prepare_turn(app, wakeup);
  EXPECT_TRUE(change.quotes_only);
  EXPECT_FALSE(change.book_quotes_only) << "the active symbol's quote";
  stop_broker_calls(app);
}

TEST_F(PrepareTurn, SaysWhetherTheScreenNeedsANewFrame) {
  App app;
  app.handle = std::make_shared<FakeHandle>(calls);
  auto [connect_tx, connect_rx] = core::make_channel<core::Result<core::BrokerSession>>();
  app.connect_rx = std::move(connect_rx);
  EXPECT_FALSE(prepare_turn(app, wakeup)) << "a connect still running changes nothing";
  ASSERT_TRUE(connect_tx.send(core::fail(core::Error::login("refused"))));
  EXPECT_TRUE(prepare_turn(app, wakeup)) << "a connect result";

  auto [tx, rx] = core::make_channel<core::BrokerEvent>();
  app.event_rx = std::move(rx);
  EXPECT_FALSE(prepare_turn(app, wakeup)) << "an idle stream";
  ASSERT_TRUE(tx.send(core::event::StatusText{"Order 7 rejected"}));
  TurnChange change = prepare_turn(app, wakeup);
  EXPECT_TRUE(change) << "an event";
  EXPECT_FALSE(change.quotes_only);
  EXPECT_FALSE(prepare_turn(app, wakeup));

  // The active symbol's quotes alone change only what reads the quotes; with
  // anything else in the same turn, the whole frame is new.
  app.active_symbol = "AAPL";
  const auto quote = [](double bid) {
    return core::event::PriceUpdate{core::PriceQuote{"AAPL", bid, bid + 0.25, std::nullopt, std::nullopt}};
  };
  ASSERT_TRUE(tx.send(quote(10)));
  ASSERT_TRUE(tx.send(quote(11)));
  change = prepare_turn(app, wakeup);
  EXPECT_TRUE(change) << "quotes";
  EXPECT_TRUE(change.quotes_only);
  ASSERT_TRUE(tx.send(quote(12)));
  ASSERT_TRUE(tx.send(core::event::StatusText{"Order 8 rejected"}));
  change = prepare_turn(app, wakeup);
  EXPECT_TRUE(change);
  EXPECT_FALSE(change.quotes_only) << "a quote and a status text";

  ASSERT_TRUE(tx.send(core::event::Heartbeat{}));
  EXPECT_FALSE(prepare_turn(app, wakeup)) << "an event that changes nothing on the screen";
  // Without the reconnect, whose badge counts the seconds down (a turn that
  // happens to cross a second boundary changes the screen), the stream's end
  // is one change and then none.
  app.config.tui.auto_reconnect = false;
  { auto gone = std::move(tx); }
  EXPECT_TRUE(prepare_turn(app, wakeup)) << "the stream's end";
  EXPECT_FALSE(prepare_turn(app, wakeup)) << "announced once";
}

struct KeyCase {
  std::string name;
  term::KeyEvent key;
  Mode mode;
  bool connected;
  bool quits;
  std::string status;  // after the key; "before" when untouched
};

class HandleKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HandleKey, GoesToTheModesHandler) {
  const auto& c = GetParam();
  auto calls = std::make_shared<BrokerCalls>();
  App app;
  app.mode = c.mode;
  app.status = "before";
  if (c.connected) app.handle = std::make_shared<FakeHandle>(calls);
  EXPECT_EQ(handle_key(app, c.key), c.quits);
  EXPECT_EQ(app.status, c.status);
}

const term::Modifiers kCtrl{.shift = false, .ctrl = true, .alt = false};

INSTANTIATE_TEST_SUITE_P(
    Cases, HandleKey,
    ::testing::Values(
        KeyCase{"q_quits", term::KeyEvent::character(U'q'), Mode::Normal, false, true, "before"},
        KeyCase{"q_released_is_dropped", term::KeyEvent{term::KeyCode::Char, U'q', {}, term::KeyKind::Release},
                Mode::Normal, false, false, "before"},
        KeyCase{"q_repeated_is_dropped", term::KeyEvent{term::KeyCode::Char, U'q', {}, term::KeyKind::Repeat},
                Mode::Normal, false, false, "before"},
        KeyCase{"q_in_a_popup_is_the_popups", term::KeyEvent::character(U'q'), Mode::ConfigEditor, false, false,
                "before"},
        KeyCase{"ctrl_c_quits_while_connected", term::KeyEvent::character(U'c', kCtrl), Mode::Normal, true, true,
                "before"},
        KeyCase{"ctrl_c_quits_from_a_popup", term::KeyEvent::character(U'c', kCtrl), Mode::ConfigEditor, false, true,
                "before"},
        KeyCase{"d_while_disconnected", term::KeyEvent::character(U'd'), Mode::Normal, false, false,
                "Not connected"},
        KeyCase{"d_while_connected", term::KeyEvent::character(U'd'), Mode::Normal, true, false, "Disconnected"}),
    [](const auto& case_info) { return case_info.param.name; });

TEST(NormalKeyC, StartsAConnectAndSaysToWhich) {
  App app;
  app.config.broker.broker_type = core::BrokerType::Ibkr;
  EXPECT_FALSE(handle_key(app, term::KeyEvent::character(U'c')));
  EXPECT_TRUE(app.connecting);
  EXPECT_TRUE(app.connect_rx.has_value());
  EXPECT_EQ(app.status, "Connecting to IBKR…");
  // "c" again while connecting is refused.
  EXPECT_FALSE(handle_key(app, term::KeyEvent::character(U'c')));
  EXPECT_EQ(app.status, "Already connected — press d to disconnect");
  // "d" abandons the connect; its thread finds nobody waiting.
  EXPECT_FALSE(handle_key(app, term::KeyEvent::character(U'd')));
  EXPECT_FALSE(app.connecting);
  EXPECT_FALSE(app.connect_rx.has_value());
  EXPECT_EQ(app.status, "Disconnected");
}

}  // namespace
}  // namespace vornix::tui
