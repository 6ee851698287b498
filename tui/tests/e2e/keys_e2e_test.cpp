// The real vornix-tui in a tmux pane, connected to the in-tree DXtrade
// platform on 127.0.0.1 (accounts DEMO-1 current, DEMO-2 and live LIVE-1; a
// position of 100 AAPL; a WORKING order 7001), driven by key presses as a
// user types them. Each step waits for its text on the screen and checks
// what reached the server.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.hpp"
#include "vornix/core/config.hpp"
#include "vornix/testing/dxtrade_frames.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::tui {
namespace {

using Json = nlohmann::json;
using testing::e2e::eventually;
using testing::e2e::Tmux;
namespace frames = vornix::testing::dxtrade_frames;

class TuiKeysEndToEnd : public ::testing::Test {
 protected:
  static vornix::testing::FakeDxtradeOptions credentials() {
    vornix::testing::FakeDxtradeOptions options;
    options.username = "keys-trader";
    options.password = "keys-pass";
    return options;
  }

  // Starts the program disconnected and connects with "c".
  void SetUp() override {
    if (!testing::e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed; the end-to-end run needs a terminal";
    testing::write_file(config_path(), "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + fake.base_url() +
                                           "\"\n\n[tui]\nrefresh_ms = 100\n");
    testing::e2e::start_tui_in_pane(tmux, home.path(), fake.options().username, fake.options().password);
    ASSERT_TRUE(tmux.wait_for({"DISCONNECTED", "press c to connect"}, {}, screen)) << screen;
    tmux.keys("c");
    ASSERT_TRUE(tmux.wait_for({" CONNECTED", "DEMO-1", "PAPER", "(3 accounts", " Positions (1) ", " Orders (1) "},
                              {"DISCONNECTED"}, screen))
        << screen;
  }

  std::filesystem::path config_path() const { return home.path() / ".config/vornix/config.toml"; }

  // The requests of one method and path that reached the platform.
  std::vector<vornix::testing::Request> received(std::string_view method, std::string_view path) {
    std::vector<vornix::testing::Request> out;
    for (auto& request : fake.server().requests_to(path)) {
      if (request.method == method) out.push_back(std::move(request));
    }
    return out;
  }

  // Waits until `count` orders have arrived; the body of the last one.
  Json order_number(std::size_t count) {
    const bool arrived = eventually([&] { return received("POST", "/api/orders/single").size() >= count; });
    EXPECT_TRUE(arrived) << "order " << count << " never reached the server";
    const auto orders = received("POST", "/api/orders/single");
    EXPECT_EQ(orders.size(), count);
    if (orders.size() < count) return Json{};
    return Json::parse(orders[count - 1].body, nullptr, false);
  }

  testing::TempDir home;
  vornix::testing::FakeDxtrade fake{credentials()};
  vornix::testing::DxtradePlatform platform{fake};
  Tmux tmux;
  std::string screen;
};

TEST_F(TuiKeysEndToEnd, OrderFormHotkeysAtTheQuoteAndCancel) {
  // Selecting the position makes AAPL the active symbol.
  tmux.press("Down");
  ASSERT_TRUE(tmux.wait_for({"  AAPL  no quote"}, {}, screen)) << screen;

  ASSERT_TRUE(fake.server().wait_for_websockets(1));
  ASSERT_GE(fake.server().push_text(frames::quotes(
                Json::array({{{"symbol", "AAPL"}, {"bid", 10.0}, {"ask", 10.25}, {"markPrice", 10.1}}}))),
            1u)
      << "the quote reached no push channel";
  ASSERT_TRUE(tmux.wait_for({"Bid 10.00", "Ask 10.25", "Last 10.10"}, {"no quote"}, screen)) << screen;

  // "b" opens the form on the selected position with the ask as the price;
  // the focus is on the quantity.
  tmux.keys("b");
  ASSERT_TRUE(tmux.wait_for({" Buy AAPL ", "Symbol AAPL", "Price 10.25"}, {}, screen)) << screen;
  tmux.keys("3");
  ASSERT_TRUE(tmux.wait_for({"Qty 3▌"}, {}, screen)) << screen;
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"Sent: ", "5001"}, {}, screen)) << screen;
  const Json form_order = order_number(1);
  EXPECT_EQ(form_order["orderSide"], "BUY") << form_order;
  EXPECT_EQ(form_order["orderType"], "LIMIT") << form_order;
  EXPECT_EQ(form_order["quantity"], 3) << form_order;
  EXPECT_EQ(form_order["limitPrice"], 10.25) << form_order;
  EXPECT_EQ(form_order["timeInForce"], "DAY") << form_order;
  EXPECT_EQ(form_order["legs"][0]["symbol"], "AAPL") << form_order;
  EXPECT_EQ(form_order["accountId"], "DEMO-1") << form_order;
  EXPECT_FALSE(received("POST", "/api/prospectiveMetrics/orders/single").empty()) << "the pre-check goes first";

  tmux.press("Escape");
  ASSERT_TRUE(tmux.wait_for({}, {" Buy AAPL "}, screen)) << screen;

  // Shift+! buys one at the ask.
  tmux.keys("!");
  ASSERT_TRUE(tmux.wait_for({"Buy AAPL ×1 @ 10.25 → ", "5002"}, {}, screen)) << screen;
  const Json buy = order_number(2);
  EXPECT_EQ(buy["orderSide"], "BUY") << buy;
  EXPECT_EQ(buy["orderType"], "LIMIT") << buy;
  EXPECT_EQ(buy["quantity"], 1) << buy;
  EXPECT_EQ(buy["limitPrice"], 10.25) << buy;

  // Alt+1 sells one at the bid plus 0.05.
  tmux.press("M-1");
  ASSERT_TRUE(tmux.wait_for({"Sell AAPL ×1 @ 10.05 → ", "5003"}, {}, screen)) << screen;
  const Json sell = order_number(3);
  EXPECT_EQ(sell["orderSide"], "SELL") << sell;
  EXPECT_EQ(sell["quantity"], -1) << sell << " (the platform's sell quantities are negative)";
  ASSERT_TRUE(sell["limitPrice"].is_number()) << sell;
  EXPECT_NEAR(sell["limitPrice"].get<double>(), 10.05, 1e-9) << sell;

  // Tab focuses the orders table on its first row; "x" cancels that order.
  tmux.press("Tab");
  ASSERT_TRUE(tmux.wait_for({" Orders (1) — Tab:switch ", "x:cancel"}, {}, screen)) << screen;
  EXPECT_TRUE(received("DELETE", "/api/orders/cancel").empty());
  tmux.keys("x");
  ASSERT_TRUE(tmux.wait_for({"Cancelling 7001"}, {}, screen)) << screen;
  const auto cancels = received("DELETE", "/api/orders/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].query(), "accountId=DEMO-1&orderChainId=7001");
}

