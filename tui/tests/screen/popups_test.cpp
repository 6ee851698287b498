// The three popups and their placement.

#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

// --- placement ---

struct RectCase {
  // The name becomes part of the test's name, so it may hold letters, digits and underscores but
  // no spaces.
  const char* name;
  // The size asked for, which may be larger than the area or zero.
  int width, height;
  // Both are written as x, y, width, height; the expected position is in screen coordinates, so it
  // includes the area's own offset.
  term::Rect area, expected;
};
void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }
class PopupRect : public ::testing::TestWithParam<RectCase> {};
TEST_P(PopupRect, CentresAndClamps) {
  const auto& c = GetParam();
  EXPECT_EQ(popup_rect(c.width, c.height, c.area), c.expected);
}
// The position is the area's corner plus half of the space left, rounded down: 5 columns in 10
// leave 5, so x is 2. With the area at (3, 4), 4 x 2 in 10 x 10 gives 3 + 3 = 6 and 4 + 4 = 8.
// Each dimension is clamped on its own and before centring: 90 x 2 in 20 x 10 becomes 20 wide at x
// 0 but keeps its height, at y 4. A zero size still gets a centre, 9 / 2 = 4.
INSTANTIATE_TEST_SUITE_P(Cases, PopupRect,
                         ::testing::Values(RectCase{"centred", 10, 4, {0, 0, 20, 10}, {5, 3, 10, 4}},
                                           RectCase{"odd_space_rounds_down", 5, 3, {0, 0, 10, 10}, {2, 3, 5, 3}},
                                           RectCase{"offset_area", 4, 2, {3, 4, 10, 10}, {6, 8, 4, 2}},
                                           RectCase{"too_big_is_clamped", 90, 30, {1, 1, 20, 10}, {1, 1, 20, 10}},
                                           RectCase{"wider_only", 90, 2, {0, 0, 20, 10}, {0, 4, 20, 2}},
                                           RectCase{"empty_area", 10, 4, {0, 0, 0, 0}, {0, 0, 0, 0}},
                                           RectCase{"zero_request", 0, 0, {0, 0, 9, 9}, {4, 4, 0, 0}}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// --- order entry ---

class OrderEntryPopup : public ::testing::Test {
 protected:
  // 100 x 13: the popup is 86 x 9 at (7, 2); its inner rows are 3 to 9.
  term::Buffer popup(int width = 100, int height = 13) {
    // The popup is drawn from app_ at the moment of the call, so a test sets its fields first and
    // draws afterwards.
    return draw(width, height, [&](term::Rect area, term::Buffer& b) {
      // Row 3 is the first row inside the border. The marks must vanish under the popup and stay
      // beside it, which shows both that the popup clears its own area and that it touches nothing
      // outside.
      b.set_string(0, 3, std::string(static_cast<std::size_t>(width), '#'), {});  // must be cleared
      render_order_entry(app_, area, b);
    });
  }
  // GoogleTest builds a new fixture for each test, so changes to the form do not carry over to the
  // next one.
  App app_;
};

// The form as a new App has it: a buy, LIMIT, DAY, with the focus on the symbol.
TEST_F(OrderEntryPopup, EmptyFormGolden) {
  const auto buf = popup();
  // Trailing blanks are left out of the expected rows, and a blank row is "". Seven marks remain
  // on each side in row 3, as 7 + 86 + 7 = 100.
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
      "",
      "",
      "       ┌ Buy ───────────────────────────────────────────────────────────────────────────────┐",
      "#######│  type a symbol, then Tab to Qty                                                    │#######",
      "       │                                                                                    │",
      "       │  Symbol ▌   Qty            Price                                                   │",
      "       │  Side [BUY] sell     Type [LIMIT] market     TIF [DAY] gtc      SEND               │",
      "       │  Enter symbol                                                                      │",
      "       │  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back                          │",
      "       │                                                                                    │",
      "       └────────────────────────────────────────────────────────────────────────────────────┘",
      "",
      "",
  }));
  EXPECT_EQ(style_of(buf, 3, "type a symbol"), look(Color::Gray));
  // The empty focused field is nothing but its cursor, and the inverted colours make it stand out.
  EXPECT_EQ(style_of(buf, 5, "▌"), look(Color::Black, Color::White, true));
  EXPECT_EQ(style_of(buf, 5, "  Symbol "), look(Color::Gray));
  EXPECT_EQ(style_of(buf, 2, "Buy"), look(Color::Green, std::nullopt, true));
  // The choice is marked by brackets as well as colour, and the option not chosen has spaces in
  // their place. Both forms take the same width, so toggling does not move the rest of the row.
  EXPECT_EQ(style_of(buf, 6, "[BUY]"), look(Color::Black, Color::Green, true));
  EXPECT_EQ(style_of(buf, 6, " sell "), look(Color::Gray));
  EXPECT_EQ(style_of(buf, 6, "[LIMIT]"), look(Color::Black, Color::Yellow, true));
  EXPECT_EQ(style_of(buf, 6, "[DAY]"), look(Color::Black, Color::Blue, true));
  EXPECT_EQ(style_of(buf, 6, " SEND "), look(Color::Black, Color::Cyan, true));
  EXPECT_EQ(style_of(buf, 7, "Enter symbol"), look(Color::Gray));
  EXPECT_EQ(style_of(buf, 8, "Tab:next field"), look(Color::Gray));
}

