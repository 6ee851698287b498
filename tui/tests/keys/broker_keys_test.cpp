// Normal-mode keys that reach the broker, against the DXtrade platform on
// loopback: hotkeys, "x", "r" and the account switcher. Each case asserts
// what the server received and the status line.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/selection.hpp"
#include "keys/hotkeys.hpp"
#include "keys_support.hpp"
#include "program/debug_log.hpp"
#include "session/session.hpp"
#include "vornix/testing/test_support.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::kAlt;
using testing::key;
using testing::press;

using Json = nlohmann::json;

// Keys pressed on a connected terminal become requests to a local server, and the tests compare
// what it received with the status line. The fixture begins with one AAPL position and one working
// order on DEMO-1, with no row selected and no symbol active, so a test sets a symbol or moves to
// a row before it trades. Prices and position changes are applied to the state as events. The
// server keeps its requests until they are cleared, so loops that count them clear them in each
// round. The helpers drive the editor, the connect and the account switcher through the same keys
// a user presses.
class BrokerKeys : public testing::DxtradeTerminal {
 protected:
  // Expects exactly one order since the requests were last cleared. It uses EXPECT because gtest's
  // ASSERT macros cannot be used in a function that returns a value, and so it has to guard the
  // access to the first element itself.
  Json only_order_body() {
    const auto orders = received("POST", "/api/orders/single");
    EXPECT_EQ(orders.size(), 1u);
    return orders.empty() ? Json{} : Json::parse(orders[0].body);
  }
  // The editor saves allow_live (Esc, Tab to the toggle, Space when it
  // must change, Enter).
  void save_allow_live(bool on) {
    press(app, key(KeyCode::Esc));
    // Five Tabs lead from the field the editor opens on to the toggle, so this count depends on
    // the order of the editor's fields.
    for (int tab = 0; tab < 5; ++tab) press(app, key(KeyCode::Tab));
    // Space flips the value, so pressing it when the toggle is already right would save the
    // opposite.
    if (app.config_editor.allow_live != on) press(app, ch(U' '));
    press(app, key(KeyCode::Enter));
    // A failed assertion here leaves only this helper; the test that called it runs on.
    ASSERT_EQ(app.status, "Config saved — reconnect to apply");
    ASSERT_EQ(app.config.account.allow_live, on);
  }
  // "d", then "c": a connect on a thread of its own with a copy of the
  // configuration, picked up by the connect check as the loop does.
  void reconnect() {
    // The connect thread's limits, as fast_timings() gives the fixture's.
    const vornix::testing::ScopedEnv limits(
        "VORNIX_TEST_LIMITS", "dxtrade.handshake_read=100ms,dxtrade.extension_window=200ms,dxtrade.switch_pause=0ms");
    // The limits above must be in place before the connect starts, and they stay until this
    // function returns, after the loop has seen the connect end.
    press(app, ch(U'd'));
    press(app, ch(U'c'));
    // Bounded so that a fault fails the test instead of hanging it.
    for (int i = 0; i < 6000 && app.connecting; ++i) {
      check_connect(app);
      if (app.connecting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(app.connected()) << app.status;
  }
  // Enter in the switcher on an account, by id.
  void switch_to(const std::string& id) {
    press(app, ch(U'a'));
    ASSERT_EQ(app.mode, Mode::AccountSwitch);
    const auto& accounts = app.state.accounts;
    const auto found = std::ranges::find_if(accounts, [&](const core::Account& a) { return a.id == id; });
    // Without a match the distance computed below would be the number of accounts, a cursor one
    // past the last row.
    ASSERT_NE(found, accounts.end());
    // The cursor is set directly, so the helper does not depend on where the switcher opens or on
    // how many rows lie between.
    app.account_cursor = static_cast<std::size_t>(found - accounts.begin());
    press(app, key(KeyCode::Enter));
  }
  // Changes a copy and applies it as a whole list for DEMO-1, so the state is updated by its event
  // handling and not behind its back. at(0) throws if there is no position to change.
  void set_position_quantity(double quantity) {
    auto positions = app.state.positions;
    positions.at(0).quantity = quantity;
    app.state.apply(core::event::Positions{"DEMO-1", positions});
  }
};

// A position exists but no row was chosen, so a hotkey has no symbol to trade and must not fall
// back on the first one.
TEST_F(BrokerKeys, HotkeyWithoutActiveSymbol) {
  press(app, ch(U'!'));
  EXPECT_EQ(app.status, "No active symbol — navigate to a position or order first");
  EXPECT_TRUE(received("POST", "/api/orders/single").empty());
}

// Alt+1 is the limit sell. Its price is derived from a quote, so without one nothing can be sent.
TEST_F(BrokerKeys, HotkeyWithoutQuote) {
  app.active_symbol = "AAPL";
  press(app, ch(U'1', kAlt));
  EXPECT_EQ(app.status, "No quote for AAPL — press r");
  EXPECT_TRUE(received("POST", "/api/orders/single").empty());
}

TEST_F(BrokerKeys, LimitBuyAtAskWritesDebugLineAndStatus) {
  // The log has to be opened before the key is pressed, and it goes into the test's own home
  // directory.
  init_debug_log((home.path() / "debug.log").string());
  app.active_symbol = "AAPL";
  // Bid, ask and last all differ, so a limit of 10.25 can only have come from the ask.
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 10.0, 10.25, 10.1)});
  press(app, ch(U'@'));
  const Json body = only_order_body();
  EXPECT_EQ(body["orderSide"], "BUY");
  EXPECT_EQ(body["orderType"], "LIMIT");
  EXPECT_EQ(body["limitPrice"], 10.25);
  EXPECT_EQ(body["quantity"], 2.0);
  EXPECT_EQ(body["timeInForce"], "DAY");
  EXPECT_TRUE(app.status.starts_with("Buy AAPL ×2 @ 10.25 → ")) << app.status;
  EXPECT_NE(app.status.find("5001"), std::string::npos) << app.status;
  // The newline in the searched text pins the end of the log line, so nothing may follow the
  // price.
  EXPECT_NE(testing::read_file(home.path() / "debug.log").find("hotkey limit_buy AAPL x2 @ 10.25\n"),
            std::string::npos);
}

