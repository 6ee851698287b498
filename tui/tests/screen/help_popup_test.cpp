// The help popup: the configuration's warnings, the keys of the mode it was
// opened in, the hotkeys with their actions and what keeps one from firing.

#include <algorithm>

#include "keys/help_keys.hpp"
#include "screen/help_popup.hpp"
#include "screen/render.hpp"
#include "screen_support.hpp"

namespace vornix::tui {
namespace {

using namespace testing;
using term::Color;

// Shared App for the popup tests. GoogleTest builds a new fixture object for each TEST_F, so a
// test may clear the warnings, replace the hotkeys or switch the mode without touching its
// neighbours.
class HelpPopup : public ::testing::Test {
 protected:
  // Nothing is loaded from a configuration file: hotkeys and warnings are put straight into the
  // App, so the expected frames depend on these values alone.
  HelpPopup() {
    // The five entries cover the ways a hotkey line reads. A quantity alone gives "buy 1 at the
    // ask", an offset of 0.05 adds "+ 0.05", an offset of -0.1 reads "- 0.1", and the close
    // actions have neither number. The fourth takes a built-in key and the fifth has a key name
    // that is not accepted, so both get a ✗ line in the golden frame.
    app_.config.hotkeys = {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Alt+1", "limit_sell", 2.0, 0.05},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
        {"q", "close_half", std::nullopt, std::nullopt},
        {"F5", "limit_buy", 100.0, -0.1},
    };
    // These lines are shown word for word under their own heading. The ✗ reasons further down do
    // not come from this list: the test of the limits clears it and still finds its reasons.
    app_.config_warnings = {"allow_lve: unknown key in [account]; did you mean allow_live?",
                            "hotkey 4 (q): taken by the built-in key q (quit)"};
    // popup() calls render_help directly; the test that draws a whole frame goes through render()
    // instead, starting from this same open state.
    app_.help_open = true;
  }
  // Draws only the popup on an otherwise blank buffer. Drawing can change app_: a help_scroll
  // beyond the last page is written back, which the scroll test reads afterwards.
  term::Buffer popup(int width, int height) {
    return draw(width, height, [&](term::Rect area, term::Buffer& b) { render_help(app_, area, b); });
  }
  App app_;
};

// The screen is tall enough for the whole text, so nothing scrolls and every section is compared.
// The 52 lines of text and two borders take 54 of the 64 rows, which leaves five blank rows above
// and five below. Adding or removing a help line moves the popup as well as the text, and with it
// the row numbers in the style checks.
TEST_F(HelpPopup, MainScreenGolden) {
  const auto buf = popup(80, 64);
  // Row 0 is the first string, so the top border is row 5 and the first line of text row 6. Blank
  // rows compare as empty strings. Text too long for the 78 columns between the borders continues
  // on an indented line.
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
      "",
      "",
      "",
      "",
      "",
      "┌ Help — ↑↓:scroll  Esc:close ─────────────────────────────────────────────────┐",
      "│Configuration warnings                                                        │",
      "│  allow_lve: unknown key in [account]; did you mean allow_live?               │",
      "│  hotkey 4 (q): taken by the built-in key q (quit)                            │",
      "│                                                                              │",
      "│Keys — main screen                                                            │",
      "│  ↓ j       next row of the focused table                                     │",
      "│  ↑ k       previous row                                                      │",
      "│  PgDn PgUp a page down or up (Home g, End G: the first, the last row)        │",
      "│  Tab       focus the next table (Shift+Tab: the one before)                  │",
      "│  w /       add a symbol to the watchlist: active at once, saved              │",
      "│  Del       remove the selected watchlist symbol (saved)                      │",
      "│  o         orders table: working orders only, or all                         │",
      "│  b         order form, buying                                                │",
      "│  s         order form, selling                                               │",
      "│  e         change the selected working order in the order form               │",
      "│  x         close the selected position or cancel the selected order          │",
      "│  a         account switcher                                                  │",
      "│  r         refresh positions and orders                                      │",
      "│  c         connect (while reconnecting: try now)                             │",
      "│  d         disconnect                                                        │",
      "│  m         message log                                                       │",
      "│  Esc       configuration editor                                              │",
      "│  ? F1      this help                                                         │",
      "│  q         quit                                                              │",
      "│  Ctrl+C    quit, from every screen                                           │",
      "│  Ctrl+Z    suspend, from every screen (fg brings it back)                    │",
      "│  Ctrl+L    redraw the whole screen                                           │",
      "│  With Ctrl or Alt held b, s, e, x, a, c and d do nothing; the other letters  │",
      "│  act as without.                                                             │",
      "│  A trading key (x, a hotkey, the order form's Enter) fires once per press:   │",
      "│  the same key again within 300 ms is the key held down, and is ignored.      │",
      "│  An order far through the market, or just like one sent a moment ago, asks   │",
      "│  first: the same key again within 5 s sends it, any other key cancels it.    │",
      "│                                                                              │",
      "│Hotkeys — on the active symbol, while connected                               │",
      "│  Shift+!   limit_buy: buy 1 at the ask                                       │",
      "│  Alt+1     limit_sell: sell 2 at the bid + 0.05                              │",
      "│  Shift+X   close_position: close the position                                │",
      "│  q         close_half: close half of the position                            │",
      "│      ✗ taken by the built-in key q (quit)                                    │",
      "│  F5        limit_buy: buy 100 at the ask - 0.1                               │",
      "│      ✗ not a key name: the key must be one printable ASCII character or      │",
      "│        Enter, Esc, Tab, Backspace, Up, Down, Left, Right or Space, after     │",
      "│        Shift+, Alt+ or Ctrl+                                                 │",
      "│                                                                              │",
      "│Book — settings                                                               │",
      "│  watchlist 0 symbols ([watchlist] symbols; w and Del change it and save the  │",
      "│            file)                                                             │",
      "│  bell      on: a fill rings the bell ([tui] bell_on_fill); it is told and its│",
      "│            row flashes either way                                            │",
      "│  prices    positions are valued at the last price, else the middle of bid and│",
      "│            ask (\"mid\"); a quote older than 10 s is grey                      │",
      "└──────────────────────────────────────────────────────────────────────────────┘",
      "",
      "",
      "",
      "",
      "",
  }));
  // The plain comparison above carries no colours, so the styles are sampled here, one for each
  // kind of line: the warning heading is bold yellow and its lines plain yellow, section headings
  // are bold cyan, and key names are white.
  EXPECT_EQ(style_of(buf, 6, "Configuration warnings"), look(Color::Yellow, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 7, "allow_lve:"), look(Color::Yellow));
  EXPECT_EQ(style_of(buf, 10, "Keys — main screen"), look(Color::Cyan, std::nullopt, true));
  EXPECT_EQ(style_of(buf, 32, "Ctrl+L"), look(Color::White));
  EXPECT_EQ(style_of(buf, 41, "Shift+!"), look(Color::White));
  // A hotkey that cannot fire is red on its own line and on the reason below it. The text searched
  // for includes the padding and the action, since a single "q" would also be found elsewhere.
  EXPECT_EQ(style_of(buf, 44, "q         close_half"), look(Color::Red));
  EXPECT_EQ(style_of(buf, 45, "✗ taken"), look(Color::Red));
  EXPECT_EQ(style_of(buf, 51, "Book — settings"), look(Color::Cyan, std::nullopt, true));
}

