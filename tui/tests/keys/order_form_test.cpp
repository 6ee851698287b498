// The order entry form: typing, toggles, focus and the price prefill (no
// broker needed), then opening and sending against the DXtrade platform.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/selection.hpp"
#include "forms/order_entry_keys.hpp"
#include "forms/order_entry_ticket.hpp"
#include "keys_support.hpp"
#include "session/book_quotes.hpp"

namespace vornix::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::key;
using testing::press;
using testing::type;

// Sets the form up directly instead of through the key that opens it, so no connection is needed.
// reset(false) gives a buy form, and the focus is set after it so that the reset cannot override
// the field asked for.
App open_form(int focus) {
  App app;
  app.order_entry.reset(false);
  app.order_entry.focus = focus;
  app.mode = Mode::OrderEntry;
  return app;
}

// A character a field cannot take is refused, and the message line says
// why; the rest of what was typed is kept.
TEST(OrderForm, TypingRulesPerField) {
  const std::string whole = "Qty takes a whole number above 0";
  const std::string two = "Price takes a number with at most 2 decimals";
  struct Case {
    int focus;
    std::string typed;
    std::string symbol, qty, price;
    std::string message;
  };
  // No instrument is loaded, so the default rules hold: whole quantities, and prices with two
  // decimals, or four when they start with 0. Characters are judged one at a time: in "1a.5" the a
  // and the point are refused and 1 and 5 stay, giving 15. Extra decimals are dropped, not
  // rounded, so 195.999 stays 195.99. The message outlasts accepted characters that follow the
  // refused one, as the 5 does in "-5".
  const std::vector<Case> cases = {
      {OrderEntry::Symbol, "aapl", "AAPL", "", "", ""},
      {OrderEntry::Symbol, "brk.b 1", "BRK.B 1", "", "", ""},
      {OrderEntry::Qty, "15", "", "15", "", ""},
      {OrderEntry::Qty, "1a.5", "", "15", "", whole},
      {OrderEntry::Qty, "-5", "", "5", "", whole},
      {OrderEntry::Qty, "1e9", "", "19", "", whole},
      {OrderEntry::Qty, "05", "", "5", "", whole},
      {OrderEntry::Qty, "100", "", "100", "", ""},
      {OrderEntry::Price, "12,5x.25", "", "", "125.25", two},
      {OrderEntry::Price, "195.99999999999", "", "", "195.99", two},
      {OrderEntry::Price, "1.2.3", "", "", "1.23", two},
      {OrderEntry::Price, "0.12345", "", "", "0.1234", "Price takes a number with at most 4 decimals"},
      {OrderEntry::Price, ".5", "", "", ".5", ""},
      {OrderEntry::Side, "abc", "", "", "", "Space, ← or → changes the side"},
  };
  for (const auto& c : cases) {
    // Each row gets its own App, so text and messages from one row cannot reach the next.
    App app = open_form(c.focus);
    type(app, c.typed);
    EXPECT_EQ(app.order_entry.symbol, c.symbol) << c.typed;
    EXPECT_EQ(app.order_entry.qty, c.qty) << c.typed;
    EXPECT_EQ(app.order_entry.price, c.price) << c.typed;
    EXPECT_EQ(app.order_entry.message, c.message) << c.typed;
  }
}

// An instrument that trades in parts of a share takes a "." and as many
// decimals as its step; its price as many as its precision.
TEST(OrderForm, TheInstrumentsStepsDecideWhatAFieldTakes) {
  App app = open_form(OrderEntry::Symbol);
  core::Instrument eurusd;
  eurusd.symbol = "EURUSD";
  eurusd.quantity_increment = 0.01;
  eurusd.precision = 5;
  // The instrument is found by the upper-cased text of the symbol field, so it has to be in the
  // state before the quantity and price are typed.
  app.state.instruments = {eurusd};
  type(app, "eurusd");
  press(app, key(KeyCode::Tab));
  // A step of 0.01 allows two decimals, so 1.25 is taken and the last 5 is refused.
  type(app, "1.255");
  EXPECT_EQ(app.order_entry.qty, "1.25");
  EXPECT_EQ(app.order_entry.message, "Qty takes a multiple of 0.01 above 0");
  press(app, key(KeyCode::Tab));
  // A precision of 5 replaces the default two decimals: 1.08512 is kept and the final 3 is
  // refused.
  type(app, "1.085123");
  EXPECT_EQ(app.order_entry.price, "1.08512");
  EXPECT_EQ(app.order_entry.message, "Price takes a number with at most 5 decimals");
}