TEST_F(BrokerKeys, DebugLineQuantityIsAPlainDecimal) {
  init_debug_log((home.path() / "debug.log").string());
  app.active_symbol = "AAPL";
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 10.0, 10.25, 10.1)});
  // An instrument that trades in steps of 0.00001, so that each quantity is
  // one it can trade.
  core::Instrument fine;
  fine.symbol = "AAPL";
  fine.quantity_increment = 0.00001;
  app.state.instruments = {fine};
  // The last two values are the ones that default stream formatting would write as 1e-05 and
  // 1e+16.
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "x1 @"}, {3.5, "x3.5 @"}, {0.00001, "x0.00001 @"}, {1e16, "x10000000000000000 @"}};
  for (const auto& [quantity, text] : cases) {
    // The binding is replaced in each round while the log keeps growing. The texts cannot be
    // mistaken for one another, since the blank after the number keeps "x1 @" from matching the
    // long one.
    app.config.hotkeys = {{.key = "Shift+!", .action = "limit_buy", .quantity = quantity, .price_offset = std::nullopt}};
    press(app, ch(U'!'));
    EXPECT_NE(testing::read_file(home.path() / "debug.log").find("hotkey limit_buy AAPL " + text + " 10.25\n"),
              std::string::npos)
        << text;
  }
}