TEST_F(TuiKeysEndToEnd, AccountSwitcherAndConfigurationEditor) {
  const auto switches_to = [&](std::string_view id) {
    std::size_t count = 0;
    for (const auto& request : received("POST", "/api/accounts/switch")) {
      count += request.query() == "accountId=" + std::string(id);
    }
    return count;
  };
  const std::size_t demo2_switches_at_start = switches_to("DEMO-2");

  // The switcher opens on the current account; two rows down is LIVE-1,
  // which is refused without allow_live.
  tmux.keys("a");
  ASSERT_TRUE(tmux.wait_for({" Switch Account ", "● DEMO-1 · DEMO-1 · PAPER", "LIVE-1 · LIVE-1 · LIVE"}, {}, screen))
      << screen;
  tmux.press("Down");
  tmux.press("Down");
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"Blocked: LIVE-1 is a live account (enable allow_live to trade live)",
                             " Switch Account "},
                            {}, screen))
      << screen;
  EXPECT_EQ(switches_to("LIVE-1"), 0u);
  EXPECT_EQ(platform.current_account(), "DEMO-1");

  // One row up is DEMO-2.
  tmux.press("Up");
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"Switching to DEMO-2"}, {" Switch Account "}, screen)) << screen;
  EXPECT_EQ(switches_to("DEMO-2"), demo2_switches_at_start + 1);
  EXPECT_EQ(platform.current_account(), "DEMO-2");

  // Esc opens the configuration editor, filled from the file and the key
  // store (the password shown as stars). Four Tabs lead from the broker
  // toggle past URL, username and password to the account.
  tmux.press("Escape");
  ASSERT_TRUE(tmux.wait_for({" Configuration ", fake.base_url(), fake.options().username,
                             std::string(fake.options().password.size(), '*'),
                             "Tab:next field   Enter:save   Esc:cancel"},
                            {fake.options().password}, screen))
      << screen;
  for (int i = 0; i < 4; ++i) tmux.press("Tab");
  tmux.keys("DEMO-2");
  ASSERT_TRUE(tmux.wait_for({"DEMO-2▌"}, {}, screen)) << screen;
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for({"Config saved — reconnect to apply"}, {" Configuration "}, screen)) << screen;

  const auto reloaded = core::load_config(config_path());
  ASSERT_TRUE(reloaded) << reloaded.error().display();
  EXPECT_EQ(reloaded->account.id, "DEMO-2");
  EXPECT_EQ(reloaded->broker.base_url, fake.base_url());
  EXPECT_EQ(reloaded->tui.refresh_ms, 100u) << "what the editor does not show is written back as loaded";
  // The credentials went to the key store only.
  const std::string saved = testing::read_file(config_path());
  for (const std::string& secret : {fake.options().username, fake.options().password, std::string("username"),
                                    std::string("password")}) {
    EXPECT_EQ(saved.find(secret), std::string::npos) << secret << " in\n" << saved;
  }

  // The open connection is untouched.
  EXPECT_EQ(platform.current_account(), "DEMO-2");
  ASSERT_TRUE(tmux.wait_for({" CONNECTED"}, {"DISCONNECTED"}, screen)) << screen;
}

}  // namespace
}  // namespace vornix::tui
