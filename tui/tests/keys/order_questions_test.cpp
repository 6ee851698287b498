// The questions before an order goes, against the DXtrade platform on
// loopback: a limit far through the market and an order just like one sent
// a moment ago wait for the same key again; anything else drops them.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/order_entry_ticket.hpp"
#include "keys/confirmation.hpp"
#include "keys/duplicate_guard.hpp"
#include "keys_support.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;
using term::KeyCode;
using testing::ch;
using testing::key;
using testing::press;
using testing::press_at;

// Gives each test a connected app with an AAPL quote of 195.40 bid and 195.41 ask. AAPL is also
// made the active symbol, which is what the hotkeys trade. The distances and prices in the
// expected messages are worked out from these two numbers.
class OrderQuestions : public testing::DxtradeTerminal {
 protected:
  void SetUp() override {
    DxtradeTerminal::SetUp();
    app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.40, 195.41, 195.41)});
    app.active_symbol = "AAPL";
  }
  // A fresh form, filled in as typed.
  void fill_form(bool sell, std::string symbol, std::string price, bool market = false) {
    app.order_entry.reset(sell);
    app.order_entry.symbol = std::move(symbol);
    app.order_entry.qty = "1";
    app.order_entry.price = std::move(price);
    // The price counts as typed, so Backspace later removes one character and not the whole of it.
    app.order_entry.price_typed = true;
    app.order_entry.is_market = market;
    app.mode = Mode::OrderEntry;
  }
  void enter_order(bool sell, std::string symbol, std::string price, bool market = false) {
    fill_form(sell, std::move(symbol), std::move(price), market);
    press(app, key(KeyCode::Enter));
  }
  std::size_t orders_sent() { return received("POST", "/api/orders/single").size(); }
  // Makes the rows of a table independent. Without a new RecentOrders, an order sent by one row
  // could make the next row's order look like a repeat, and a question left open could be answered
  // by the next row's first key.
  void start_over() {
    fake.server().clear_requests();
    app.confirmation.reset();
    app.held_key.reset();
    app.recent_orders = RecentOrders{};
  }
};

TEST_F(OrderQuestions, ALimitFarThroughTheMarketWaitsForEnterAgain) {
  struct Case {
    const char* name;
    bool sell;
    std::string symbol, price;
    bool market;
    double distance_pct;
    std::string question;  // empty: sent at once
  };
  // Five percent above the ask of 195.41 is 205.1805, so 205.18 passes and 205.41, exactly 10.00
  // above, is shown as 5.1 %. The sell at 150 lies 45.40 below the bid of 195.40, about 23 %. At
  // 250 the distance is near 28 %, which a limit of 50 lets through.
  const std::vector<Case> cases = {
      {"a buy just within 5 % above the ask", false, "AAPL", "205.18", false, 5, ""},
      {"a buy more than 5 % above the ask", false, "AAPL", "205.41", false, 5,
       "Buy limit 205.41 is 5.1 % above the ask 195.41 — Enter again to send, Esc to change it"},
      {"a buy far below the ask rests, it is not through the market", false, "AAPL", "100", false, 5, ""},
      {"a sell far below the bid", true, "AAPL", "150", false, 5,
       "Sell limit 150.00 is 23 % below the bid 195.40 — Enter again to send, Esc to change it"},
      {"a wider distance configured", false, "AAPL", "250", false, 50, ""},
      {"no quote to check against", false, "MSFT", "9999", false, 5, ""},
      {"a market order has no limit to check", false, "AAPL", "", true, 5, ""},
  };
  for (const Case& c : cases) {
    start_over();
    app.config.account.max_price_distance_pct = c.distance_pct;
    enter_order(c.sell, c.symbol, c.price, c.market);
    if (c.question.empty()) {
      EXPECT_EQ(orders_sent(), 1u) << c.name << ": " << app.order_entry.message;
      continue;
    }
    EXPECT_EQ(app.order_entry.message, c.question) << c.name;
    EXPECT_EQ(orders_sent(), 0u) << c.name;
    // The same key answers the question, and the order that was held now goes out once.
    press(app, key(KeyCode::Enter));
    EXPECT_EQ(orders_sent(), 1u) << c.name;
  }
  fill_form(false, "MSFT", "9999");
  EXPECT_EQ(form_summary(app).note, "no quote to check against");
}