TEST_F(BrokerKeys, LimitSellAddsOffsetToBidElseLast) {
  struct Case {
    core::PriceQuote quote;
    double price;
  };
  // The offset is 0.05. With a bid it gives 10.00 + 0.05 = 10.05; without one the last price is
  // used, 9.90 + 0.05 = 9.95, although an ask of 10.50 is there.
  const std::vector<Case> cases = {{testing::quote("AAPL", 10.0, 10.5, 10.2), 10.05},
                                   {testing::quote("AAPL", std::nullopt, 10.5, 9.9), 9.95}};
  for (const auto& c : cases) {
    fake.server().clear_requests();
    // The second quote has no bid, so the first one's must be gone or it could still set the
    // price.
    app.state.quotes.clear();
    app.state.apply(core::event::PriceUpdate{c.quote});
    app.active_symbol = "AAPL";
    press(app, ch(U'1', kAlt));
    const Json body = only_order_body();
    EXPECT_EQ(body["orderSide"], "SELL");
    // Compared with a tolerance, since sums such as 9.9 + 0.05 are not exact in binary floating
    // point.
    EXPECT_NEAR(body["limitPrice"].get<double>(), c.price, 1e-9);
    EXPECT_TRUE(app.status.starts_with("Sell AAPL ×1 @ ")) << app.status;
  }
}

// Half the position rounded toward zero to whole shares, and the status says
// exactly what was sent; less than one share is refused.
TEST_F(BrokerKeys, CloseHalfQuantityAndSide) {
  struct Case {
    double held;
    std::string side;
    double quantity;  // 0: nothing sent
    std::string status;  // the status starts with it
  };
  // 143 halves to 71.5 and sends 71. A short of 7 halves to 3.5 and buys 3, where rounding down or
  // to the nearest would make it 4. Longs are sold at the bid of 10.00 and shorts bought back at
  // the ask of 10.20. Halves of 0.5 and 0.2 round to zero and are refused.
  const std::vector<Case> cases = {
      {143, "SELL", 71, "Close ½ AAPL ×71 @ 10.00 → order "},
      {-5, "BUY", 2, "Close ½ AAPL ×2 @ 10.20 → order "},
      {-7, "BUY", 3, "Close ½ AAPL ×3 @ 10.20 → order "},
      {100, "SELL", 50, "Close ½ AAPL ×50 @ 10.00 → order "},
      {1, "", 0, "Nothing to close: half of 1 share is less than one"},
      {0.4, "", 0, "Nothing to close: half of 0.4 shares is less than one"},
  };
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 10.0, 10.2, 10.1)});
  for (const auto& c : cases) {
    fake.server().clear_requests();
    set_position_quantity(c.held);
    app.active_symbol = "AAPL";
    press(app, ch(U'C'));
    EXPECT_TRUE(app.status.starts_with(c.status)) << app.status;
    if (c.quantity == 0) {
      // Stricter than looking for orders: a refused close may not send a request of any kind.
      EXPECT_TRUE(fake.server().requests().empty()) << c.held;
      continue;
    }
    const Json body = only_order_body();
    EXPECT_EQ(body["orderSide"], c.side) << c.held;
    // The platform's quantity is signed: negative for sells.
    EXPECT_EQ(body["quantity"], c.side == "SELL" ? -c.quantity : c.quantity) << c.held;
  }
}

TEST_F(BrokerKeys, ClosePositionHotkey) {
  app.active_symbol = "MSFT";
  // There is no MSFT position, so this press is refused. The single close request counted below
  // therefore also shows that it sent nothing.
  press(app, ch(U'X'));
  EXPECT_EQ(app.status, "No open position in MSFT");
  app.active_symbol = "AAPL";
  press(app, ch(U'X'));
  EXPECT_EQ(app.status, "Closing AAPL");
  const auto closes = received("POST", "/api/positions/close");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_NE(closes[0].body.find("P-DEMO-1"), std::string::npos) << closes[0].body;
}

TEST_F(BrokerKeys, UnknownHotkeyAction) {
  // An action name nobody handles is accepted in the configuration and reported only when its key
  // is pressed.
  app.config.hotkeys = {{.key = "Shift+Z", .action = "buy_everything", .quantity = std::nullopt, .price_offset = std::nullopt}};
  // A symbol is active, so a missing one cannot be what stops the hotkey.
  app.active_symbol = "AAPL";
  press(app, ch(U'Z'));
  EXPECT_EQ(app.status, "Unknown hotkey action: buy_everything");
}