TEST_F(OrderEntryPopup, FilledFormWithQuoteAndFocusOnType) {
  // A price has been typed although the order is a market order, so the test can tell hiding the
  // price from losing it.
  app_.order_entry = OrderEntry{.symbol = "AAPL", .qty = "10", .price = "189.52", .message = "Sent: 12345",
                                .is_sell = true, .is_market = true, .is_gtc = true, .focus = OrderEntry::Type,
                                .price_typed = true, .priced_symbol = "AAPL"};
  // The first quote, with a bid of 189.40, is the one the next is compared with.
  core::PriceQuote q;
  q.symbol = "AAPL";
  q.bid = 189.4;
  q.last = 189.51;
  app_.state.quotes["AAPL"] = q;
  q.bid = 189.5;  // the bid goes up
  // The order of these steps matters: observe() gets the stored quotes while they still hold
  // 189.40, together with the new quote at 189.50. Storing the new quote first would leave no
  // difference between the two, and the bid could not show as risen.
  app_.book.quotes.observe(app_.state.quotes, q, QuoteClock::now());
  app_.state.quotes["AAPL"] = q;
  const auto buf = popup();
  EXPECT_EQ(row(buf, 2), "       ┌ Sell AAPL ─────────────────────────────────────────────────────────────────────────┐");
  EXPECT_EQ(row(buf, 3), "#######│  AAPL  Bid 189.50  Last 189.51                                                     │#######");
  // A market order shows no price; the typed one is kept for LIMIT.
  EXPECT_EQ(row(buf, 5), "       │  Symbol AAPL           Qty 10         Price                                        │");
  // Drawing the form leaves the typed text alone, so switching back to LIMIT can show it again.
  EXPECT_EQ(app_.order_entry.price, "189.52");
  EXPECT_EQ(row(buf, 6), "       │  Side  buy [SELL]    Type  limit [MARKET]    TIF  day [GTC]     SEND               │");
  // The order as it goes: a market order valued at the bid it would meet.
  EXPECT_EQ(row(buf, 7), "       │  SELL 10 AAPL MARKET GTC  ≈ 1895.00                                                │");
  // The message stands in the row that otherwise holds the key hints.
  EXPECT_EQ(row(buf, 8), "       │  Sent: 12345                                                                       │");
  EXPECT_EQ(style_of(buf, 2, "Sell AAPL"), look(Color::Red, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 3, "Bid "), look(Color::Gray));
  // Green is the colour of the rise from 189.40 to 189.50; the label before it keeps its gray.
  EXPECT_EQ(style_of(buf, 3, "189.50"), look(Color::Green, std::nullopt, true));
  // A symbol without the focus is padded to 12 columns, so four letters are followed by eight
  // blanks in the same style.
  EXPECT_EQ(style_of(buf, 5, "AAPL        "), look(Color::White));
  EXPECT_EQ(style_of(buf, 6, " buy "), look(Color::Gray));
  EXPECT_EQ(style_of(buf, 6, "[SELL]"), look(Color::Black, Color::Red, true));
  EXPECT_EQ(style_of(buf, 6, " limit "), look(Color::White));  // the focused pair
  EXPECT_EQ(style_of(buf, 6, "[MARKET]"), look(Color::Black, Color::Yellow, true));
  EXPECT_EQ(style_of(buf, 6, " day "), look(Color::Gray));
  EXPECT_EQ(style_of(buf, 6, "[GTC]"), look(Color::Black, Color::Blue, true));
  EXPECT_EQ(style_of(buf, 7, "SELL 10 AAPL MARKET GTC  ≈ 1895.00"), look(Color::White, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 8, "Sent: 12345"), look(Color::White, std::nullopt, true));
}

