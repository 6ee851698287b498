// Cancel all (Shift+K) and flatten (Shift+F) from the key press to their
// outcome, against the fake TWS and the in-tree DXtrade platform with paper
// trading: nothing to do, orders of another account left alone, a refused
// cancel, an order that fills instead of being cancelled while flattening,
// a live account (LIVE in red with allow_live, refused without).

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "session/book_actions.hpp"
#include "keys_support.hpp"
#include "screen/render.hpp"
#include "session/session.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;
using testing::ch;
using testing::kShift;
using testing::turns_until;
namespace request_id = vornix::testing::tws_request_id;
namespace frames = vornix::testing::tws_frames;

// The capital letter is sent together with the Shift modifier. Pressing the same event twice gives
// the prompt and then the confirmation, so the tests below share these two constants.
const term::KeyEvent kCancelAll = ch(U'K', kShift);
const term::KeyEvent kFlatten = ch(U'F', kShift);

// Compares whole messages, so a caller must pass the full text and not its start. It searches the
// log from the beginning and stops at the first match, which means neither the position nor the
// number of such messages is checked.
bool logged(const App& app, const std::string& text) {
  for (const auto& message : app.status.log().messages()) {
    if (message.text == text) return true;
  }
  return false;
}

// Builds a limit order for the fake's book. Only two contracts are known here: AAPL gets 265598
// and every other symbol gets 272093, so a case that needs a third symbol has to extend this
// choice.
vornix::testing::TwsOrder tws_order(int id, std::string account, std::string symbol, std::string action,
                                    double quantity, double limit) {
  vornix::testing::TwsOrder order;
  order.order_id = id;
  order.account = std::move(account);
  // Has to come before the next line, which moves the symbol away; the comparison would otherwise
  // read a moved-from string.
  order.con_id = symbol == "AAPL" ? 265598 : 272093;
  order.symbol = std::move(symbol);
  order.action = std::move(action);
  order.quantity = quantity;
  order.order_type = "LMT";
  order.limit_price = limit;
  return order;
}

// The average cost is fixed at 100, and the estimates the cases expect equal quantity times that:
// 100 shares read as 10,000.00 and 10 shares as 1,000.00.
vornix::testing::TwsPosition tws_position(std::string account, std::string symbol, int con_id, double quantity) {
  vornix::testing::TwsPosition position;
  position.account = std::move(account);
  position.symbol = std::move(symbol);
  position.con_id = con_id;
  position.position = quantity;
  position.avg_cost = 100;
  return position;
}

// One row of the table: how the fake starts, which key is pressed and what must follow. The rows
// use designated initializers, which must keep the declaration order, so a new field has to sit
// where the rows can name it in sequence.
struct IbkrCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  // The login's accounts and positions, and its working orders (which TWS
  // sends this client on the order stream, as the orders of its client id).
  std::function<void(vornix::testing::FakeTwsOptions&)> book;
  // Copied into the account config before the session connects.
  bool allow_live = false;
  term::KeyEvent key;
  // False means the first press is already the end: the test checks that nothing was sent and
  // returns, so outcome and check are not looked at for such a row.
  bool confirm = true;
  // Set up once connected (a TWS that answers one cancel otherwise).
  std::function<void(vornix::testing::FakeTws&, App&)> arrange = nullptr;
  // The first press says this.
  std::string prompt = {};
  // Then the outcome (a start of it), and what the fake's book holds after.
  std::string outcome = {};
  // Runs last, after the sent cancels have been compared, and may be left out.
  std::function<void(vornix::testing::FakeTws&, App&)> check = nullptr;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// IbkrCase. It makes a failure print the row's name.
void PrintTo(const IbkrCase& c, std::ostream* out) { *out << c.name; }

class IbkrBookActions : public ::testing::TestWithParam<IbkrCase> {
 protected:
  // Also runs after a failed ASSERT has left the body early, when the app may never have
  // connected, hence the condition. The fake is still alive here, because members are destroyed
  // only afterwards.
  void TearDown() override {
    if (app.connected()) do_disconnect(app);
  }