TEST_F(BrokerKeys, HotkeyBrokerFailure) {
  // The answer is prepared before the key press; the order does reach the server, and the status
  // must report the failure instead of an order number.
  platform.answer_with("POST", "/api/orders/single", vornix::testing::Response::text(500, "no"));
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 10.0, 10.2, 10.1)});
  app.active_symbol = "AAPL";
  press(app, ch(U'!'));
  EXPECT_TRUE(app.status.starts_with("Buy error: HTTP error")) << app.status;
}

TEST_F(BrokerKeys, XCancelsSelectedWorkingOrder) {
  app.orders_focused = true;
  // No row is selected at first, so Down lands on the first one, order 7001.
  press(app, key(KeyCode::Down));
  press(app, ch(U'x'));
  EXPECT_EQ(app.status, "Cancelling 7001");
  const auto cancels = received("DELETE", "/api/orders/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].query(), "accountId=DEMO-1&orderChainId=7001");
}

TEST_F(BrokerKeys, XRefusesFinishedMissingOrKeylessOrders) {
  app.orders_focused = true;
  struct Case {
    std::optional<std::string> status;
    std::optional<std::string> chain_id;
    std::optional<std::string> order_id;
    std::size_t selected;
    std::string expected;
  };
  // A finished status is refused even with valid ids. An empty chain id counts as no id at all,
  // even though the order id beside it is filled. Row 3 does not exist in a table of one order.
  const std::vector<Case> cases = {
      {"FILLED", "7001", "7001", 0, "Order already FILLED"},
      {"CANCELED", "7001", "7001", 0, "Order already CANCELED"},
      {"WORKING", "", "7001", 0, "No order ID"},
      {"WORKING", "7001", "7001", 3, "No order selected — use ↑↓ to select"},
  };
  for (const auto& c : cases) {
    // Replaces the only order in place with a freshly built one, so no field of the previous case
    // survives; the instrument is carried over.
    auto& entry = app.session_orders.begin()->second;
    core::Order order;
    order.instrument = entry.instrument.optional();
    order.status = c.status;
    order.order_chain_id = c.chain_id;
    order.order_id = c.order_id;
    entry = order;
    app.orders_table = term::TableState{c.selected, std::nullopt, 0};
    // Drops the selection at row 3, which is past the end, so that "x" finds no order.
    update_selection(app);
    press(app, ch(U'x'));
    EXPECT_EQ(app.status, c.expected);
  }
  EXPECT_TRUE(received("DELETE", "/api/orders/cancel").empty());
}

TEST_F(BrokerKeys, XClosesSelectedPosition) {
  press(app, key(KeyCode::Down));
  press(app, ch(U'x'));
  EXPECT_EQ(app.status, "Closing AAPL");
  ASSERT_EQ(received("POST", "/api/positions/close").size(), 1u);

  // Row 4 lies beyond the single position, so update_selection must clear it and "x" must not act
  // on the nearest row.
  app.positions_table = term::TableState{4, std::nullopt, 0};
  update_selection(app);
  press(app, ch(U'x'));
  EXPECT_EQ(app.status, "No position selected — use ↑↓ to select");
}

// Nothing highlighted, nothing traded: "x" in either table and every default
// hotkey send nothing while no row is selected and no symbol is active. The
// actions on the whole book need no selection: their first press only asks.
TEST_F(BrokerKeys, NothingSelectedSendsNothing) {
  // With a price at hand, a missing quote cannot be the reason that nothing is sent.
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 10.0, 10.2, 10.1)});
  struct Case {
    bool orders_focused;
    term::KeyEvent pressed;
    std::string status;
  };
  std::vector<Case> cases = {
      {false, ch(U'x'), "No position selected — use ↑↓ to select"},
      {true, ch(U'x'), "No order selected — use ↑↓ to select"},
  };
  for (const auto& binding : app.config.hotkeys) {
    const auto parsed = parse_hotkey(binding.key);
    ASSERT_TRUE(parsed) << binding.key;
    // Turns the binding back into the key event that triggers it: character keys carry their
    // character, the others only a code.
    const term::KeyEvent pressed = parsed->code == KeyCode::Char ? ch(parsed->ch, parsed->modifiers)
                                                                 : key(parsed->code, parsed->modifiers);
    // The two actions on the whole book are queued once per binding, not once per table as the
    // others are, because pressing the same key again would confirm them.
    if (binding.action == "cancel_all") {
      cases.push_back({false, pressed, "Cancel 1 working order of DEMO-1? Shift+K again to confirm"});
    } else if (binding.action == "flatten") {
      cases.push_back(
          {false, pressed, "Flatten DEMO-1: close 1 position (≈ 1,000.00) and cancel 1 order? Shift+F again"});
    } else {
      cases.push_back({false, pressed, "No active symbol — navigate to a position or order first"});
      cases.push_back({true, pressed, "No active symbol — navigate to a position or order first"});
    }
  }
  for (const auto& c : cases) {
    app.orders_focused = c.orders_focused;
    // Checked before every press, since a selection left by an earlier case would make the
    // refusals below meaningless.
    ASSERT_FALSE(app.positions_table.selected);
    ASSERT_FALSE(app.orders_table.selected);
    press(app, c.pressed);
    EXPECT_EQ(app.status, c.status) << term::describe(c.pressed);
  }
  // The message calls front() on the list, which is fine because gtest evaluates it only on
  // failure, when the list is not empty.
  EXPECT_TRUE(fake.server().requests().empty()) << fake.server().requests().front().path();
}