// On IBKR the type offers STOP and STOP LIMIT; a stop limit shows its
// stop beside its limit.
TEST_F(OrderEntryPopup, IbkrStopLimitShowsBothPrices) {
  // The broker decides which types are offered, so it is set before drawing; reset(true) starts
  // the form as a sell and comes before the fields that the test fills in.
  app_.broker_name = "ibkr";
  app_.order_entry.reset(true);
  app_.order_entry.symbol = "AAPL";
  app_.order_entry.qty = "5";
  app_.order_entry.price = "148.00";
  app_.order_entry.price_typed = true;
  // With is_stop set and is_market left off, the type is a stop limit, which uses both `price` and
  // `stop`.
  app_.order_entry.is_stop = true;
  app_.order_entry.stop = "148.50";
  app_.order_entry.focus = OrderEntry::Stop;
  const auto buf = popup();
  // The focused stop carries the cursor, while the limit beside it is drawn as plain text.
  EXPECT_EQ(row(buf, 5), "       │  Symbol AAPL           Qty 5          Price 148.00       Stop 148.50▌              │");
  // Four types need more room than two, so the gaps between the groups are narrower here than in
  // the two-type form.
  EXPECT_EQ(row(buf, 6), "       │  Side  buy [SELL]  Type  limit  market  stop [STOP LIMIT]  TIF [DAY] gtc    SEND   │");
  // The value is taken at the limit, 5 x 148.00 = 740.00, not at the stop, which would give
  // 742.50. No quote was stored for the symbol, and the line says so.
  EXPECT_EQ(row(buf, 7), "       │  SELL 5 AAPL STOP 148.50 LIMIT 148.00 DAY  ≈ 740.00  no quote to check against     │");
  EXPECT_EQ(style_of(buf, 6, "[STOP LIMIT]"), look(Color::Black, Color::Yellow, true));
}

// A modify says which order it changes; on DXtrade, before Enter, how.
TEST_F(OrderEntryPopup, ModifyTitleAndTheReplaceLine) {
  app_.broker_name = "dxtrade";
  app_.order_entry.reset(true);
  // A non-empty `modifying` turns the form into a change of that order: the title names the order
  // in place of the side and symbol.
  app_.order_entry.modifying = "7001";
  app_.order_entry.symbol = "AAPL";
  app_.order_entry.qty = "10";
  app_.order_entry.price = "190.00";
  app_.order_entry.focus = OrderEntry::Price;
  const auto buf = popup();
  EXPECT_EQ(row(buf, 2), "       ┌ Modify order 7001 ─────────────────────────────────────────────────────────────────┐");
  // This line takes the place of the general key hints and repeats the order's id, so the user
  // reads what will be cancelled before pressing Enter.
  EXPECT_EQ(row(buf, 8), "       │  Replace: cancel 7001, then place the new order   Enter:send   Esc:back            │");
  EXPECT_EQ(row(buf, 6), "       │  Side  buy [SELL]    Type [LIMIT] market     TIF [DAY] gtc      SEND               │")
      << "DXtrade: LIMIT and MARKET only";
}

// A focused field is as wide as its text plus the cursor, so what follows moves: Price starts
// three columns after the cursor here, where an unfocused quantity would first be padded to 8
// columns.
TEST_F(OrderEntryPopup, FocusedQuantityShowsCursorAndNoPadding) {
  app_.order_entry.symbol = "MSFT";
  app_.order_entry.qty = "1.5";
  app_.order_entry.focus = OrderEntry::Qty;
  const auto buf = popup();
  // A symbol without a stored quote still appears by name, with a note where the bid and last
  // would stand.
  EXPECT_EQ(row(buf, 3), "#######│  MSFT    no quote yet                                                              │#######");
  EXPECT_EQ(row(buf, 5), "       │  Symbol MSFT           Qty 1.5▌   Price                                            │");
  EXPECT_EQ(style_of(buf, 5, "1.5▌"), look(Color::Black, Color::White, true));
}