// A hotkey that terminals cannot deliver, or whose every press the order
// limits refuse, is marked as one that cannot fire, with the reason.
TEST_F(HelpPopup, MarksHotkeysTheTerminalOrTheLimitsKeepFromFiring) {
  // Without the warnings section the reasons found below can only come from the hotkey list
  // itself.
  app_.config_warnings.clear();
  // The limit is inclusive. With 10 as the maximum, Alt+1 asking for 100 is marked, while Alt+2
  // asking for exactly 10 stays usable.
  app_.config.account.max_order_quantity = 10.0;
  app_.config.hotkeys = {
      {"Ctrl+1", "limit_buy", 1.0, std::nullopt},
      {"Alt+1", "limit_buy", 100.0, std::nullopt},
      {"Alt+2", "limit_buy", 10.0, std::nullopt},
  };
  const auto buf = popup(80, 64);
  const auto shown = rows(buf);
  // Finds the first row that holds the text, so the test does not depend on where the section
  // starts. When no row matches, the result is the number of rows, one past the last index.
  const auto at = [&](const std::string& text) {
    const auto found =
        std::ranges::find_if(shown, [&](const std::string& r) { return r.find(text) != std::string::npos; });
    return static_cast<int>(found - shown.begin());
  };
  const int ctrl = at("Ctrl+1    limit_buy: buy 1 at the ask");
  const int limited = at("Alt+1     limit_buy: buy 100 at the ask");
  // The checks below read the row after each hotkey, so both indexes plus one must lie inside the
  // frame. A text that was not found gives 64, and 65 is not below 64; ASSERT then ends the test
  // before shown is indexed out of range, and prints the frame.
  ASSERT_LT(std::max(ctrl, limited) + 1, static_cast<int>(shown.size())) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown[ctrl + 1], "│      ✗ terminals cannot report Ctrl and 1 together (they send 1 alone,       │");
  EXPECT_EQ(style_of(buf, ctrl, "Ctrl+1"), look(Color::Red));
  EXPECT_EQ(style_of(buf, ctrl + 1, "✗ terminals"), look(Color::Red));
  EXPECT_EQ(shown[limited + 1], "│      ✗ quantity 100 is above max_order_quantity 10: every press would be     │");
  EXPECT_EQ(style_of(buf, limited, "Alt+1"), look(Color::Red));
  // The counterpart to the red lines: a quantity equal to the limit keeps the white of a working
  // hotkey.
  EXPECT_EQ(style_of(buf, at("Alt+2"), "Alt+2"), look(Color::White));
}

