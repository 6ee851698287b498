// Every trading key (the limit and close hotkeys, "x" on a position and on
// an order, the form's Enter) against the DXtrade platform, while the
// session cannot carry an order to where the screen says it goes: the
// stream has closed, an account switch is under way, or the handle trades
// in another account than the one whose numbers are on the screen. Each
// says why and nothing trading reaches the platform.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys_support.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::kAlt;
using testing::key;

// How the session stands when the key comes.
enum class Situation {
  StreamClosed,
  // "a", "j", Enter and the key in one burst: the switch to DEMO-2 is still
  // queued or out when the key is read.
  SwitchUnderWay,
  // The handle already trades in DEMO-2 while the screen shows DEMO-1.
  AccountChangedUnderneath,
};

struct TradingKey {
  std::string name;
  std::string what;  // the request's name in a refusal
  // Before the session stands as the situation says: the selection.
  std::function<void(App&)> prepare;
  std::vector<term::KeyEvent> keys;
  bool in_form = false;  // the answer shows in the form's message line
};

std::vector<TradingKey> trading_keys() {
  const auto select_position = [](App& app) { testing::press(app, key(KeyCode::Down)); };
  const auto select_order = [](App& app) {
    testing::press(app, key(KeyCode::Tab));
    testing::press(app, key(KeyCode::Down));
  };
  return {
      {"limit_buy", "Buy AAPL", select_position, {ch(U'!')}, false},
      {"limit_sell", "Sell AAPL", select_position, {ch(U'1', kAlt)}, false},
      {"close_half", "Close ½ AAPL", select_position, {ch(U'C')}, false},
      {"close_position", "Close AAPL", select_position, {ch(U'X')}, false},
      {"x_on_position", "Close AAPL", select_position, {ch(U'x')}, false},
      {"x_on_order", "Cancel 7001", select_order, {ch(U'x')}, false},
      // "b" opens the form on the active symbol with the ask as its price.
      {"form_enter", "Buy AAPL", select_position, {ch(U'b'), ch(U'1'), key(KeyCode::Enter)}, true},
  };
}

struct Case {
  Situation situation;
  TradingKey trading;
};

const char* const kSituations[] = {"stream_closed", "switch_under_way", "account_changed_underneath"};

void PrintTo(const Case& c, std::ostream* out) {
  *out << kSituations[static_cast<int>(c.situation)] << " " << c.trading.name;
}

class TradingKeys : public testing::DxtradeTerminal, public ::testing::WithParamInterface<Case> {};

TEST_P(TradingKeys, SayWhyAndSendNothing) {
  const Case& c = GetParam();
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.60, 195.68, 195.64)});
  c.trading.prepare(app);
  fake.server().clear_requests();

  const auto shown = [&] { return c.trading.in_form ? app.order_entry.message : app.status.text(); };
  switch (c.situation) {
    case Situation::StreamClosed:
      app.stream_closed = true;
      for (const auto& k : c.trading.keys) testing::press(app, k);
      EXPECT_EQ(shown(), "Stream closed — press c to reconnect");
      break;
    case Situation::SwitchUnderWay:
      // As the loop reads a burst: every key before any answer is applied.
      for (const auto& k : {ch(U'a'), ch(U'j'), key(KeyCode::Enter)}) handle_key(app, k);
      for (const auto& k : c.trading.keys) handle_key(app, k);
      EXPECT_EQ(shown(), "Switching accounts…");
      settle_broker_calls(app);
      EXPECT_EQ(platform.current_account(), "DEMO-2");
      break;
    case Situation::AccountChangedUnderneath:
      ASSERT_TRUE(app.handle->switch_account("DEMO-2"));
      fake.server().clear_requests();
      for (const auto& k : c.trading.keys) testing::press(app, k);
      EXPECT_EQ(shown(), "Not sent: the account changed to DEMO-2 before " + c.trading.what + " went out");
      break;
  }
  for (const auto& request : fake.server().requests()) {
    const std::string path = request.path();
    EXPECT_TRUE(path != "/api/orders/single" && path != "/api/prospectiveMetrics/orders/single" &&
                path != "/api/positions/close" && path != "/api/orders/cancel")
        << request.method << " " << path << " " << request.body;
  }
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const Situation situation :
       {Situation::StreamClosed, Situation::SwitchUnderWay, Situation::AccountChangedUnderneath}) {
    for (const TradingKey& trading : trading_keys()) out.push_back({situation, trading});
  }
  return out;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(kSituations[static_cast<int>(info.param.situation)]) + "_" + info.param.trading.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, TradingKeys, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace vornix::tui