  // The order of these members matters: HOME is built from the directory's path, and destruction
  // runs backwards, so the app goes before the fake it talks to and the directory goes last.
  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  // Optional because its options depend on the row, which is read only in the test body.
  std::optional<vornix::testing::FakeTws> tws;
  App app;
};

TEST_P(IbkrBookActions, FromThePressToTheOutcome) {
  const IbkrCase& c = GetParam();
  vornix::testing::FakeTwsOptions options;
  // Set before the row's own function runs, so a row could still change it.
  options.fill_market_orders = true;
  c.book(options);
  // The working orders are taken out, leaving the options without any, since each must carry the
  // client id of a session that does not exist yet. They are pushed after the connect instead.
  std::vector<vornix::testing::TwsOrder> orders = std::exchange(options.orders, {});
  tws.emplace(options);
  core::Config config;
  config.account.allow_live = c.allow_live;
  ASSERT_EQ(testing::connect_ibkr(app, *tws, config), "");
  // The account's orders and positions have come.
  for (auto& order : orders) {
    // The latest client id is this session's, known only now that it has connected.
    order.client_id = tws->client_ids().back();
    tws->push_order(order);
  }
  // The first account is the one the actions work on. With accounts DU1234567 and DU7654321 and
  // orders 1000, 1001 and 1002, only the first two count, so working is 2.
  const std::string account = options.accounts.front();
  const auto working = std::ranges::count(orders, account, &vornix::testing::TwsOrder::account);
  const auto positions = std::ranges::count(options.positions, account, &vornix::testing::TwsPosition::account);
  // Pushed orders and positions arrive while the app takes its turns. A press before both counts
  // match would act on part of the book and give a prompt with smaller numbers.
  ASSERT_TRUE(turns_until(app, [&] {
    return std::ssize(app.session_orders) == working && std::ssize(app.state.positions) == positions;
  }));
  // The special answers are installed once the book is complete, so they apply to the key presses
  // and not to the loading.
  if (c.arrange) c.arrange(*tws, app);
  // Drops what connecting sent, so the requests counted below come from the key presses alone.
  tws->clear_requests();
  // Taken before the first press, while the table still shows the loaded book; the cancels are
  // compared with it at the end.
  const std::vector<std::string> table_order = working_order_keys(app);

  testing::press(app, c.key);
  EXPECT_EQ(app.status, c.prompt);
  if (!c.confirm) {
    // A refused or pointless action must not leave a confirmation open that a second press could
    // accept, nor send a cancel or an order.
    EXPECT_FALSE(app.confirmation);
    EXPECT_TRUE(tws->requests_with_id(request_id::cancel_order).empty());
    EXPECT_TRUE(tws->requests_with_id(request_id::place_order).empty());
    return;
  }
  testing::press(app, c.key);
  // Only the start is compared, so a row can stop before the tail of a long server text. The row
  // with a refused cancel ends before ", state: PendingCancel.".
  EXPECT_TRUE(turns_until(app, [&] { return app.status.starts_with(c.outcome); })) << app.status << "\n"
                                                                                   << testing::log_text(app);
  // The broker's late words about the action's orders do not hide its outcome.
  const std::string outcome = app.status;
  // Keeps the app turning for 300 ms so that late messages are really handled. The condition is
  // only the clock, which is why the result is ignored.
  const auto until = std::chrono::steady_clock::now() + 300ms;
  turns_until(app, [&] { return std::chrono::steady_clock::now() >= until; });
  EXPECT_EQ(app.status, outcome);

  // One cancel per working order of the account, by its own id, in table order.
  std::vector<std::string> cancelled;
  // Field 1 is the order id. A refused cancel was still sent, so the row with one refusal expects
  // all three ids here, and a row without orders compares two empty lists.
  for (const auto& request : tws->requests_with_id(request_id::cancel_order)) cancelled.push_back(request.field(1));
  EXPECT_EQ(cancelled, table_order);
  EXPECT_TRUE(tws->protocol_errors().empty());
  if (c.check) c.check(*tws, app);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IbkrBookActions,
    ::testing::Values(
        IbkrCase{.name = "no_orders",
                 .book = [](auto& o) { o.orders.clear(); },
                 .key = kCancelAll,
                 .confirm = false,
                 .prompt = "No working orders in DU1234567"},
        IbkrCase{.name = "orders_of_another_account_untouched",
                 .book =
                     [](auto& o) {
                       // The account listed first is the session's own; order 1002 belongs to the
                       // second and must appear neither in the prompt's count nor among the
                       // cancels.
                       o.accounts = {"DU1234567", "DU7654321"};
                       o.orders = {tws_order(1000, "DU1234567", "MSFT", "BUY", 10, 400),
                                   tws_order(1001, "DU1234567", "AAPL", "BUY", 5, 140),
                                   tws_order(1002, "DU7654321", "AAPL", "BUY", 7, 141)};
                     },
                 .key = kCancelAll,
                 .prompt = "Cancel all 2 working orders of DU1234567? Shift+K again to confirm",
                 .outcome = "Cancelled 2 of 2",
                 .check =
                     [](auto& tws, App& app) {
                       EXPECT_EQ(tws.order(1000)->status, "Cancelled");
                       EXPECT_EQ(tws.order(1002)->status, "Submitted") << "another account's order";
                       EXPECT_TRUE(logged(app, "Cancelled 1000"));
                       EXPECT_TRUE(logged(app, "Cancelled 1001"));
                     }},
        IbkrCase{.name = "one_cancel_refused",
                 .book =
                     [](auto& o) {
                       o.orders = {tws_order(1000, "DU1234567", "MSFT", "BUY", 10, 400),
                                   tws_order(1001, "DU1234567", "AAPL", "BUY", 5, 140),
                                   tws_order(1002, "DU1234567", "AAPL", "BUY", 7, 141)};
                     },
                 .key = kCancelAll,
                 .arrange =
                     [](auto& tws, App&) {
                       // An empty optional leaves the request to the fake's normal handling, so
                       // 1000 and 1002 are cancelled as usual. Only 1001 gets the error, which
                       // gives "Cancelled 2 of 3".
                       tws.on_request(request_id::cancel_order, [](const vornix::testing::TwsRequest& r) {
                         if (r.field(1) != "1001") return std::optional<std::vector<vornix::testing::TwsFields>>();
                         return std::optional(std::vector<vornix::testing::TwsFields>{
                             frames::error(1001, 10148, "OrderId 1001 that needs to be cancelled cannot be "
                                                        "cancelled, state: PendingCancel.")});
                       });
                     },
                 .prompt = "Cancel all 3 working orders of DU1234567? Shift+K again to confirm",
                 .outcome = "Cancelled 2 of 3; order 1001: config error: Failed to cancel order: TWS error 10148: "
                            "OrderId 1001 that needs to be cancelled cannot be cancelled",
                 .check =
                     [](auto& tws, App& app) {
                       EXPECT_EQ(tws.order(1001)->status, "Submitted");
                       EXPECT_TRUE(logged(app, "Order 1001: OrderId 1001 that needs to be cancelled cannot be "
                                               "cancelled, state: PendingCancel."))
                           << "TWS's own words, in the message log";
                     }},
        // The working sell fills instead of being cancelled: the position is
        // 50 when the flatten closes it, and the close sells those 50.
        IbkrCase{.name = "an_order_fills_while_flattening",
                 .book =
                     [](auto& o) {
                       o.positions = {tws_position("DU1234567", "AAPL", 265598, 100)};
                       o.orders = {tws_order(1000, "DU1234567", "AAPL", "SELL", 50, 150)};
                     },
                 .key = kFlatten,
                 .arrange =
                     [](auto& tws, App&) {
                       // The fill comes before the error, so the order is already done when its
                       // cancel is refused. Selling 50 of the 100 shares leaves 50 to close. The
                       // handler captures the fake by reference, which holds because the fixture
                       // owns it for the whole test.
                       tws.on_request(request_id::cancel_order, [&tws](const vornix::testing::TwsRequest&) {
                         tws.fill_order(1000, 150.0);
                         return std::optional(std::vector<vornix::testing::TwsFields>{frames::error(
                             1000, 10148, "OrderId 1000 that needs to be cancelled cannot be cancelled, state: "
                                          "Filled.")});
                       });
                     },
                 .prompt = "Flatten DU1234567: close 1 position (≈ 10,000.00) and cancel 1 order? Shift+F again",
                 .outcome = "Flatten DU1234567: 0 of 1 orders cancelled, 1 of 1 positions closed; order 1000: FILLED",
                 .check =
                     [](auto& tws, App& app) {
                       // The working sell was pushed by the test and not placed by the app, so the
                       // one request found here is the close. A quantity of 100 would mean it was
                       // sized from the position before the fill.
                       const auto placed = tws.requests_with_id(request_id::place_order);
                       ASSERT_EQ(placed.size(), 1u);
                       EXPECT_EQ(placed[0].field(16), "SELL");
                       EXPECT_EQ(placed[0].field(17), "50");
                       EXPECT_TRUE(app.state.positions.empty());
                       EXPECT_TRUE(logged(app, "Closing AAPL"));
                       EXPECT_TRUE(logged(app, "Closed AAPL"));
                     }},
        IbkrCase{.name = "live_account_allowed",
                 .book =
                     [](auto& o) {
                       o.accounts = {"U1234567"};
                       o.summary = vornix::testing::default_summary("U1234567");
                       o.positions = {tws_position("U1234567", "AAPL", 265598, 10)};
                       // Without working orders the prompt has no "and cancel" part, and the
                       // outcome names positions only.
                       o.orders.clear();
                     },
                 .allow_live = true,
                 .key = kFlatten,
                 .prompt = "LIVE Flatten U1234567: close 1 position (≈ 1,000.00)? Shift+F again",
                 .outcome = "Flattened U1234567: 1 position closed"},
        IbkrCase{.name = "live_account_not_allowed",
                 .book =
                     [](auto& o) {
                       // The config allows live trading, and arrange then turns the session's own
                       // flag off after the connect. The refusal therefore depends on the session
                       // flag at the time of the press, not on the config.
                       o.accounts = {"U1234567"};
                       o.positions = {tws_position("U1234567", "AAPL", 265598, 10)};
                     },
                 .allow_live = true,
                 .key = kFlatten,
                 .confirm = false,
                 .arrange = [](auto&, App& app) { app.session_allow_live = false; },
                 .prompt = "Blocked: U1234567 is a live account (enable allow_live to trade live)"}),
    [](const ::testing::TestParamInfo<IbkrCase>& param) { return param.param.name; });

