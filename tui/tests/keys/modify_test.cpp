// Changing a working order with "e", and the stop order types of the form,
// against the fake TWS (a change in place: taken, refused with the order
// left as it was, checked like a new order) and the DXtrade platform (a
// replace: the new order only after the old one shows CANCELLED; nothing
// new when it filled meanwhile or its cancel was refused).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "forms/order_entry_ticket.hpp"
#include "keys_support.hpp"
#include "session/event_drain.hpp"
#include "session/session.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;
using term::KeyCode;
using testing::ch;
using testing::key;
using testing::press;
using testing::turns_until;
using testing::type;
namespace request_id = vornix::testing::tws_request_id;
namespace frames = vornix::testing::tws_frames;

// An IBKR session whose working order 1000 (BUY 10 AAPL LMT 150 GTC) came
// on the order stream, as TWS sends this client's orders.
class IbkrModify : public ::testing::Test {
 protected:
  void SetUp() override {
    vornix::testing::FakeTwsOptions options;
    options.orders.clear();
    tws.emplace(options);
    ASSERT_EQ(testing::connect_ibkr(app, *tws), "");
    vornix::testing::TwsOrder order;
    order.order_id = 1000;
    order.client_id = tws->client_ids().back();
    order.account = "DU1234567";
    order.con_id = 265598;
    order.symbol = "AAPL";
    order.quantity = 10;
    order.limit_price = 150;
    order.tif = "GTC";
    tws->push_order(order);
    ASSERT_TRUE(turns_until(app, [&] { return app.session_orders.contains("1000"); }));
    tws->clear_requests();
  }
  void TearDown() override {
    if (app.connected()) do_disconnect(app);
  }
  void open_modify_of_1000() {
    press(app, key(KeyCode::Tab));
    press(app, ch(U'e'));
    ASSERT_EQ(app.mode, Mode::OrderEntry) << app.status;
  }
  bool form_says(const std::string& start) {
    return turns_until(app, [&] { return app.order_entry.message.starts_with(start); });
  }

  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::optional<vornix::testing::FakeTws> tws;
  App app;
};

TEST_F(IbkrModify, TheFormHoldsTheOrderAndKeepsWhatCannotChange) {
  open_modify_of_1000();
  const OrderEntry& form = app.order_entry;
  EXPECT_EQ(form.modifying, "1000");
  EXPECT_EQ(form.symbol, "AAPL");
  EXPECT_EQ(form.qty, "10");
  EXPECT_EQ(form.price, "150.00");
  EXPECT_TRUE(form.is_gtc);
  EXPECT_FALSE(form.is_sell);
  EXPECT_EQ(form.focus, OrderEntry::Price);
  // Side, type and time in force stay; the symbol takes no typing.
  press(app, key(KeyCode::Tab));
  press(app, ch(U' '));
  EXPECT_FALSE(form.is_sell);
  EXPECT_EQ(form.message, "Order 1000 keeps its symbol, side, type and time in force");
  press(app, key(KeyCode::Tab));
  press(app, key(KeyCode::Right));
  EXPECT_FALSE(form.is_market || form.is_stop);
  for (int i = 0; i < 2; ++i) press(app, key(KeyCode::Tab));
  ASSERT_EQ(form.focus, OrderEntry::Symbol);
  type(app, "MSFT");
  EXPECT_EQ(form.symbol, "AAPL");
  EXPECT_TRUE(tws->requests_with_id(request_id::place_order).empty());
}

TEST_F(IbkrModify, TakenInPlaceUnderTheSameId) {
  open_modify_of_1000();
  type(app, "151");  // replaces the price the form filled in
  press(app, key(KeyCode::Tab, testing::kShift));
  ASSERT_EQ(app.order_entry.focus, OrderEntry::Qty);
  press(app, key(KeyCode::Backspace));
  press(app, key(KeyCode::Enter));
  EXPECT_EQ(app.order_entry.message, "Enter valid quantity") << "Backspace emptied the filled-in quantity";
  type(app, "7");
  press(app, key(KeyCode::Enter));
  ASSERT_TRUE(form_says("Modified")) << app.order_entry.message;
  EXPECT_EQ(app.order_entry.message, "Modified 1000: BUY 7 AAPL LIMIT 151.00 GTC");
  const auto sent = tws->requests_with_id(request_id::place_order);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field(1), "1000");
  EXPECT_EQ(sent[0].field(17), "7");
  EXPECT_EQ(sent[0].field(19), "151");
  EXPECT_EQ(sent[0].field(21), "GTC");
  EXPECT_TRUE(turns_until(app, [&] { return app.session_orders.at("1000").limit_price() == 151.0; }));
  EXPECT_FALSE(tws->order(1001)) << "no new order";
}

