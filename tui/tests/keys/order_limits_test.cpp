// The fat-finger limits: an order above max_order_quantity or
// max_order_value is refused before anything is sent (a close asks for the
// key again instead); one exactly at a limit goes out.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/order_limits.hpp"
#include "keys_support.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::key;
using testing::press;

// Checks the order limits first as a plain calculation and then at the places where orders are
// sent. order_limit_refusal() takes the limits, symbol, quantity and price, and returns the text
// of the refusal, or nothing when the order may go. The connected tests put the same limits into
// app.config.account, press hotkeys or send the form, and compare both the text shown and the
// requests the platform received.
core::AccountConfig limits(std::optional<double> quantity, std::optional<double> value) {
  core::AccountConfig account;
  account.max_order_quantity = quantity;
  account.max_order_value = value;
  return account;
}

TEST(OrderLimits, RefusesAboveEitherLimitAndPassesAtTheEdge) {
  struct Case {
    core::AccountConfig limits;
    double quantity;
    std::optional<double> price;
    std::optional<std::string> refusal;
  };
  // 10 at 195.68 is worth 1956.8, which passes a limit of 1956.8 and fails 1956.79. In doubles 3 ×
  // 0.1 comes out slightly above 0.3, and it must still count as exactly at the limit. With a
  // value limit set, a missing price is refused, since the order cannot be valued. Large
  // quantities are written out in full, without an exponent.
  const std::vector<Case> cases = {
      {limits(std::nullopt, std::nullopt), 1e20, 195.68, std::nullopt},
      {limits(100, std::nullopt), 100, 195.68, std::nullopt},
      {limits(100, std::nullopt), 100.5, 195.68, "Refused: 100.5 AAPL is above max_order_quantity 100"},
      {limits(1000, std::nullopt), 99999999999999999999.0, std::nullopt,
       "Refused: 100000000000000000000 AAPL is above max_order_quantity 1000"},
      {limits(std::nullopt, 1956.8), 10, 195.68, std::nullopt},
      {limits(std::nullopt, 1956.79), 10, 195.68, "Refused: 10 AAPL is above max_order_value 1956.79"},
      {limits(std::nullopt, 0.3), 3, 0.1, std::nullopt},
      {limits(std::nullopt, 1000), 1, std::nullopt, "Refused: 1 AAPL has no price to check against max_order_value 1000"},
      {limits(10, 1000), 11, 1.0, "Refused: 11 AAPL is above max_order_quantity 10"},
      {limits(10, 1000), 10, 100.01, "Refused: 10 AAPL is above max_order_value 1000"},
  };
  for (const auto& c : cases) {
    // The -1 only marks a missing price in the failure text; the check itself gets the empty
    // optional.
    EXPECT_EQ(order_limit_refusal(c.limits, "AAPL", c.quantity, c.price), c.refusal)
        << c.quantity << " @ " << c.price.value_or(-1);
  }
}

// Against the platform: each way of placing an order stops at the limit
// and sends nothing, not even the margin pre-check.
class OrderLimitsSending : public testing::DxtradeTerminal {
 protected:
  void SetUp() override {
    // The base must run first: it replaces app with a new one, which would discard the quote and
    // the active symbol set below.
    testing::DxtradeTerminal::SetUp();
    app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.60, 195.68, 195.64)});
    app.active_symbol = "AAPL";
  }
};

TEST_F(OrderLimitsSending, HotkeysAndCloseHalfStopAtTheLimits) {
  struct Case {
    core::AccountConfig limits;
    term::KeyEvent pressed;
    std::string status;  // the status starts with it
    bool sent;
  };
  const std::vector<Case> cases = {
      {limits(1, std::nullopt), ch(U'!'), "Buy AAPL ×1 @ 195.68", true},
      {limits(1, std::nullopt), ch(U'@'), "Refused: 2 AAPL is above max_order_quantity 1", false},
      {limits(std::nullopt, 195.68), ch(U'!'), "Buy AAPL ×1 @ 195.68", true},
      {limits(std::nullopt, 195.67), ch(U'!'), "Refused: 1 AAPL is above max_order_value 195.67", false},
      // close-half of the 100 AAPL held: a sell of 50 at the bid. Above a
      // limit a close is not refused: it waits for the key again.
      {limits(50, std::nullopt), ch(U'C'), "Close ½ AAPL ×50 @ 195.60", true},
      {limits(49, std::nullopt), ch(U'C'), "Close 50 AAPL is above max_order_quantity 49 — press again to close",
       false},
      {limits(std::nullopt, 9779.99), ch(U'C'),
       "Close 50 AAPL is above max_order_value 9779.99 — press again to close", false},
  };
  for (const auto& c : cases) {
    fake.server().clear_requests();
    app.confirmation.reset();  // each row is a first press
    app.config.account = c.limits;
    press(app, c.pressed);
    EXPECT_TRUE(app.status.starts_with(c.status)) << app.status;
    EXPECT_EQ(received("POST", "/api/orders/single").size(), c.sent ? 1u : 0u) << c.status;
    if (!c.sent) {
      EXPECT_TRUE(fake.server().requests().empty()) << c.status;
    }
  }
}

TEST_F(OrderLimitsSending, TheFormStopsAtTheLimits) {
  struct Case {
    core::AccountConfig limits;
    std::string qty;
    bool market;
    std::string message;
  };
  const std::vector<Case> cases = {
      {limits(1000, std::nullopt), "99999999999999999999", false,
       "Refused: 100000000000000000000 AAPL is above max_order_quantity 1000"},
      {limits(std::nullopt, 1956.8), "10", false, "Sent: "},
      {limits(std::nullopt, 1956.79), "10", false, "Refused: 10 AAPL is above max_order_value 1956.79"},
      // A market buy is valued at the ask it would meet.
      {limits(std::nullopt, 1956.79), "10", true, "Refused: 10 AAPL is above max_order_value 1956.79"},
  };
  for (const auto& c : cases) {
    fake.server().clear_requests();
    app.config.account = c.limits;
    // A case can leave the form open, and then b would be typed into it instead of opening a new
    // one.
    app.mode = Mode::Normal;
    press(app, ch(U'b'));
    ASSERT_EQ(app.mode, Mode::OrderEntry);
    fake.server().clear_requests();  // opening subscribes to the quote
    // The fields are set once the form is open, replacing whatever it was filled with.
    app.order_entry.qty = c.qty;
    app.order_entry.price = "195.68";
    app.order_entry.is_market = c.market;
    press(app, key(KeyCode::Enter));
    EXPECT_TRUE(app.order_entry.message.starts_with(c.message)) << app.order_entry.message;
    // The expected text also tells whether an order should have gone out.
    const bool sent = c.message == "Sent: ";
    EXPECT_EQ(received("POST", "/api/orders/single").size(), sent ? 1u : 0u) << c.message;
  }
}

}  // namespace
}  // namespace vornix::tui