TEST_F(OrderEntryPopup, FocusedFieldDropsTrailingSpacesBeforeTheCursor) {
  // Two trailing blanks and one inside the name: the cursor must follow the B directly, yet the
  // inner blank has to stay.
  app_.order_entry.symbol = "BRK B  ";
  app_.order_entry.focus = OrderEntry::Symbol;
  EXPECT_EQ(row(popup(), 5), "       │  Symbol BRK B▌   Qty            Price                                              │");
}

// A message longer than the line goes on in the row below, broken at a
// space: a question reads to its end.
TEST_F(OrderEntryPopup, ALongMessageReadsToItsEnd) {
  // No quote is stored and the message is not empty, so the text under test fills the hint row and
  // the one below it.
  app_.order_entry.symbol = "AAPL";
  app_.order_entry.message =
      "Buy limit 19190.00 is 9,720 % above the ask 195.41 — Enter again to send, Esc to change it";
  const auto buf = popup();
  // The first row takes 80 columns, up to "Esc to". Adding " change" would need 87, more than the
  // 84 between the borders, so the whole word moves down.
  EXPECT_EQ(row(buf, 8), "       │  Buy limit 19190.00 is 9,720 % above the ask 195.41 — Enter again to send, Esc to  │");
  // This row is blank in the empty form, so the second line of the message fits without making the
  // popup taller.
  EXPECT_EQ(row(buf, 9), "       │  change it                                                                         │");
}

TEST_F(OrderEntryPopup, NarrowTerminals) {
  // line_text() is used here because the row has to be compared in full: all three marks left in
  // place show that nothing was drawn over them.
  EXPECT_EQ(popup(3, 13).line_text(3), "###");  // narrower than 4: no popup at all
  // The popup is centred with (20 - 16) / 2 = 2 columns on each side. Its border leaves 14 columns
  // inside, so after two blanks 12 letters fit and "type a symbol" loses its last one.
  const auto buf = popup(20, 13);               // 16 wide, cut at its border
  EXPECT_EQ(row(buf, 2), "  ┌ Buy ─────────┐");
  EXPECT_EQ(row(buf, 3), "##│  type a symbo│##");
}

// --- account switcher ---

class AccountSwitcherPopup : public ::testing::Test {
 protected:
  // The three accounts differ in what is known about them. B2 has no name, so its id is shown
  // twice; C3 has no paper flag and is shown as LIVE, so an unknown kind is never presented as
  // paper.
  AccountSwitcherPopup() {
    app_.state.accounts = {account("A1", "Main", true), account("B2", std::nullopt, false),
                           account("C3", "Spare", std::nullopt)};
    // The current account is the second one, while the cursor starts on the first. The two marks
    // therefore fall on different rows and can be checked apart.
    app_.state.current_account = app_.state.accounts[1];
  }
  term::Buffer popup(int height = 9) {
    // The height is a parameter so that one test can leave too little room for the list; the width
    // stays at 60.
    return draw(60, height, [&](term::Rect area, term::Buffer& b) { render_account_switcher(app_, area, b); });
  }
  App app_;
};

// The dot marks the account in use and the coloured row marks the cursor. Three accounts, the
// hint, a blank row and two borders make 7 rows, which leaves one free above and below in 9.
TEST_F(AccountSwitcherPopup, Golden) {
  const auto buf = popup();
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
      "",
      "     ┌ Switch Account ────────────────────────────────┐",
      "     │  A1 · Main · PAPER                             │",
      "     │● B2 · B2 · LIVE                                │",
      "     │  C3 · Spare · LIVE                             │",
      "     │ ↑↓:select  Enter:switch  Esc:cancel            │",
      "     │                                                │",
      "     └────────────────────────────────────────────────┘",
      "",
  }));
  // The text checked stops before the badge, because the badge keeps colours of its own even on
  // the cursor's row.
  EXPECT_EQ(style_of(buf, 2, "  A1 · Main · "), look(Color::Black, Color::Cyan, true));
  EXPECT_EQ(style_of(buf, 3, "● B2 · B2 · "), look(Color::White, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 4, "  C3 · Spare · "), look(Color::White));
  // The kind is a badge that cannot be mistaken, on the cursor's line too.
  EXPECT_EQ(style_of(buf, 2, "PAPER"), look(Color::Black, Color::Green, true));
  EXPECT_EQ(style_of(buf, 4, "LIVE"), look(Color::White, Color::Red, true));
  EXPECT_EQ(style_of(buf, 5, " ↑↓:select"), look(Color::Gray));
}