TEST_F(OrderQuestions, AnyOtherKeyDropsTheQuestionAndSaysSo) {
  // Esc drops it and is used up: the form stays open to change the price.
  enter_order(false, "AAPL", "19190");
  ASSERT_TRUE(app.confirmation);
  press(app, key(KeyCode::Esc));
  EXPECT_EQ(app.order_entry.message, "BUY 1 AAPL LIMIT 19190.00 DAY — not sent");
  EXPECT_EQ(app.mode, Mode::OrderEntry);
  // A key typed into the form drops it and still reaches the form.
  press(app, key(KeyCode::Enter));
  app.order_entry.focus = OrderEntry::Price;
  // Removing the last 0 turns 19190 into 1919, while the message still names the order as it was
  // when the question was asked.
  press(app, key(KeyCode::Backspace));
  EXPECT_EQ(app.order_entry.message, "BUY 1 AAPL LIMIT 19190.00 DAY — not sent");
  EXPECT_EQ(app.order_entry.price, "1919");
  // Unanswered, it runs out with the window.
  press(app, key(KeyCode::Enter));
  ASSERT_TRUE(app.confirmation);
  // The time is passed in, so the test need not wait; a question exactly kConfirmWindow old has
  // already run out.
  EXPECT_TRUE(expire_confirmation(app, app.current_press.at + kConfirmWindow));
  EXPECT_EQ(app.order_entry.message, "BUY 1 AAPL LIMIT 1919.00 DAY — not sent");
  EXPECT_EQ(orders_sent(), 0u);
}

// A hotkey's question starts with its order, so that the status line never
// hides what would be sent; the hotkey again sends it.
TEST_F(OrderQuestions, AHotkeyAsksWithItsOrderAndItsOwnKeyAnswers) {
  // The hotkey's limit is the ask plus 50: 195.41 + 50 = 245.41, which is about 26 % above the ask
  // and so past the allowed distance.
  app.config.hotkeys = {{"Shift+!", "limit_buy", 1.0, 50.0}};
  press(app, ch(U'!'));
  EXPECT_EQ(app.status, "Buy AAPL ×1 @ 245.41? Buy limit 245.41 is 26 % above the ask 195.41 — press again to send");
  EXPECT_EQ(orders_sent(), 0u);
  press(app, ch(U'!'));
  EXPECT_EQ(orders_sent(), 1u);
  EXPECT_TRUE(app.status.starts_with("Buy AAPL ×1 @ 245.41 → ")) << app.status;
}