// The keys listed follow app_.mode, not the main screen's list. In the order form the settings
// section is absent too, and an empty hotkey list says "none configured" instead of leaving the
// heading bare.
TEST_F(HelpPopup, ListsTheKeysOfTheModeItWasOpenedIn) {
  app_.mode = Mode::OrderEntry;
  app_.config_warnings.clear();
  app_.config.hotkeys.clear();
  const auto buf = popup(60, 30);
  // Here 25 lines of text and two borders take 27 of 30 rows. The three left over do not divide
  // evenly: one goes above the popup and two below.
  EXPECT_EQ(rows(buf), (std::vector<std::string>{
      "",
      "┌ Help — ↑↓:scroll  Esc:close ─────────────────────────────┐",
      "│Keys — order form                                         │",
      "│  Tab       next field (Shift+Tab: previous)              │",
      "│  ← → Space toggle side, type (IBKR: also STOP, STOP      │",
      "│            LIMIT) or time in force                       │",
      "│  Backspace delete the last character (a value the form   │",
      "│            filled in: all of it)                         │",
      "│  Enter     send the order on the summary line (the form  │",
      "│            stays open)                                   │",
      "│  Esc       close the form (it keeps its content); drops a│",
      "│            question                                      │",
      "│  F1        this help                                     │",
      "│  Ctrl+L    redraw the whole screen                       │",
      "│  A value the form filled in (symbol, price) is replaced  │",
      "│  by the first character typed; Backspace empties it. An  │",
      "│  emptied price stays empty until you type one or leave   │",
      "│  the symbol field with a new symbol.                     │",
      "│  A character a field cannot take is refused, and Enter   │",
      "│  sends nothing until that field is corrected.            │",
      "│  Enter sends the order on the summary line, once however │",
      "│  long it is held. An order far through the market, or    │",
      "│  just like one sent a moment ago, asks first: the same   │",
      "│  key again within 5 s sends it, any other key cancels it.│",
      "│                                                          │",
      "│Hotkeys — on the active symbol, while connected           │",
      "│  none configured                                         │",
      "└──────────────────────────────────────────────────────────┘",
      "",
      "",
  }));
}

// A popup taller than the screen scrolls; a scroll past the last page is
// taken back to it.
TEST_F(HelpPopup, ScrollsWithinItsLines) {
  // Ten rows hold two borders and eight lines of text, on rows 1 to 8. With help_scroll still at
  // its start, row 1 shows the first line.
  const auto first = popup(80, 10);
  EXPECT_EQ(row(first, 1), "│Configuration warnings                                                        │");
  // Far beyond the text on purpose: the key handler does not know the height of the popup, so the
  // limit is applied when drawing.
  app_.help_scroll = 1000;
  const auto last = popup(80, 10);
  EXPECT_EQ(row(last, 8), "│            ask (\"mid\"); a quote older than 10 s is grey                      │");
  // The last page starts eight lines before the end. The width of 78 is the 80 columns less the
  // borders, and must match the drawn width because wrapping decides how many lines there are: 52
  // here, as in the golden frame, so the scroll becomes 44.
  EXPECT_EQ(app_.help_scroll, help_lines(app_, 78).size() - 8);
}

// Goes through render() with the account switcher active, which shows that the popup is drawn on
// top of that mode's screen and lists that mode's keys. Only the heading is looked for, so the
// layout underneath can change freely.
TEST_F(HelpPopup, DrawnOverEveryModesScreen) {
  app_.mode = Mode::AccountSwitch;
  const auto buf = draw(100, 50, [&](term::Rect area, term::Buffer& b) { render(app_, area, b); });
  const auto shown = rows(buf);
  EXPECT_TRUE(std::ranges::any_of(shown, [](const std::string& r) {
    return r.find("│Keys — account switcher") != std::string::npos;
  }));
}