TEST(OrderForm, NonAsciiSymbolCharactersAreKeptAndBackspaceRemovesWholeCharacters) {
  App app = open_form(OrderEntry::Symbol);
  press(app, ch(U'é'));
  press(app, ch(U'x'));
  // Upper-casing touches the x but not the é, which stays as typed.
  EXPECT_EQ(app.order_entry.symbol, "éX");
  press(app, key(KeyCode::Backspace));
  press(app, key(KeyCode::Backspace));
  press(app, key(KeyCode::Backspace));
  EXPECT_EQ(app.order_entry.symbol, "");
}

TEST(OrderForm, TogglesBySpaceAndArrowsOnlyAtToggleFields) {
  struct Case {
    int focus;
    term::KeyEvent pressed;
    bool sell, market, gtc;
  };
  // The form starts as a day limit buy with all three flags false, so a true in a row is the flag
  // that press flipped. Left and Right both flip, as each toggle has just two values. The last two
  // rows change nothing: an arrow at a text field, and a letter at a toggle.
  const std::vector<Case> cases = {
      {OrderEntry::Side, ch(U' '), true, false, false},
      {OrderEntry::Type, key(KeyCode::Left), false, true, false},
      {OrderEntry::TimeInForce, key(KeyCode::Right), false, false, true},
      {OrderEntry::Qty, key(KeyCode::Right), false, false, false},
      {OrderEntry::Side, ch(U'x'), false, false, false},
  };
  for (const auto& c : cases) {
    App app = open_form(c.focus);
    press(app, c.pressed);
    EXPECT_EQ(app.order_entry.is_sell, c.sell) << c.focus;
    EXPECT_EQ(app.order_entry.is_market, c.market) << c.focus;
    EXPECT_EQ(app.order_entry.is_gtc, c.gtc) << c.focus;
  }
}

TEST(OrderForm, TabCyclesForwardAndShiftTabBackward) {
  struct Case {
    int from;
    bool shift;
    int to;
  };
  // The form has six focus positions, 0 to 5, and both directions wrap: Tab from 5 gives 0,
  // Shift+Tab from 0 gives 5.
  const std::vector<Case> cases = {{0, false, 1}, {2, false, 3}, {5, false, 0},
                                   {0, true, 5},  {1, true, 0},  {4, true, 3}};
  for (const auto& c : cases) {
    App app = open_form(c.from);
    press(app, key(KeyCode::Tab, c.shift ? testing::kShift : term::Modifiers{}));
    EXPECT_EQ(app.order_entry.focus, c.to) << c.from << (c.shift ? " back" : "");
  }
}

TEST(OrderForm, EmptyPriceFollowsTheQuoteAndAnEmptiedOneStaysEmpty) {
  App app = open_form(OrderEntry::Symbol);
  // The quote is in place before the symbol is typed, so the price can be filled as soon as the
  // text reads MSFT. The first two numbers are the bid and the ask.
  app.state.apply(core::event::PriceUpdate{testing::quote("MSFT", 99.5, 100.25, 100.0)});
  type(app, "msft");
  EXPECT_EQ(app.order_entry.price, "100.25") << "buy: the ask";
  // Three Tabs pass quantity and price and stop at the side, where Space turns the buy into a
  // sell. A fresh sell would be filled with the bid, 99.50, so 100.25 shows that the old fill was
  // kept.
  press(app, key(KeyCode::Tab));
  press(app, key(KeyCode::Tab));
  press(app, key(KeyCode::Tab));
  press(app, ch(U' '));
  EXPECT_TRUE(app.order_entry.is_sell);
  EXPECT_EQ(app.order_entry.price, "100.25") << "a filled price is not replaced when the side changes";

  press(app, key(KeyCode::Tab, testing::kShift));
  ASSERT_EQ(app.order_entry.focus, OrderEntry::Price);
  press(app, key(KeyCode::Backspace));
  EXPECT_EQ(app.order_entry.price, "") << "Backspace empties a filled price at once";
  // Further presses on the empty field must not count as a reason to fill it again.
  for (int i = 0; i < 5; ++i) press(app, key(KeyCode::Backspace));
  EXPECT_EQ(app.order_entry.price, "") << "never refilled under the cursor";
  press(app, key(KeyCode::Tab));
  EXPECT_EQ(app.order_entry.price, "") << "nor once the cursor has left";
  press(app, key(KeyCode::Tab, testing::kShift));
  // The quote is still known here, so a lone "1" also shows that typing starts from the empty
  // field and not from a refilled 100.25.
  type(app, "1");
  EXPECT_EQ(app.order_entry.price, "1");
}