TEST_F(AccountSwitcherPopup, CursorOnTheCurrentAccount) {
  // With cursor and current account on the same row, the cursor's colours win and the dot still
  // tells which account is in use.
  app_.account_cursor = 1;
  EXPECT_EQ(style_of(popup(), 3, "● B2 · B2 · "), look(Color::Black, Color::Cyan, true));
}

// Of 5 rows the borders take 2 and the hint 1, which leaves 2 for accounts. The list gives way,
// not the hint, so the keys for leaving the popup stay readable; C3 is dropped.
TEST_F(AccountSwitcherPopup, ShortTerminalShowsWhatFitsThenTheHint) {
  const auto buf = popup(5);
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
      "     ┌ Switch Account ────────────────────────────────┐",
      "     │  A1 · Main · PAPER                             │",
      "     │● B2 · B2 · LIVE                                │",
      "     │ ↑↓:select  Enter:switch  Esc:cancel            │",
      "     └────────────────────────────────────────────────┘",
  }));
}

// --- configuration editor ---

class ConfigEditorPopup : public ::testing::Test {
 protected:
  // The fields of both brokers are filled, so a test can switch `ibkr` alone and see which of them
  // are drawn. The password holds a letter of two bytes in UTF-8: six characters in seven bytes.
  ConfigEditorPopup() {
    app_.config_editor = ConfigEditor{.url = "https://demo.example", .username = "trader", .password = "sëcret",
                                      .gateway = "127.0.0.1:4002", .client_id = "2001", .account = "",
                                      .debug_log = "/tmp/d.log", .error = "", .ibkr = false, .allow_live = false,
                                      .auto_reconnect = true, .focus = ConfigEditor::Url};
  }
  term::Buffer popup() {
    // Sixteen rows are just the height of this popup, so its borders lie on the first and last
    // row.
    return draw(70, 16, [&](term::Rect area, term::Buffer& b) { render_config_editor(app_, area, b); });
  }
  App app_;
};

// With this broker the gateway and client id stay hidden although they are set. The password shows
// six stars, one per character and not per byte. The hint after the debug log is longer than its
// space and is cut at the border.
TEST_F(ConfigEditorPopup, DxTradeGolden) {
  const auto buf = popup();
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
      "  ┌ Configuration ─────────────────────────────────────────────────┐",
      "  │                                                                │",
      "  │  Broker     [dxTrade] ibkr    ←→/Space:toggle                  │",
      "  │                                                                │",
      "  │  URL       https://demo.example▌                               │",
      "  │  Username  trader                                              │",
      "  │  Password  ******                                              │",
      "  │                                                                │",
      "  │  Account                                               optional│",
      "  │  Allow live [No] yes                                           │",
      "  │  Debug log /tmp/d.log                                  empty = │",
      "  │  Reconnect   no [Yes]                                          │",
      "  │                                                                │",
      "  │  Tab:next field   Enter:save   Esc:cancel                      │",
      "  │                                                                │",
      "  └────────────────────────────────────────────────────────────────┘",
  }));
  EXPECT_EQ(style_of(buf, 2, "  Broker    "), look(Color::Gray));
  EXPECT_EQ(style_of(buf, 2, "[dxTrade]"), look(Color::Black, Color::Cyan, true));
  // An option not chosen is dark gray as long as its line is without the focus.
  EXPECT_EQ(style_of(buf, 2, " ibkr "), look(Color::DarkGray));
  // The focused style covers the text and the cursor as one run.
  EXPECT_EQ(style_of(buf, 4, "https://demo.example▌"), look(Color::Black, Color::White, true));
  EXPECT_EQ(style_of(buf, 5, "trader"), look(Color::White));
  EXPECT_EQ(style_of(buf, 8, "optional"), look(Color::DarkGray));
  EXPECT_EQ(style_of(buf, 9, "[No]"), look(Color::Black, Color::Cyan, true));
  EXPECT_EQ(style_of(buf, 9, " yes "), look(Color::DarkGray));
  EXPECT_EQ(style_of(buf, 11, "[Yes]"), look(Color::Black, Color::Cyan, true));
  EXPECT_EQ(style_of(buf, 13, "Tab:next field"), look(Color::Gray));
}