// The prompt on a live account starts with LIVE in red on the status line.
TEST(LivePrompt, SaysLiveInRed) {
  // No session is needed: the status text and a confirmation filled in by hand are enough to draw
  // the line.
  App app;
  app.status = "LIVE Flatten U1234567: close 1 position (≈ 1,000.00)? Shift+F again";
  app.confirmation = Confirmation{.key = kFlatten, .mode = 0, .prompt = app.status, .dropped = "Flatten U1234567",
                                  .deadline = ConfirmClock::now() + kConfirmWindow, .account = "", .session = {},
                                  .action = nullptr};
  term::Buffer buf(100, 1);
  render_status_line(app, buf.area(), buf);
  // The text is drawn after one blank, so LIVE covers columns 1 to 4, column 5 is the space and
  // column 6 is the F of Flatten.
  EXPECT_EQ(buf.at(1, 0).style().bg, term::Color::Red) << buf.line_text(0);
  EXPECT_NE(buf.at(6, 0).style().bg, term::Color::Red) << "only the word LIVE";
  EXPECT_TRUE(buf.line_text(0).starts_with(" LIVE Flatten U1234567")) << buf.line_text(0);
  // The status text stays the same while the confirmation goes, so the last check shows that the
  // red comes from the waiting confirmation and not from the word in the text. The new buffer
  // makes sure no colour is left from the first drawing.
  app.confirmation.reset();
  buf = term::Buffer(100, 1);
  render_status_line(app, buf.area(), buf);
  EXPECT_NE(buf.at(1, 0).style().bg, term::Color::Red) << "no confirmation waits";
}