TEST(OrderForm, AFilledPriceFollowsTheSymbolATypedOneNever) {
  App app = open_form(OrderEntry::Symbol);
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.70, 195.76, 195.72)});
  app.state.apply(core::event::PriceUpdate{testing::quote("MSFT", 415.00, 415.10, 415.05)});
  // From the symbol field to the price field and back, as a trader goes.
  const auto tabs = [&](int n, term::Modifiers modifiers) {
    // Symbol and price are two Tabs apart, with the quantity between them, which is why both
    // helpers below pass 2.
    for (int i = 0; i < n; ++i) press(app, key(KeyCode::Tab, modifiers));
  };
  const auto to_price = [&] { tabs(2, {}); };
  const auto to_symbol = [&] { tabs(2, testing::kShift); };
  // The text is captured by copy because the returned function runs later, from the table of
  // steps, when this parameter no longer exists. The app is captured by reference, so all steps
  // act on the same form.
  const auto keys = [&](std::string text) { return [&app, text] { type(app, text); }; };
  const auto backspaces = [&](int n) {
    return [&app, n] {
      for (int i = 0; i < n; ++i) press(app, key(KeyCode::Backspace));
    };
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string symbol;
    std::string price;
  };
  // The steps build on one another and must run in this order: each starts with the symbol, price
  // and focus the one before it left. Deleting four characters passes through symbols without a
  // quote, which empties a filled price but leaves a typed one alone. Two Backspaces on 415.5 take
  // the 5 and the point, leaving 415. Once emptied by hand, the price stays empty until the symbol
  // really changes.
  const std::vector<Step> steps = {
      {"a symbol with a quote", keys("aapl"), "AAPL", "195.76"},
      {"another symbol with a quote", [&] { backspaces(4)(); keys("msft")(); }, "MSFT", "415.10"},
      {"a symbol without a quote empties it", keys("x"), "MSFTX", ""},
      {"back to a quoted symbol", backspaces(1), "MSFT", "415.10"},
      {"the first digit typed replaces the filled price", [&] { to_price(); keys("4")(); }, "MSFT", "4"},
      {"the next ones add to it", keys("15.5"), "MSFT", "415.5"},
      {"a typed price stays through a symbol change", [&] { to_symbol(); backspaces(4)(); keys("aapl")(); },
       "AAPL", "415.5"},
      {"a price edited down by hand stays too", [&] { to_price(); backspaces(2)(); }, "AAPL", "415"},
      {"an emptied price stays empty", backspaces(3), "AAPL", ""},
      {"leaving the symbol unchanged keeps it empty", [&] { to_symbol(); to_price(); }, "AAPL", ""},
      {"a new symbol brings a price back", [&] { to_symbol(); backspaces(4)(); keys("msft")(); to_price(); },
       "MSFT", "415.10"},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(app.order_entry.symbol, step.symbol) << step.what;
    EXPECT_EQ(app.order_entry.price, step.price) << step.what;
  }
}