TEST_F(IbkrModify, RefusedTheOrderStandsAsItWas) {
  const std::string reason = "Order rejected - reason:The price is outside the price band";
  tws->on_request(request_id::place_order, [reason](const vornix::testing::TwsRequest& request) {
    if (request.field(1) != "1000") return std::optional<std::vector<vornix::testing::TwsFields>>();
    return std::optional(std::vector<vornix::testing::TwsFields>{frames::error(1000, 201, reason)});
  });
  open_modify_of_1000();
  type(app, "149");
  press(app, key(KeyCode::Enter));
  ASSERT_TRUE(form_says("Modify of 1000")) << app.order_entry.message;
  EXPECT_EQ(app.order_entry.message, "Modify of 1000 refused: " + reason + "; the order stands as it was");
  const auto until = std::chrono::steady_clock::now() + 300ms;
  turns_until(app, [&] { return std::chrono::steady_clock::now() >= until; });
  EXPECT_EQ(app.session_orders.at("1000").status, "WORKING");
  EXPECT_EQ(app.session_orders.at("1000").limit_price(), 150.0);
}

// The new values go through the checks of a new order: the order limits
// refuse, a price far through the market asks first.
TEST_F(IbkrModify, TheNewValuesAreCheckedAsANewOrder) {
  app.config.account.max_order_value = 10000;
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 150.2, 150.3, 150.25)});
  open_modify_of_1000();
  type(app, "1600");
  press(app, key(KeyCode::Enter));
  EXPECT_TRUE(app.order_entry.message.starts_with("Refused: 10 AAPL")) << app.order_entry.message;
  for (int i = 0; i < 4; ++i) press(app, key(KeyCode::Backspace));
  type(app, "500");
  press(app, key(KeyCode::Enter));
  EXPECT_TRUE(app.order_entry.message.starts_with("Buy limit 500.00 is ")) << app.order_entry.message;
  press(app, key(KeyCode::Esc));
  EXPECT_TRUE(tws->requests_with_id(request_id::place_order).empty());
}