// The DXtrade platform with paper trading: DEMO-1 holds AAPL 100 and MSFT 50
// and a working NVDA order; DEMO-2 holds AMZN 20.
class DxtradeBookActions : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, while TearDown still runs. The
  // credentials are saved before the connect.
  void SetUp() override {
    ASSERT_TRUE(core::save_credentials(fake.options().username, fake.options().password));
    core::Config config;
    config.broker.broker_type = core::BrokerType::DxTrade;
    config.broker.base_url = fake.base_url();
    config.hotkeys = core::default_hotkeys();
    app = App(config);
    auto session = dxtrade::connect(config, testing::fast_timings());
    ASSERT_TRUE(session) << session.error().display();
    install_session(app, std::move(*session));
    ASSERT_TRUE(app.connected()) << app.status;
    // The book arrives after the connect, so wait for all of DEMO-1's two positions and one order;
    // the prompts' counts depend on it.
    ASSERT_TRUE(turns_until(app, [&] { return app.state.positions.size() == 2 && app.session_orders.size() == 1; }));
    // From here on the server's list holds no login or loading requests, so a test can claim that
    // a key sent nothing.
    fake.server().clear_requests();
  }
  void TearDown() override {
    if (app.connected()) do_disconnect(app);
    platform.stop_pushing();
  }
  // Paths in the order the server received them; empty when no request used the method.
  std::vector<std::string> paths_of(std::string_view method) {
    std::vector<std::string> out;
    for (const auto& request : fake.server().requests()) {
      if (request.method == method) out.push_back(request.path());
    }
    return out;
  }

  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  testing::PrivateKeyring keyring;
  // Declared before the platform, which is built on it, and so destroyed after it.
  vornix::testing::FakeDxtrade fake;
  vornix::testing::DxtradePlatform platform{
      fake, vornix::testing::DxtradePlatformOptions{.paper_trading = vornix::testing::PaperTradingOptions{
                                                        .seed = 1, .step_every = 0ms, .metrics_every_steps = 4}}};
  App app;
};