TEST_F(BrokerKeys, RefreshKeepsPushedListsAndAsksForHistory) {
  ASSERT_EQ(app.state.positions.size(), 1u);
  ASSERT_EQ(app.session_orders.size(), 1u);
  press(app, ch(U'r'));
  EXPECT_EQ(app.status, "Refreshed");
  EXPECT_EQ(app.state.positions.size(), 1u) << "DXtrade provides no position list: nothing is wiped";
  EXPECT_EQ(app.session_orders.size(), 1u) << "the refreshed list is moved into the session map";
  // The orders are moved and not copied, so the state's own list is left empty after a refresh.
  EXPECT_TRUE(app.state.orders.empty());
  EXPECT_EQ(received("POST", "/api/orders/historyToOrders").size(), 1u);
}

TEST_F(BrokerKeys, AccountSwitcherOpensOnCurrentAndWraps) {
  press(app, ch(U'a'));
  ASSERT_EQ(app.mode, Mode::AccountSwitch);
  EXPECT_EQ(app.account_cursor, 0u);
  press(app, key(KeyCode::Up));
  // There are three accounts: Up from 0 wraps to 2, and "j" from 2 wraps back to 0.
  EXPECT_EQ(app.account_cursor, 2u);
  press(app, ch(U'j'));
  EXPECT_EQ(app.account_cursor, 0u);
  // In the switcher "q" closes it and returns to normal mode.
  press(app, ch(U'q'));
  EXPECT_EQ(app.mode, Mode::Normal);
}

TEST_F(BrokerKeys, LiveAccountIsBlockedUnlessAllowed) {
  press(app, ch(U'a'));
  app.account_cursor = 2;  // LIVE-1
  press(app, key(KeyCode::Enter));
  EXPECT_EQ(app.status, "Blocked: LIVE-1 is a live account (enable allow_live to trade live)");
  // A refusal leaves the switcher open with its cursor in place, which is why the second Enter
  // below needs no new "a".
  EXPECT_EQ(app.mode, Mode::AccountSwitch);
  EXPECT_TRUE(received("POST", "/api/accounts/switch").empty());

  // The guard reads this session value, so setting it takes effect at once, without a save or a
  // connect.
  app.session_allow_live = true;
  press(app, key(KeyCode::Enter));
  EXPECT_EQ(app.status, "Switching to LIVE-1");
  EXPECT_EQ(platform.current_account(), "LIVE-1");
}