// On IBKR the type goes LIMIT, MARKET, STOP, STOP LIMIT; a stop order sends
// its stop price in auxPrice, a stop limit its limit in lmtPrice as well.
TEST_F(IbkrModify, StopOrdersFromTheForm) {
  struct Case {
    const char* name;
    int rights;  // Right presses on the type from LIMIT
    std::string price, stop;
    std::string summary;
    std::vector<std::string> wire;  // orderType, lmtPrice, auxPrice
  };
  const std::vector<Case> cases = {
      {"stop", 2, "", "148.5", "SELL 5 AAPL STOP 148.50 DAY", {"STP", "", "148.5"}},
      {"stop limit", 3, "148", "148.5", "SELL 5 AAPL STOP 148.50 LIMIT 148.00 DAY", {"STP LMT", "148", "148.5"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    app.mode = Mode::Normal;
    app.active_symbol = "AAPL";
    app.orders_focused = false;
    app.positions_table.selected.reset();
    press(app, ch(U's'));
    ASSERT_EQ(app.mode, Mode::OrderEntry);
    OrderEntry& form = app.order_entry;
    form.focus = OrderEntry::Type;
    for (int r = 0; r < c.rights; ++r) press(app, key(KeyCode::Right));
    ASSERT_TRUE(form.is_stop);
    form.focus = OrderEntry::Qty;
    type(app, "5");
    press(app, key(KeyCode::Tab));
    ASSERT_EQ(form.focus, OrderEntry::Price);
    press(app, key(KeyCode::Backspace));
    type(app, c.price);
    press(app, key(KeyCode::Tab));
    ASSERT_EQ(form.focus, OrderEntry::Stop) << "the stop field comes after the price";
    type(app, c.stop);
    EXPECT_TRUE(form_summary(app).order.starts_with(c.summary)) << form_summary(app).order;
    press(app, key(KeyCode::Enter));
    ASSERT_TRUE(form_says("Sent: ")) << form.message;
    const auto sent = tws->requests_with_id(request_id::place_order);
    ASSERT_EQ(sent.size(), i + 1);
    EXPECT_EQ((std::vector<std::string>{sent[i].field(18), sent[i].field(19), sent[i].field(20)}), c.wire);
    EXPECT_EQ(sent[i].field(16), "SELL");
    EXPECT_EQ(sent[i].field(17), "5");
  }
  // Round the four types and back to LIMIT; the other way, STOP LIMIT first.
  OrderEntry& form = app.order_entry;
  form.focus = OrderEntry::Type;
  form.is_market = form.is_stop = false;
  for (int r = 0; r < 4; ++r) press(app, key(KeyCode::Right));
  EXPECT_FALSE(form.is_market || form.is_stop);
  press(app, key(KeyCode::Left));
  EXPECT_TRUE(form.is_stop && !form.is_market);
}

// The DXtrade platform, its pushed updates fed by the test: order 7001 is
// a working SELL 10 AAPL LIMIT 190 DAY of DEMO-1.
class DxtradeReplace : public testing::DxtradeTerminal {
 protected:
  void SetUp() override {
    testing::DxtradeTerminal::SetUp();
    auto [tx, rx] = core::make_channel<core::BrokerEvent>();
    events.emplace(std::move(tx));
    app.event_rx = std::move(rx);
    push(order_7001("WORKING"));
    ASSERT_EQ(app.session_orders.at("7001").limit_price(), 190.0);
  }
  static core::event::Orders order_7001(std::string status) {
    core::Order order;
    order.order_id = order.order_chain_id = "7001";
    order.instrument = "AAPL";
    order.side = "SELL";
    order.type = "LIMIT";
    order.quantity = -10;
    order.limit_price = 190;
    order.tif = "DAY";
    order.status = std::move(status);
    return core::event::Orders{"DEMO-1", {order}};
  }
  void push(core::BrokerEvent event) {
    events->send(std::move(event));
    drain_events(app);
  }
  void enter_new_price() {
    if (!app.orders_focused) press(app, key(KeyCode::Tab));
    press(app, ch(U'e'));
    ASSERT_EQ(app.mode, Mode::OrderEntry) << app.status;
    type(app, "191");
    press(app, key(KeyCode::Enter));
  }

  std::optional<core::EventSender> events;
};

TEST_F(DxtradeReplace, CancelledThenTheNewOrder) {
  press(app, key(KeyCode::Tab));
  press(app, ch(U'e'));
  ASSERT_EQ(app.mode, Mode::OrderEntry);
  EXPECT_EQ(app.order_entry.message, "") << "the line shows what Enter will do (see the popup test)";
  type(app, "191");
  press(app, key(KeyCode::Enter));
  EXPECT_EQ(app.order_entry.message, "Replace: cancelling 7001, then placing SELL 10 AAPL LIMIT 191.00 DAY…");
  ASSERT_EQ(received("DELETE", "/api/orders/cancel").size(), 1u);
  EXPECT_TRUE(received("POST", "/api/orders/single").empty()) << "nothing new before CANCELLED";
  push(order_7001("CANCELLED"));
  settle_broker_calls(app);
  EXPECT_TRUE(app.order_entry.message.starts_with("Replaced 7001: ")) << app.order_entry.message;
  const auto placed = received("POST", "/api/orders/single");
  ASSERT_EQ(placed.size(), 1u);
  const auto body = nlohmann::json::parse(placed[0].body);
  EXPECT_EQ(body["quantity"], -10);
  EXPECT_EQ(body["limitPrice"], 191.0);
  EXPECT_EQ(body["orderSide"], "SELL");
  EXPECT_EQ(body["timeInForce"], "DAY");
}

// A part that filled while the cancel was out would be traded again by the
// new order: the replace stops.
TEST_F(DxtradeReplace, NothingNewWhenMoreFilledBeforeTheCancel) {
  enter_new_price();
  settle_broker_calls(app);
  auto cancelled = order_7001("CANCELLED");
  cancelled.orders[0].filled_quantity = -4;
  push(std::move(cancelled));
  settle_broker_calls(app);
  EXPECT_EQ(app.order_entry.message,
            "Replace of 7001 stopped: it filled 4 more before it was cancelled; nothing new was placed");
  EXPECT_TRUE(received("POST", "/api/orders/single").empty());
  EXPECT_TRUE(app.under_way.replaces.empty());
}

TEST_F(DxtradeReplace, NothingNewWhenTheCancelDoesNotEndInCancelled) {
  struct Case {
    const char* name;
    bool cancel_refused;
    std::optional<std::string> then;  // the status the order shows next
    std::string message;
  };
  const std::vector<Case> cases = {
      {"filled meanwhile", false, "FILLED", "Replace of 7001 stopped: the order is FILLED; nothing new was placed"},
      {"cancel refused", true, std::nullopt,
       "Replace of 7001 stopped: the cancel was refused: HTTP error: HTTP 400: Order is being processed (from "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cancel_refused) {
      platform.answer_with("DELETE", "/api/orders/cancel",
                           vornix::sim::Response::json(R"({"description":"Order is being processed"})", 400));
    }
    enter_new_price();
    settle_broker_calls(app);
    if (c.then) push(order_7001(*c.then));
    EXPECT_TRUE(app.order_entry.message.starts_with(c.message)) << app.order_entry.message;
    EXPECT_TRUE(received("POST", "/api/orders/single").empty());
    EXPECT_TRUE(app.under_way.replaces.empty());
    press(app, key(KeyCode::Esc));
    push(order_7001("WORKING"));
  }
}

}  // namespace
}  // namespace vornix::tui