TEST_F(DxtradeBookActions, FlattenCancelsThenClosesAndLeavesTheOtherAccount) {
  // Kept from before the press, because the log lines checked at the end name this order after it
  // has been cancelled.
  const std::string order = std::string(working_order_keys(app).front());
  testing::press(app, kFlatten);
  // The amount depends on the platform's quotes, so the text is checked on both sides of it.
  EXPECT_TRUE(app.status.starts_with("Flatten DEMO-1: close 2 positions (≈ ")) << app.status;
  EXPECT_TRUE(app.status.find(") and cancel 1 order? Shift+F again") != std::string::npos) << app.status;
  testing::press(app, kFlatten);
  // The second press first shows a progress line with the time of the press, which is left out of
  // the comparison. The final outcome replaces it later.
  EXPECT_TRUE(app.status.starts_with("Flatten DEMO-1 by Shift+F at ")) << app.status;
  EXPECT_TRUE(app.status.find(": 1 cancel, 2 closes") != std::string::npos) << app.status;
  EXPECT_TRUE(turns_until(app, [&] { return app.status == "Flattened DEMO-1: 1 order cancelled, 2 positions closed"; }))
      << app.status;

  // The cancel went out first, then the closes.
  std::vector<std::string> trades;
  for (const auto& request : fake.server().requests()) {
    // One filtered list keeps the order between the two kinds of request, which separate lists per
    // path would lose. Other traffic of the session is skipped.
    if (request.method == "DELETE" || request.path() == "/api/positions/close") trades.push_back(request.path());
  }
  EXPECT_EQ(trades, (std::vector<std::string>{"/api/orders/cancel", "/api/positions/close", "/api/positions/close"}));
  // The platform's own book is read, not the app's copy, so this shows what really happened to
  // both accounts.
  const auto book = platform.paper_book();
  ASSERT_TRUE(book);
  EXPECT_TRUE(book->account("DEMO-1")->positions.empty());
  ASSERT_EQ(book->account("DEMO-2")->positions.size(), 1u);
  EXPECT_EQ(book->account("DEMO-2")->positions[0].quantity, 20) << "another account is left alone";
  for (const std::string& step : {"Cancelling " + order, "Cancelled " + order, std::string("Closed AAPL"),
                                 std::string("Closed MSFT")}) {
    EXPECT_TRUE(logged(app, step)) << step;
  }
}

