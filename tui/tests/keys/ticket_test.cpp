// What a new user met in the demo, each against the DXtrade platform on
// loopback: the order form and the hotkeys sent orders that were not what
// the trader typed, and nothing stopped a slip at speed. One row each; every
// row failed before the ticket sent what was typed.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../screen/screen_support.hpp"
#include "app/selection.hpp"
#include "keys_support.hpp"
#include "screen/render.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using term::KeyCode;
using testing::ch;
using testing::key;
using testing::press;
using testing::press_at;
using testing::type;

class WhatWasSeen;

struct SeenCase {
  const char* name;
  std::function<void(WhatWasSeen&)> run;
};
void PrintTo(const SeenCase& c, std::ostream* os) { *os << c.name; }

class WhatWasSeen : public testing::DxtradeTerminal, public ::testing::WithParamInterface<SeenCase> {
 public:
  using DxtradeTerminal::app;
  using DxtradeTerminal::received;
  // The bodies of the orders that reached the platform.
  std::vector<Json> orders() {
    std::vector<Json> bodies;
    for (const auto& request : received("POST", "/api/orders/single")) bodies.push_back(Json::parse(request.body));
    return bodies;
  }
  // AAPL selected in the positions table (the active symbol), with a quote.
  void on_aapl() {
    app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.40, 195.41, 195.41)});
    press(app, key(KeyCode::Down));
    update_selection(app);  // as the loop's next turn does
    EXPECT_EQ(app.active_symbol, "AAPL");
    fake.server().clear_requests();
  }
  std::vector<std::string> screen() {
    return testing::rows(testing::draw(120, 40, [&](term::Rect area, term::Buffer& buf) { render(app, area, buf); }));
  }
  bool on_screen(const std::string& text) {
    for (const auto& line : screen()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void backspaces(int n) {
    for (int i = 0; i < n; ++i) press(app, key(KeyCode::Backspace));
  }
};

TEST_P(WhatWasSeen, AndWhatTheTicketDoesNow) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(
    Items, WhatWasSeen,
    ::testing::Values(
        // b, Tab, Backspace held down, 190: the emptied price was refilled
        // from the quote under the cursor, and 19190 went out.
        SeenCase{"emptied_price_refilled",
                 [](WhatWasSeen& seen) {
                   seen.on_aapl();
                   press(seen.app, ch(U'b'));
                   type(seen.app, "1");
                   press(seen.app, key(KeyCode::Tab));
                   ASSERT_EQ(seen.app.order_entry.price, "195.41");
                   seen.backspaces(8);
                   EXPECT_EQ(seen.app.order_entry.price, "");
                   type(seen.app, "190");
                   EXPECT_TRUE(seen.on_screen("BUY 1 AAPL LIMIT 190.00 DAY  ≈ 190.00"));
                   press(seen.app, key(KeyCode::Enter));
                   const auto sent = seen.orders();
                   ASSERT_EQ(sent.size(), 1u) << seen.app.order_entry.message;
                   EXPECT_EQ(sent[0]["limitPrice"], 190.0);
                   EXPECT_EQ(sent[0]["quantity"], 1.0);
                 }},
        // Qty -5 showed 5 and sent a BUY of 5; 195.99999999999 went as 196.
        SeenCase{"characters_dropped_silently",
                 [](WhatWasSeen& seen) {
                   seen.on_aapl();
                   press(seen.app, ch(U'b'));
                   type(seen.app, "-5");
                   EXPECT_EQ(seen.app.order_entry.message, "Qty takes a whole number above 0");
                   press(seen.app, key(KeyCode::Enter));
                   EXPECT_EQ(seen.app.order_entry.message,
                             "Not sent: a character typed into Qty was refused — check it (Backspace) and press "
                             "Enter again");
                   seen.backspaces(1);
                   type(seen.app, "5");
                   press(seen.app, key(KeyCode::Tab));
                   type(seen.app, "195.99999999999");
                   EXPECT_EQ(seen.app.order_entry.price, "195.99");
                   EXPECT_EQ(seen.app.order_entry.message, "Price takes a number with at most 2 decimals");
                   press(seen.app, key(KeyCode::Enter));
                   EXPECT_TRUE(seen.orders().empty());
                 }},
        // A hotkey with quantity 2.5 showed ×2 and sent 2.5.
        SeenCase{"hotkey_quantity_off_the_step",
                 [](WhatWasSeen& seen) {
                   seen.on_aapl();
                   seen.app.config.hotkeys = {{"Alt+3", "limit_buy", 2.5, std::nullopt}};
                   press(seen.app, ch(U'3', testing::kAlt));
                   EXPECT_EQ(seen.app.status, "Hotkey Alt+3: quantity 2.5 is not a whole number of shares");
                   EXPECT_TRUE(seen.orders().empty());
                 }},
        // Ctrl+X closed the selected position at market; Ctrl+C connected,
        // Ctrl+D disconnected, Ctrl+Z did nothing.
        SeenCase{"ctrl_letters_traded",
                 [](WhatWasSeen& seen) {
                   seen.on_aapl();
                   int suspended = 0;
                   seen.app.suspend_now = [&] { ++suspended; };
                   EXPECT_FALSE(press(seen.app, ch(U'x', testing::kCtrl)));
                   EXPECT_FALSE(press(seen.app, ch(U'x', testing::kAlt)));
                   EXPECT_FALSE(press(seen.app, ch(U'd', testing::kCtrl)));
                   EXPECT_TRUE(seen.app.connected());
                   EXPECT_TRUE(seen.received("POST", "/api/positions/close").empty());
                   EXPECT_FALSE(press(seen.app, ch(U'z', testing::kCtrl)));
                   EXPECT_EQ(suspended, 1);
                   EXPECT_TRUE(press(seen.app, ch(U'c', testing::kCtrl))) << "Ctrl+C quits";
                 }},
        // 30 "!" in 0.2 s sent 30 orders.
        SeenCase{"held_hotkey_sent_one_order_per_repeat",
                 [](WhatWasSeen& seen) {
                   seen.on_aapl();
                   const auto t0 = testing::next_press_time();
                   for (int i = 0; i < 30; ++i) press_at(seen.app, ch(U'!'), t0 + i * 7ms);
                   EXPECT_EQ(seen.orders().size(), 1u);
                   EXPECT_EQ(seen.app.status, "Shift+! held: 29 repeats ignored");
                 }},
        // The title said "Order Entry" for a buy and a sell, and "BUY | SELL"
        // read the same either way: only colour told them apart.
        SeenCase{"side_shown_by_colour_alone",
                 [](WhatWasSeen& seen) {
                   seen.on_aapl();
                   press(seen.app, ch(U's'));
                   type(seen.app, "5");
                   EXPECT_TRUE(seen.on_screen("┌ Sell AAPL ─"));
                   EXPECT_TRUE(seen.on_screen("Side  buy [SELL]    Type [LIMIT] market     TIF [DAY] gtc"));
                   EXPECT_TRUE(seen.on_screen("SELL 5 AAPL LIMIT 195.40 DAY  ≈ 977.00"));
                   press(seen.app, key(KeyCode::Esc));
                   press(seen.app, key(KeyCode::Esc));  // the configuration editor
                   EXPECT_TRUE(seen.on_screen("Allow live [No] yes"));
                 }},
        // A buy limit 100 times the ask went out as typed.
        SeenCase{"no_check_against_the_market",
                 [](WhatWasSeen& seen) {
                   seen.on_aapl();
                   press(seen.app, ch(U'b'));
                   type(seen.app, "1");
                   press(seen.app, key(KeyCode::Tab));
                   type(seen.app, "19190");
                   press(seen.app, key(KeyCode::Enter));
                   EXPECT_EQ(seen.app.order_entry.message,
                             "Buy limit 19190.00 is 9,720 % above the ask 195.41 — Enter again to send, Esc to "
                             "change it");
                   EXPECT_TRUE(seen.on_screen("BUY 1 AAPL LIMIT 19190.00 DAY  ≈ 19190.00")) << "the order stays in view";
                   EXPECT_TRUE(seen.orders().empty());
                   press(seen.app, key(KeyCode::Enter));
                   const auto sent = seen.orders();
                   ASSERT_EQ(sent.size(), 1u);
                   EXPECT_EQ(sent[0]["limitPrice"], 19190.0);
                 }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vornix::tui
