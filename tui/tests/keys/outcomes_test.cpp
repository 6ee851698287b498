// Statuses that end: "Cancelling 7001" and "Closing AAPL" give way to their
// outcome when the update that ends the action arrives, and an account
// switch says "Switched to DEMO-2" last, whichever of its answer and its
// update comes first. Against the DXtrade platform, with the pushed updates
// fed to the terminal's event channel by the test.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys_support.hpp"
#include "session/event_drain.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::key;

class Outcomes : public testing::DxtradeTerminal {
 protected:
  void SetUp() override {
    testing::DxtradeTerminal::SetUp();
    auto [tx, rx] = core::make_channel<core::BrokerEvent>();
    events.emplace(std::move(tx));
    app.event_rx = std::move(rx);
  }

  // The update arrives and a loop turn applies it.
  void push(core::BrokerEvent event) {
    events->send(std::move(event));
    drain_events(app);
  }

  // The status line's messages since `from`, without the "Sending" ones.
  std::vector<std::string> said_since(std::size_t from) const {
    std::vector<std::string> out;
    const auto& log = app.status.log().messages();
    for (std::size_t i = from; i < log.size(); ++i) {
      if (!log[i].text.starts_with("Sending ")) out.push_back(log[i].text);
    }
    return out;
  }

  std::optional<core::EventSender> events;
};

struct Case {
  std::string name;
  std::vector<term::KeyEvent> keys;
  core::BrokerEvent update;
  // The update comes before the action's answer is applied.
  bool update_first;
  std::vector<std::string> said;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ActionOutcomes : public Outcomes, public ::testing::WithParamInterface<Case> {};

TEST_P(ActionOutcomes, ReplaceTheActionsStatusNeverComeBeforeIt) {
  const Case& c = GetParam();
  for (std::size_t i = 0; i + 1 < c.keys.size(); ++i) testing::press(app, c.keys[i]);
  const std::size_t before = app.status.log().messages().size();
  handle_key(app, c.keys.back());
  if (c.update_first) {
    // The broker has answered, but the answer waits for the loop's next
    // turn, which the update reaches first.
    app.broker_calls->wait_idle();
    push(c.update);
    apply_broker_answers(app);
  } else {
    settle_broker_calls(app);
    push(c.update);
  }
  EXPECT_EQ(said_since(before), c.said);
  EXPECT_EQ(app.status, c.said.back());
  EXPECT_FALSE(app.under_way.switching_to) << "the trading keys wait no longer";
}

core::Order order_7001(std::string status) {
  core::Order order;
  order.order_id = order.order_chain_id = "7001";
  order.instrument = "AAPL";
  order.side = "SELL";
  order.quantity = -10;
  order.status = std::move(status);
  return order;
}

core::Position flat_aapl() {
  core::Position position;
  position.uid = "P-DEMO-1";
  position.symbol = "AAPL";
  position.quantity = 0;
  return position;
}

const term::KeyEvent kSelectOrder = key(KeyCode::Tab);
const term::KeyEvent kSelectPosition = key(KeyCode::Down);

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionOutcomes,
    ::testing::Values(
        Case{"cancel", {kSelectOrder, ch(U'x')}, core::event::Orders{"DEMO-1", {order_7001("CANCELLED")}}, false,
             {"Cancelling 7001", "Cancelled 7001"}},
        Case{"cancel_update_first", {kSelectOrder, ch(U'x')},
             core::event::Orders{"DEMO-1", {order_7001("CANCELLED")}}, true, {"Cancelled 7001"}},
        Case{"cancel_too_late", {kSelectOrder, ch(U'x')}, core::event::Orders{"DEMO-1", {order_7001("FILLED")}},
             false, {"Cancelling 7001", "Order 7001 FILLED"}},
        Case{"close", {kSelectPosition, ch(U'X')}, core::event::Positions{"DEMO-1", {flat_aapl()}}, false,
             {"Closing AAPL", "Closed AAPL"}},
        Case{"close_update_first", {kSelectPosition, ch(U'x')}, core::event::Positions{"DEMO-1", {}}, true,
             {"Closed AAPL"}},
        Case{"switch", {ch(U'a'), ch(U'j'), key(KeyCode::Enter)}, core::event::AccountSwitched{"DEMO-2"}, false,
             {"Switching to DEMO-2", "Switched to DEMO-2"}},
        Case{"switch_update_first", {ch(U'a'), ch(U'j'), key(KeyCode::Enter)},
             core::event::AccountSwitched{"DEMO-2"}, true, {"Switched to DEMO-2"}}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
}  // namespace vornix::tui
