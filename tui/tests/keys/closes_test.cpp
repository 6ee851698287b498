// Closing a position against the DXtrade platform, which greets with 100
// AAPL held: a close never sends more than the position less the closes of
// it already working, and a close above an order limit is not refused but
// waits for the same key again.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "keys_support.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::kAlt;
using testing::key;
using testing::press;
using Json = nlohmann::json;

// What one key press sent: the path, and for an order its type and signed
// quantity.
struct Sent {
  std::string path;
  std::string order_type;
  double quantity = 0;
};

struct Step {
  term::KeyEvent pressed;
  std::string status;  // the status starts with it
  std::optional<Sent> sent;
};

struct Scenario {
  std::string name;
  std::optional<core::AccountConfig> limits;
  std::vector<Step> steps;
  // An order of the broker's own that closes 60 AAPL is working.
  bool broker_closing_order = false;
  bool quote = true;
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class Closes : public testing::DxtradeTerminal, public ::testing::WithParamInterface<Scenario> {
 protected:
  std::optional<Sent> sent() {
    for (const auto& request : fake.server().requests()) {
      if (request.path() == "/api/positions/close") return Sent{request.path(), "", 0};
      if (request.path() == "/api/orders/single") {
        const Json body = Json::parse(request.body);
        return Sent{request.path(), body["orderType"], body["quantity"].get<double>()};
      }
    }
    return std::nullopt;
  }
};

TEST_P(Closes, SendNoMoreThanIsLeftToClose) {
  const Scenario& scenario = GetParam();
  if (scenario.quote) app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.60, 195.68, 195.64)});
  if (scenario.limits) app.config.account = *scenario.limits;
  if (scenario.broker_closing_order) {
    core::Order order;
    order.order_id = order.order_chain_id = "8001";
    order.instrument = "AAPL";
    order.side = "SELL";
    order.status = "WORKING";
    order.quantity = -60;
    order.filled_quantity = 0;
    order.legs = std::vector<core::OrderLeg>{{.instrument = "AAPL",
                                              .position_effect = "CLOSING",
                                              .price = std::nullopt,
                                              .leg_ratio = std::nullopt,
                                              .quantity = -60,
                                              .filled_quantity = std::nullopt,
                                              .remaining_quantity = std::nullopt,
                                              .average_price = std::nullopt}};
    app.state.apply(core::event::Orders{"DEMO-1", {order}});
    app.sync_session_orders();
  }
  press(app, key(KeyCode::Down));  // the AAPL position, the active symbol
  for (const Step& step : scenario.steps) {
    SCOPED_TRACE(term::describe(step.pressed) + " → " + step.status);
    fake.server().clear_requests();
    press(app, step.pressed);
    EXPECT_TRUE(app.status.starts_with(step.status)) << app.status;
    const auto what = sent();
    ASSERT_EQ(what.has_value(), step.sent.has_value()) << (what ? what->path : "nothing sent");
    if (!what) continue;
    EXPECT_EQ(what->path, step.sent->path);
    EXPECT_EQ(what->order_type, step.sent->order_type);
    EXPECT_EQ(what->quantity, step.sent->quantity);
  }
}

core::AccountConfig limits(std::optional<double> quantity, std::optional<double> value) {
  core::AccountConfig account;
  account.max_order_quantity = quantity;
  account.max_order_value = value;
  return account;
}

const Sent kClose{"/api/positions/close", "", 0};
Sent limit_sell(double quantity) { return {"/api/orders/single", "LIMIT", -quantity}; }
Sent market_sell(double quantity) { return {"/api/orders/single", "MARKET", -quantity}; }
const std::string kAllWorking = "Close AAPL: a close for 100 is already working";

const std::vector<Scenario> kScenarios = {
    {"half_twice_then_nothing_left",
     std::nullopt,
     {{ch(U'C'), "Close ½ AAPL ×50 @ 195.60 → order 5001", limit_sell(50)},
      {ch(U'C'), "Close ½ AAPL ×50 @ 195.60 → order 5002", limit_sell(50)},
      {ch(U'C'), kAllWorking, std::nullopt},
      {ch(U'X'), kAllWorking, std::nullopt},
      {ch(U'x'), kAllWorking, std::nullopt},
      // A plain limit sell is not a close.
      {ch(U'1', kAlt), "Sell AAPL ×1 @ 195.65 → order 5003", limit_sell(1)}}},
    {"whole_after_half_is_the_rest_at_market",
     std::nullopt,
     {{ch(U'C'), "Close ½ AAPL ×50 @ 195.60 → order 5001", limit_sell(50)},
      {ch(U'X'), "Closing AAPL ×50 → order 5002 (a close for 50 is already working)", market_sell(50)},
      {ch(U'C'), kAllWorking, std::nullopt}}},
    {"whole_then_anything_more",
     std::nullopt,
     {{ch(U'X'), "Closing AAPL", kClose},
      {ch(U'C'), kAllWorking, std::nullopt},
      {ch(U'x'), kAllWorking, std::nullopt}}},
    {"the_broker_closing_order_counts",
     std::nullopt,
     {{ch(U'C'), "Close ½ AAPL ×40 @ 195.60 → order 5001", limit_sell(40)}, {ch(U'X'), kAllWorking, std::nullopt}},
     true},
    // Above a limit a close waits for the same key again; any other key
    // drops it.
    {"x_above_max_order_quantity_confirms",
     limits(10, std::nullopt),
     {{ch(U'x'), "Close 100 AAPL is above max_order_quantity 10 — press again to close", std::nullopt},
      {ch(U'x'), "Closing AAPL", kClose}}},
    {"hotkey_above_max_order_quantity_confirms",
     limits(10, std::nullopt),
     {{ch(U'X'), "Close 100 AAPL is above max_order_quantity 10 — press again to close", std::nullopt},
      {ch(U'X'), "Closing AAPL", kClose}}},
    {"half_above_max_order_value_confirms",
     limits(std::nullopt, 1000),
     {{ch(U'C'), "Close 50 AAPL is above max_order_value 1000 — press again to close", std::nullopt},
      {ch(U'C'), "Close ½ AAPL ×50 @ 195.60 → order 5001", limit_sell(50)}}},
    {"another_key_drops_the_close",
     limits(10, std::nullopt),
     {{ch(U'x'), "Close 100 AAPL is above max_order_quantity 10 — press again to close", std::nullopt},
      {ch(U'j'), "Close 100 AAPL — not sent", std::nullopt}}},
    {"no_quote_to_value_the_close_confirms",
     limits(std::nullopt, 1000),
     {{ch(U'X'), "Close 100 AAPL has no price to check against max_order_value 1000 — press again to close",
       std::nullopt},
      {ch(U'X'), "Closing AAPL", kClose}},
     false,
     false},
    {"within_the_limits_at_once", limits(100, 19560), {{ch(U'x'), "Closing AAPL", kClose}}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, Closes, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return param.param.name; });

// A close ½ goes at the price its status shows: a quote with more digits
// than the stock's two is rounded before it is sent.
class CloseHalfPrice : public testing::DxtradeTerminal {};

TEST_F(CloseHalfPrice, TheLimitSentIsTheOneShown) {
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.6049, 195.68, 195.64)});
  press(app, key(KeyCode::Down));
  fake.server().clear_requests();
  press(app, ch(U'C'));
  EXPECT_TRUE(app.status.starts_with("Close ½ AAPL ×50 @ 195.60 → order ")) << app.status;
  const auto orders = fake.server().requests_to("/api/orders/single");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(Json::parse(orders[0].body)["limitPrice"].get<double>(), 195.60);
}

}  // namespace
}  // namespace vornix::tui