// --- keys ---

struct HelpKeyCase {
  // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
  // digits and underscores.
  const char* name;
  // The mode before the key arrives, which must also be the mode after it.
  Mode mode;
  term::KeyEvent key;
  bool opens;
};
// Without this GoogleTest would print a failing case as raw bytes.
void PrintTo(const HelpKeyCase& c, std::ostream* os) { *os << c.name; }
class HelpOpens : public ::testing::TestWithParam<HelpKeyCase> {};
// One expected value serves two checks: the return value says whether help took the key, and
// help_open whether the popup opened. They agree here because the popup starts closed.
TEST_P(HelpOpens, ByKeyAndMode) {
  const auto& c = GetParam();
  App app;
  app.mode = c.mode;
  EXPECT_EQ(help_key(app, c.key), c.opens);
  EXPECT_EQ(app.help_open, c.opens);
  // Help is a flag on top of the mode, not a mode of its own. That is what lets closing it return
  // to the screen below without remembering anything.
  EXPECT_EQ(app.mode, c.mode);
}
// The question mark opens help only where it cannot be input. In the order form and the
// configuration editor help_key must return false and leave it to the text field, so F1 is the way
// in there.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpOpens,
    ::testing::Values(HelpKeyCase{"question_mark", Mode::Normal, term::KeyEvent::character(U'?'), true},
                      HelpKeyCase{"f1", Mode::Normal, term::KeyEvent::key(term::KeyCode::F1), true},
                      HelpKeyCase{"question_in_switcher", Mode::AccountSwitch, term::KeyEvent::character(U'?'), true},
                      HelpKeyCase{"question_is_text_in_the_form", Mode::OrderEntry, term::KeyEvent::character(U'?'),
                                  false},
                      HelpKeyCase{"question_is_text_in_the_editor", Mode::ConfigEditor,
                                  term::KeyEvent::character(U'?'), false},
                      HelpKeyCase{"f1_in_the_form", Mode::OrderEntry, term::KeyEvent::key(term::KeyCode::F1), true},
                      HelpKeyCase{"f1_in_the_editor", Mode::ConfigEditor, term::KeyEvent::key(term::KeyCode::F1), true},
                      HelpKeyCase{"h_is_not_help", Mode::Normal, term::KeyEvent::character(U'h'), false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// While the popup is open it takes keys before the mode below sees them. The order form is used as
// that mode because a key that slipped through would show up as typed text.
TEST(HelpKeys, TakeEveryKeyWhileOpenAndCloseBackToTheMode) {
  App app;
  app.mode = Mode::OrderEntry;
  app.help_open = true;
  EXPECT_TRUE(help_key(app, term::KeyEvent::character(U'x')));  // not typed into the form
  EXPECT_EQ(app.order_entry.symbol, "");
  // Down and j move one line each, so two presses give 2. Nothing is drawn in this test, so the
  // count is not held to the length of the text.
  EXPECT_TRUE(help_key(app, term::KeyEvent::key(term::KeyCode::Down)));
  EXPECT_TRUE(help_key(app, term::KeyEvent::character(U'j')));
  EXPECT_EQ(app.help_scroll, 2u);
  EXPECT_TRUE(help_key(app, term::KeyEvent::key(term::KeyCode::Up)));
  EXPECT_EQ(app.help_scroll, 1u);
  EXPECT_TRUE(help_key(app, term::KeyEvent::key(term::KeyCode::PageUp)));
  EXPECT_EQ(app.help_scroll, 0u);
  for (const auto& close : {term::KeyEvent::key(term::KeyCode::Esc), term::KeyEvent::key(term::KeyCode::F1),
                            term::KeyEvent::character(U'q'), term::KeyEvent::character(U'?')}) {
    // Each pass closes the popup, so it has to be opened again for the next key. The key's
    // description in the message tells which one failed.
    app.help_open = true;
    EXPECT_TRUE(help_key(app, close)) << term::describe(close);
    EXPECT_FALSE(app.help_open) << term::describe(close);
    // In particular q closes only the popup here and leaves the order form as it was.
    EXPECT_EQ(app.mode, Mode::OrderEntry);
  }
}

}  // namespace
}  // namespace vornix::tui