// The summary line reads the order exactly as Enter would send it, or what
// is still missing.
TEST(OrderForm, TheSummaryLineIsTheOrderEnterSends) {
  struct Case {
    const char* name;
    OrderEntry form;
    std::string order, note;
  };
  // Fills the fields directly, past the typing rules, so that text such as " aapl " or a quantity
  // of 1.5 can reach the summary.
  const auto form = [](std::string symbol, std::string qty, std::string price, bool sell, bool market, bool gtc) {
    OrderEntry entry;
    entry.symbol = std::move(symbol);
    entry.qty = std::move(qty);
    entry.price = std::move(price);
    entry.is_sell = sell;
    entry.is_market = market;
    entry.is_gtc = gtc;
    return entry;
  };
  // The value is quantity times price: 5 × 150.20 is 751.00. A market order has no price of its
  // own, so the sell of 10 is valued at the bid, 10 × 195.40 = 1954.00. Below 1 the price keeps
  // four decimals, and 100 × 0.1234 is 12.34. When something is missing or wrong the order text is
  // empty and the note says what; a missing quote leaves the order readable and only adds a note.
  const std::vector<Case> cases = {
      {"a limit, its price with the tick's decimals", form(" aapl ", "5", "150.2", false, false, false),
       "BUY 5 AAPL LIMIT 150.20 DAY  ≈ 751.00", ""},
      {"a limit without a quote", form("MSFT", "2", "410", true, false, true), "SELL 2 MSFT LIMIT 410.00 GTC  ≈ 820.00",
       "no quote to check against"},
      {"a market order, valued at the quote it meets", form("AAPL", "10", "", true, true, false),
       "SELL 10 AAPL MARKET DAY  ≈ 1954.00", ""},
      {"a market order without a quote", form("MSFT", "1", "", false, true, false), "BUY 1 MSFT MARKET DAY",
       "no quote to value it at"},
      {"a price below 1 keeps four decimals", form("AAPL", "100", "0.1234", false, false, false),
       "BUY 100 AAPL LIMIT 0.1234 DAY  ≈ 12.34", ""},
      {"no symbol", form("", "5", "1", false, false, false), "", "Enter symbol"},
      {"no quantity", form("AAPL", "", "1", false, false, false), "", "Enter valid quantity"},
      {"a quantity off the step", form("AAPL", "1.5", "1", false, false, false), "",
       "Qty 1.5 is not a whole number of shares"},
      {"no price", form("AAPL", "5", "", false, false, false), "", "Enter valid price"},
      {"more decimals than the tick", form("AAPL", "5", "150.255", false, false, false), "",
       "Price takes a number with at most 2 decimals"},
  };
  for (const Case& c : cases) {
    App app;
    // Only AAPL has a quote, which makes each MSFT row a case without one.
    app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 195.40, 195.41, 195.41)});
    app.order_entry = c.form;
    const FormSummary summary = form_summary(app);
    EXPECT_EQ(summary.order, c.order) << c.name;
    EXPECT_EQ(summary.note, c.note) << c.name;
  }
}

TEST(OrderForm, EscClosesAndKeepsContent) {
  App app = open_form(OrderEntry::Qty);
  type(app, "12");
  press(app, key(KeyCode::Esc));
  EXPECT_EQ(app.mode, Mode::Normal);
  EXPECT_EQ(app.order_entry.qty, "12");
}

TEST(OrderForm, EnterWhileDisconnectedKeepsTheFormOpen) {
  App app = open_form(OrderEntry::Symbol);
  type(app, "aapl");
  // Quantity and price are still empty, so this answer also shows that the connection is checked
  // before the fields are.
  press(app, key(KeyCode::Enter));
  EXPECT_EQ(app.order_entry.message, "Not connected");
  EXPECT_EQ(app.mode, Mode::OrderEntry);
}

using OrderFormSending = testing::DxtradeTerminal;