TEST_F(OrderQuestions, AnOrderJustLikeOneSentAMomentAgoWaitsForASecondPress) {
  struct Press {
    term::KeyEvent key;
    std::chrono::milliseconds at;
  };
  struct Case {
    const char* name;
    std::uint64_t window_ms;
    std::vector<Press> presses;
    std::size_t sent;
    std::string status_start;
  };
  const auto bang = ch(U'!');
  // In the second row the press at 0 ms sends, the one at 400 ms asks and the one at 800 ms
  // answers, giving two orders. The window's end is outside it: at exactly 1000 ms the order is no
  // longer a repeat. With a different key, k, the held order is dropped and the count stays at
  // one.
  const std::vector<Case> cases = {
      {"the same order 0.4 s later", 1000, {{bang, 0ms}, {bang, 400ms}}, 1,
       "Buy AAPL ×1 @ 195.41? Same order sent 0.4 s ago — press again to send it twice"},
      {"and the key again sends it twice", 1000, {{bang, 0ms}, {bang, 400ms}, {bang, 800ms}}, 2,
       "Buy AAPL ×1 @ 195.41 → "},
      {"another key drops it", 1000, {{bang, 0ms}, {bang, 400ms}, {ch(U'k'), 800ms}}, 1,
       "Buy AAPL ×1 @ 195.41 — not sent"},
      {"the same order once the window has passed", 1000, {{bang, 0ms}, {bang, 1000ms}}, 2,
       "Buy AAPL ×1 @ 195.41 → "},
      {"another quantity is another order", 1000, {{bang, 0ms}, {ch(U'@'), 400ms}}, 2, "Buy AAPL ×2 @ 195.41 → "},
      {"a window of 0 never asks", 0, {{bang, 0ms}, {bang, 400ms}}, 2, "Buy AAPL ×1 @ 195.41 → "},
  };
  for (const Case& c : cases) {
    start_over();
    app.config.account.duplicate_window_ms = c.window_ms;
    // The start time is taken once per row and the presses are placed relative to it, so the
    // result does not depend on how fast the test runs.
    const auto t0 = testing::next_press_time();
    for (const Press& p : c.presses) press_at(app, p.key, t0 + p.at);
    EXPECT_EQ(orders_sent(), c.sent) << c.name;
    EXPECT_TRUE(app.status.starts_with(c.status_start)) << c.name << ": " << app.status;
  }

  // The form asks the same, under its summary line.
  start_over();
  app.config.account.duplicate_window_ms = 1000;
  // A buy at 190 lies below the ask, so the only question that can come up here is the one about a
  // repeat.
  fill_form(false, "AAPL", "190");
  const auto t0 = testing::next_press_time();
  press_at(app, key(KeyCode::Enter), t0);
  press_at(app, key(KeyCode::Enter), t0 + 500ms);
  EXPECT_EQ(app.order_entry.message, "Same order sent 0.5 s ago — press again to send it twice");
  press_at(app, key(KeyCode::Enter), t0 + 900ms);
  EXPECT_EQ(orders_sent(), 2u);
}

TEST(RecentOrders, SameAccountSymbolSideQuantityTypeAndPrice) {
  const OrderTicket sent{.account = "A1", .symbol = "AAPL", .sell = false, .quantity = 5, .market = false,
                         .price = 150.2, .gtc = false, .price_decimals = 2};
  // Copies the sent ticket and alters the copy, so each row differs from it in just the field its
  // name gives.
  const auto changed = [&](auto change) {
    OrderTicket ticket = sent;
    change(ticket);
    return ticket;
  };
  struct Case {
    const char* name;
    OrderTicket ticket;
    bool same;
  };
  // Day or good till cancelled does not tell two orders apart, so a ticket that differs only in
  // gtc still counts as a repeat.
  const std::vector<Case> cases = {
      {"identical", sent, true},
      {"good till cancelled instead of day", changed([](OrderTicket& t) { t.gtc = true; }), true},
      {"another account", changed([](OrderTicket& t) { t.account = "A2"; }), false},
      {"another symbol", changed([](OrderTicket& t) { t.symbol = "MSFT"; }), false},
      {"the other side", changed([](OrderTicket& t) { t.sell = true; }), false},
      {"another quantity", changed([](OrderTicket& t) { t.quantity = 6; }), false},
      {"a market order", changed([](OrderTicket& t) { t.market = true; }), false},
      {"another price", changed([](OrderTicket& t) { t.price = 150.21; }), false},
  };
  const auto t0 = KeyClock::now();
  for (const Case& c : cases) {
    RecentOrders recent;
    recent.sent(sent, t0);
    // An age of 999 ms is the last whole millisecond inside the 1000 ms window, so a false result
    // comes from the ticket and not from the time.
    EXPECT_EQ(recent.sent_within(c.ticket, 1000ms, t0 + 999ms).has_value(), c.same) << c.name;
  }
  RecentOrders markets;
  markets.sent(changed([](OrderTicket& t) { t.market = true; }), t0);
  // Between two market orders the price is not compared: one carries 150.2 and the other 1, and
  // they still count as the same order.
  EXPECT_TRUE(markets.sent_within(changed([](OrderTicket& t) { t.market = true, t.price = 1; }), 1000ms, t0));
}

}  // namespace
}  // namespace vornix::tui