TEST_F(ConfigEditorPopup, IbkrShowsGatewayAndClientIdOnly) {
  // Switching the broker replaces the URL and username rows and empties the password row, so the
  // lines below it keep their places.
  app_.config_editor.ibkr = true;
  app_.config_editor.allow_live = true;
  app_.config_editor.focus = ConfigEditor::AllowLive;
  // An error is drawn on row 13 in place of the key hints, so it needs no extra row.
  app_.config_editor.error = "Gateway address is required";
  const auto buf = popup();
  EXPECT_EQ(row(buf, 4), "  │  Gateway   127.0.0.1:4002                                      │");
  EXPECT_EQ(row(buf, 5), "  │  Client ID 2001                                                │");
  EXPECT_EQ(row(buf, 6), "  │                                                                │");
  EXPECT_EQ(row(buf, 13), "  │  Gateway address is required                                   │");
  EXPECT_EQ(style_of(buf, 2, "[IBKR]"), look(Color::Black, Color::Cyan, true));
  EXPECT_EQ(row(buf, 9), "  │  Allow live  no [Yes]                                          │");
  EXPECT_EQ(style_of(buf, 9, "[Yes]"), look(Color::Black, Color::Cyan, true));
  // The focus shows in the option not chosen, which turns from dark gray to white; the chosen one
  // looks the same with or without it.
  EXPECT_EQ(style_of(buf, 9, " no "), look(Color::White));  // its line has the focus
  EXPECT_EQ(style_of(buf, 13, "Gateway address is required"), look(Color::White, std::nullopt, true));
}

// The focus adds the cursor after the stars but does not reveal the text, and the URL, which had
// the focus before, loses its cursor and its inverted colours.
TEST_F(ConfigEditorPopup, FocusedPasswordShowsStarsAndCursor) {
  app_.config_editor.focus = ConfigEditor::Password;
  const auto buf = popup();
  EXPECT_EQ(row(buf, 6), "  │  Password  ******▌                                             │");
  EXPECT_EQ(style_of(buf, 4, "https://demo.example"), look(Color::White));
}

// --- the mode picks the popup ---

struct ModeCase {
  // The mode put into the App before the whole screen is rendered.
  Mode mode;
  // Either one of the titles that the test searches for or a text equal to none of them, as "none"
  // is, so that all three must be absent.
  const char* title;  // absent from the screen for Normal
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.title; }
class PopupByMode : public ::testing::TestWithParam<ModeCase> {};
// This goes through render() and not through the functions for single popups, so it tests the
// choice that render() makes from the mode.
TEST_P(PopupByMode, AtMostOnePopup) {
  App app;
  app.state.accounts = {account("A1", std::nullopt, true)};
  app.mode = GetParam().mode;
  term::Buffer buf(120, 30);
  render(app, buf.area(), buf);
  int found = 0;
  // The corner before "Buy" ties the match to a popup's title, so the same word elsewhere on the
  // screen does not count.
  for (const char* title : {"┌ Buy ", " Switch Account ", " Configuration "}) {
    bool shown = false;
    // Once the title is found, `shown` stays true for the remaining rows.
    for (int y = 0; y < buf.height(); ++y) shown = shown || column_of(buf, y, title) >= 0;
    // The string_view makes this a comparison of text; two plain char pointers would be compared
    // by address.
    EXPECT_EQ(shown, std::string_view(title) == GetParam().title) << title;
    // A bool adds 0 or 1, so this counts titles and not the rows in which they occur.
    found += shown;
  }
  EXPECT_LE(found, 1);
}
// There is no name function here, so GoogleTest numbers the cases; the titles contain spaces and
// could not serve as test names.
INSTANTIATE_TEST_SUITE_P(Modes, PopupByMode,
                         ::testing::Values(ModeCase{Mode::Normal, "none"}, ModeCase{Mode::OrderEntry, "┌ Buy "},
                                           ModeCase{Mode::AccountSwitch, " Switch Account "},
                                           ModeCase{Mode::ConfigEditor, " Configuration "}));

}  // namespace
}  // namespace vornix::tui