TEST_F(OrderFormSending, SellOnSelectedPositionPrefillsBidAndSubscribes) {
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 187.4, 187.6, 187.5)});
  // Setting the row alone does not tell the app which position is meant; update_selection takes up
  // the item in that row, and the s key then fills the form from it.
  app.positions_table.selected = 0;
  update_selection(app);
  press(app, ch(U's'));
  EXPECT_EQ(app.mode, Mode::OrderEntry);
  EXPECT_EQ(app.order_entry.symbol, "AAPL");
  // The symbol is already filled in, so the form opens one field further on, at the quantity.
  EXPECT_EQ(app.order_entry.focus, OrderEntry::Qty);
  EXPECT_TRUE(app.order_entry.is_sell);
  // A sell is filled with the bid, 187.4, written with two decimals; the ask would read 187.60.
  EXPECT_EQ(app.order_entry.price, "187.40");
  // The loop's next turn asks for the book's quotes, the form's symbol among them.
  keep_book_quotes(app);
  // The calls are settled before the platform's record is read, as the subscription is looked for
  // there.
  settle_broker_calls(app);
  const auto subscriptions = received("PUT", "/api/marketdata");
  ASSERT_EQ(subscriptions.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(subscriptions[0].body)["symbolsToAdd"], nlohmann::json::array({"AAPL"}));
}

// A symbol the form filled in is replaced by the first character typed and
// emptied by Backspace, as a filled price is; a typed one is edited.
TEST_F(OrderFormSending, AFilledSymbolIsReplacedByTyping) {
  app.positions_table.selected = 0;
  update_selection(app);
  press(app, ch(U'b'));
  ASSERT_EQ(app.order_entry.symbol, "AAPL");
  // The form opened at the quantity, so one Shift+Tab reaches the symbol field.
  press(app, key(KeyCode::Tab, testing::kShift));
  type(app, "ms");
  // The first letter replaces the filled AAPL and the second adds to it; plain editing would have
  // given AAPLMS.
  EXPECT_EQ(app.order_entry.symbol, "MS");
  press(app, key(KeyCode::Backspace));
  EXPECT_EQ(app.order_entry.symbol, "M") << "typed: one character at a time";

  // Closing and opening again fills AAPL in anew, so that Backspace now meets a filled symbol and
  // not the typed M.
  press(app, key(KeyCode::Esc));
  press(app, ch(U'b'));
  press(app, key(KeyCode::Tab, testing::kShift));
  press(app, key(KeyCode::Backspace));
  EXPECT_EQ(app.order_entry.symbol, "") << "filled: all of it";
}

// A refused character holds Enter until the field is corrected: what was
// left of "-5" is not sent as 5 behind the trader's back.
TEST_F(OrderFormSending, ARefusedCharacterHoldsEnterUntilTheFieldIsCorrected) {
  press(app, ch(U'b'));
  app.order_entry.symbol = "AAPL";
  app.order_entry.focus = OrderEntry::Qty;
  type(app, "-5");
  app.order_entry.price = "190";
  // Assigning the price does not mark it as typed, so the flag is set by hand to match what a
  // trader's own input would leave.
  app.order_entry.price_typed = true;
  press(app, key(KeyCode::Enter));
  EXPECT_TRUE(app.order_entry.message.starts_with("Not sent: a character typed into Qty was refused"))
      << app.order_entry.message;
  EXPECT_TRUE(received("POST", "/api/orders/single").empty());
  // The focus is still on the quantity, so Backspace removes the 5 that was left and lifts the
  // hold. The 7 then stands alone, and the single order recorded must carry 7, not 5 or 57.
  press(app, key(KeyCode::Backspace));
  EXPECT_EQ(app.order_entry.message, "") << "corrected: the refusal goes";
  type(app, "7");
  press(app, key(KeyCode::Enter));
  const auto orders = received("POST", "/api/orders/single");
  ASSERT_EQ(orders.size(), 1u) << app.order_entry.message;
  EXPECT_EQ(nlohmann::json::parse(orders[0].body)["quantity"], 7.0);
}