// The running session keeps the allow_live it connected with: a value saved
// in the editor ("reconnect to apply") reaches the switcher's live-account
// guard only through the next connect.
TEST_F(BrokerKeys, AllowLiveSavedInTheEditorWaitsForTheNextConnect) {
  // The steps build on one another and must run in this order. An empty save leaves the editor
  // alone, and live_allowed is what the session permits after the step: a saved value changes it
  // only once a later step reconnects.
  const struct {
    const char* step;
    std::optional<bool> save;
    bool reconnect;
    bool live_allowed;
  } steps[] = {
      {"connected without allow_live", std::nullopt, false, false},
      {"allow_live saved on", true, false, false},
      {"reconnected", std::nullopt, true, true},
      {"allow_live saved off", false, false, true},
      {"reconnected again", std::nullopt, true, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    if (step.save) save_allow_live(*step.save);
    if (step.reconnect) reconnect();
    switch_to("LIVE-1");
    if (step.live_allowed) {
      EXPECT_EQ(app.status, "Switching to LIVE-1");
      EXPECT_EQ(platform.current_account(), "LIVE-1");
      // Back to the paper account, so the next connect starts there. No
      // push reaches this terminal, so the screen still shows DEMO-1: the
      // switch to the account shown ends at its answer.
      switch_to("DEMO-1");
      EXPECT_EQ(app.status, "Switched to DEMO-1");
    } else {
      EXPECT_EQ(app.status, "Blocked: LIVE-1 is a live account (enable allow_live to trade live)");
      // The refused switch left the switcher open; unless it is closed here, the next step's first
      // key would go to it.
      press(app, key(KeyCode::Esc));
    }
    // Both branches end on DEMO-1 in normal mode, which is what the next step starts from.
    EXPECT_EQ(platform.current_account(), "DEMO-1");
    EXPECT_EQ(app.mode, Mode::Normal);
  }
}

TEST_F(BrokerKeys, SwitchEmptiesOrderMapAndAsksForHistory) {
  ASSERT_FALSE(app.session_orders.empty());
  press(app, ch(U'a'));
  press(app, ch(U'j'));
  press(app, key(KeyCode::Enter));
  EXPECT_EQ(app.status, "Switching to DEMO-2");
  EXPECT_EQ(app.mode, Mode::Normal);
  // The map holds the orders of one account, so DEMO-1's must be gone before DEMO-2's history is
  // asked for.
  EXPECT_TRUE(app.session_orders.empty());
  EXPECT_EQ(platform.current_account(), "DEMO-2");
  const auto requests = fake.server().requests();
  // At least the switch and the history request are expected, and the check also keeps back() off
  // an empty list.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.back().path(), "/api/orders/historyToOrders") << "history is asked for after the switch";
}

TEST_F(BrokerKeys, SaveWhileConnectedAsksForReconnect) {
  press(app, key(KeyCode::Esc));
  ASSERT_EQ(app.config_editor.username, fake.options().username) << "filled from the key store";
  // Saves without changing a field: the save alone brings up the reconnect notice, whatever was
  // edited.
  press(app, key(KeyCode::Enter));
  EXPECT_EQ(app.status, "Config saved — reconnect to apply");
  EXPECT_TRUE(app.connected());
  // The save has returned to normal mode, so these keys reach the positions table, and the close
  // goes out over the connection made before the save.
  press(app, key(KeyCode::Down));
  press(app, ch(U'x'));
  EXPECT_EQ(app.status, "Closing AAPL") << "the connection is untouched";
}

}  // namespace
}  // namespace vornix::tui
