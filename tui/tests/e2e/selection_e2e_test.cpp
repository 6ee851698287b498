// The hotkeys trade what the screen highlights, in the real vornix-tui in a
// tmux pane against the paper-trading DXtrade platform (DEMO-1 holds AAPL
// and MSFT and a working NVDA order). An AAPL order is put on top first;
// then the NVDA order is selected and Shift+1 pressed twice: the first new
// order goes on top and pushes the NVDA order down a row, yet the second
// Shift+1 buys NVDA again, never the order that slid into the row.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::tui {
namespace {

using Json = nlohmann::json;
using testing::e2e::eventually;
using testing::e2e::Tmux;

vornix::testing::DxtradePlatformOptions paper_trading() {
  vornix::testing::DxtradePlatformOptions options;
  // The market stands still: the quotes of the greeting stay.
  options.paper_trading = vornix::testing::PaperTradingOptions{.seed = 7, .step_every = std::chrono::milliseconds(0)};
  return options;
}

class SelectionEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
    testing::write_file(home.path() / ".config/vornix/config.toml",
                        "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + fake.base_url() +
                            "\"\n\n[tui]\nrefresh_ms = 100\n");
    testing::e2e::start_tui_in_pane(tmux, home.path(), fake.options().username, fake.options().password);
    ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
    tmux.keys("c");
    ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DEMO-1", " Positions (2) ", " Orders (1) "}, {"DISCONNECTED"}, screen))
        << screen;
  }

  std::vector<std::string> ordered_symbols() {
    std::vector<std::string> symbols;
    for (const auto& request : fake.server().requests_to("/api/orders/single")) {
      if (request.method != "POST") continue;
      const Json body = Json::parse(request.body, nullptr, false);
      symbols.push_back(body.is_object() ? body["legs"][0].value("symbol", "?") : "?");
    }
    return symbols;
  }

  testing::TempDir home;
  vornix::testing::FakeDxtrade fake;
  vornix::testing::DxtradePlatform platform{fake, paper_trading()};
  Tmux tmux;
  std::string screen;
};

TEST_F(SelectionEndToEnd, TwoBuysOnTheSelectedNvdaOrderBothBuyNvda) {
  // An AAPL order on top of the NVDA order.
  tmux.press("Down");
  ASSERT_TRUE(tmux.wait_for({"  AAPL  Bid "}, {}, screen)) << screen;
  tmux.keys("!");
  // The status may already tell the fill instead of the order.
  ASSERT_TRUE(tmux.wait_for({" Orders (2) "}, {}, screen)) << screen;

  // The orders table: its first row (the AAPL order), then the NVDA order.
  tmux.press("Tab");
  tmux.press("Down");
  ASSERT_TRUE(tmux.wait_for({"  NVDA  Bid "}, {}, screen)) << screen;

  tmux.keys("!");
  ASSERT_TRUE(tmux.wait_for({" Orders (3) "}, {}, screen)) << screen;
  ASSERT_TRUE(testing::e2e::send_same_order_again(tmux, "!", [&] {
    screen = tmux.screen();
    return screen.find(" Orders (4) ") != std::string::npos;
  })) << screen;
  ASSERT_TRUE(eventually([&] { return ordered_symbols().size() >= 3; }));
  EXPECT_EQ(ordered_symbols(), (std::vector<std::string>{"AAPL", "NVDA", "NVDA"}));

  // "x" cancels the highlighted order: still the NVDA order, two rows down.
  tmux.keys("x");
  // "Cancelling 5001" gives way to the outcome once the order shows it.
  ASSERT_TRUE(tmux.wait_for({"Cancelled 5001"}, {}, screen)) << screen;
  const auto cancels = fake.server().requests_to("/api/orders/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_NE(cancels[0].query().find("orderChainId=5001"), std::string::npos) << cancels[0].query();
}

}  // namespace
}  // namespace vornix::tui