// A second press acts on the book the first one showed: quotes that moved
// in between change only the estimate, while a position of another size is
// another book and is asked about again.
TEST_F(DxtradeBookActions, AMovedQuoteStillConfirmsAndAChangedPositionAsksAgain) {
  // Changes the app's quotes in place, without the platform. A quote may lack a side, and only the
  // sides present are moved.
  const auto move_quotes = [&] {
    for (auto& [symbol, quote] : app.state.quotes) {
      if (quote.bid) *quote.bid += 1.25;
      if (quote.ask) *quote.ask += 1.25;
    }
  };
  // With no quotes the move would change nothing, and the test would prove nothing about moved
  // prices.
  ASSERT_FALSE(app.state.quotes.empty());
  testing::press(app, kFlatten);
  const std::string first = app.status;
  ASSERT_TRUE(first.starts_with("Flatten DEMO-1: close 2 positions (≈ ")) << first;
  *app.state.positions.front().quantity += 1;
  // The position is one larger than the first prompt showed, so this press asks again and sends
  // nothing.
  testing::press(app, kFlatten);
  EXPECT_TRUE(app.status.starts_with("Flatten DEMO-1: close 2 positions (≈ ")) << app.status;
  // The wording is the same, but one more share changes the estimate, so a different text shows
  // that this is a new prompt and not the old one left standing.
  EXPECT_NE(app.status, first);
  *app.state.positions.front().quantity -= 1;
  // Taking the share back changes the book once more compared with the last prompt, so this third
  // press asks again. The fourth, after the quotes moved, is the one that confirms.
  testing::press(app, kFlatten);
  move_quotes();
  testing::press(app, kFlatten);
  EXPECT_TRUE(app.status.starts_with("Flatten DEMO-1 by Shift+F at ")) << app.status;
  EXPECT_TRUE(turns_until(app, [&] { return app.status == "Flattened DEMO-1: 1 order cancelled, 2 positions closed"; }))
      << app.status;
}

TEST_F(DxtradeBookActions, ARefusedCancelSaysWhy) {
  // Replaces the platform's answer to the cancel with a 400 whose JSON carries a description; that
  // description is what the status must show ahead of the URL.
  platform.answer_with("DELETE", "/api/orders/cancel",
                       vornix::sim::Response::json(R"({"description":"Order is being processed"})", 400));
  const std::string order = std::string(working_order_keys(app).front());
  testing::press(app, kCancelAll);
  EXPECT_EQ(app.status, "Cancel 1 working order of DEMO-1? Shift+K again to confirm");
  testing::press(app, kCancelAll);
  // Waits for the action to end and not for a text, so a wrong outcome shows up in the next check
  // with the actual status. The second press has put the action in the list, so front() has an
  // entry.
  EXPECT_TRUE(turns_until(app, [&] { return app.under_way.book_actions.front().ended; }));
  EXPECT_TRUE(app.status.starts_with("Cancelled 0 of 1; order " + order +
                                     ": HTTP error: HTTP 400: Order is being processed (from "))
      << app.status;
  // The refused order must still be in the table with its old status; at() throws if it has been
  // removed.
  EXPECT_EQ(app.session_orders.at(order).status, "WORKING");
}

// Any other key drops the confirmation: nothing is sent.
TEST_F(DxtradeBookActions, AnotherKeyDropsTheConfirmation) {
  // First a key that has nothing to do with the book actions: the flatten is dropped and the log
  // says it was not sent.
  testing::press(app, kFlatten);
  testing::press(app, ch(U'j'));
  EXPECT_TRUE(logged(app, "Flatten DEMO-1 — not sent")) << app.status;
  // The key of the other action counts as another key too: it drops the flatten and opens its own
  // prompt, and does not confirm anything.
  testing::press(app, kFlatten);
  testing::press(app, kCancelAll);
  EXPECT_TRUE(logged(app, "Flatten DEMO-1 — not sent"));
  EXPECT_EQ(app.status, "Cancel 1 working order of DEMO-1? Shift+K again to confirm");
  // A flatten sends its cancels as DELETE and its closes to this path, so both have to be empty to
  // show that neither half went out.
  EXPECT_TRUE(paths_of("DELETE").empty());
  EXPECT_TRUE(fake.server().requests_to("/api/positions/close").empty());
}

}  // namespace
}  // namespace vornix::tui