TEST_F(OrderFormSending, ChecksRunInOrderAndSendNothing) {
  struct Case {
    std::string symbol, qty, price;
    bool market;
    std::string message;
  };
  // The fields are assigned directly, because typing would refuse a text such as "1.2.3" before
  // Enter could check it. A symbol of blanks counts as empty, and a quantity or price of zero is
  // as invalid as a missing one.
  const std::vector<Case> cases = {
      {" \t", "1", "1", false, "Enter symbol"},
      {"AAPL", "", "1", false, "Enter valid quantity"},
      {"AAPL", "0", "1", false, "Enter valid quantity"},
      {"AAPL", "1.2.3", "1", false, "Enter valid quantity"},
      {"AAPL", ".", "1", false, "Enter valid quantity"},
      {"AAPL", "1", "", false, "Enter valid price"},
      {"AAPL", "1", "0.0", false, "Enter valid price"},
  };
  for (const auto& c : cases) {
    app.order_entry.reset(false);
    app.order_entry.symbol = c.symbol;
    app.order_entry.qty = c.qty;
    app.order_entry.price = c.price;
    app.order_entry.is_market = c.market;
    app.mode = Mode::OrderEntry;
    press(app, key(KeyCode::Enter));
    EXPECT_EQ(app.order_entry.message, c.message) << c.symbol << "/" << c.qty << "/" << c.price;
  }
  // The record is not cleared between rows, so this one check covers all of them.
  EXPECT_TRUE(received("POST", "/api/orders/single").empty());
}

TEST_F(OrderFormSending, SendsLimitAndMarketOrdersAndStaysOpen) {
  press(app, ch(U'b'));
  ASSERT_EQ(app.mode, Mode::OrderEntry);
  // Opening may already have filled a symbol in and moved the focus on, so both are put back
  // before typing.
  app.order_entry.symbol.clear();
  app.order_entry.focus = OrderEntry::Symbol;
  type(app, "msft");
  press(app, key(KeyCode::Tab));
  type(app, "3");
  press(app, key(KeyCode::Tab));
  type(app, "410.5");
  press(app, key(KeyCode::Enter));
  EXPECT_TRUE(app.order_entry.message.starts_with("Sent: ")) << app.order_entry.message;
  EXPECT_NE(app.order_entry.message.find("5001"), std::string::npos) << app.order_entry.message;
  EXPECT_EQ(app.mode, Mode::OrderEntry);
  // The form keeps its content after sending, which lets the second Enter below reuse the symbol
  // and the quantity.
  EXPECT_EQ(app.order_entry.qty, "3");

  // MARKET ignores the price field, even an unreadable one.
  app.order_entry.price = "1.2.3";
  // A market order is not the same order as the limit just sent, so it goes out on the first Enter
  // without the question about a repeat.
  app.order_entry.is_market = true;
  app.order_entry.is_gtc = true;
  press(app, key(KeyCode::Enter));
  EXPECT_TRUE(app.order_entry.message.starts_with("Sent: ")) << app.order_entry.message;

  const auto orders = received("POST", "/api/orders/single");
  // The requests are read in the order they were sent: the limit first, then the market order.
  ASSERT_EQ(orders.size(), 2u);
  const auto limit = nlohmann::json::parse(orders[0].body);
  const auto market = nlohmann::json::parse(orders[1].body);
  EXPECT_EQ(limit["legs"][0]["symbol"], "MSFT") << orders[0].body;
  EXPECT_EQ(limit["orderSide"], "BUY");
  EXPECT_EQ(limit["quantity"], 3.0);
  EXPECT_EQ(limit["limitPrice"], 410.5);
  EXPECT_EQ(limit["orderType"], "LIMIT");
  EXPECT_EQ(limit["timeInForce"], "DAY");
  EXPECT_EQ(market["orderType"], "MARKET") << orders[1].body;
  // The field has to be absent, not null or zero, since the price text was never meant for this
  // order.
  EXPECT_FALSE(market.contains("limitPrice")) << orders[1].body;
  EXPECT_EQ(market["timeInForce"], "GTC");
}

TEST_F(OrderFormSending, BrokerRefusalIsShown) {
  // The refusal is set up before Enter, so the order does reach the platform and fails there, not
  // in the form's own checks.
  platform.answer_with("POST", "/api/orders/single", vornix::testing::Response::text(500, "rejected"));
  press(app, ch(U'b'));
  app.order_entry.symbol = "AAPL";
  app.order_entry.qty = "2";
  // A buy this low is not through the market, so no question comes between Enter and the broker's
  // answer.
  app.order_entry.price = "1.00";
  press(app, key(KeyCode::Enter));
  EXPECT_TRUE(app.order_entry.message.starts_with("Error: HTTP error")) << app.order_entry.message;
}

}  // namespace
}  // namespace vornix::tui
