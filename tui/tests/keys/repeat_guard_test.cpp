// A trading key fires once per press: the same trading key again sooner than
// hotkey_repeat_ms after itself is the key held down, dropped and counted.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "keys/confirmation.hpp"
#include "keys/repeat_guard.hpp"
#include "keys_support.hpp"
#include "program/run_tui.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;
using term::KeyCode;
using testing::ch;
using testing::key;

struct Press {
  term::KeyEvent key;
  std::chrono::milliseconds at;
  bool dropped;
};

TEST(RepeatGuard, TheSameTradingKeyAgainSoonIsTheKeyHeldDown) {
  const auto bang = ch(U'!');
  struct Case {
    const char* name;
    Mode mode;
    std::uint64_t window_ms;
    std::vector<Press> presses;
    std::string status;  // after the last press; empty: untouched
  };
  const std::vector<Case> cases = {
      {"a hotkey again at once", Mode::Normal, 300, {{bang, 0ms, false}, {bang, 10ms, true}, {bang, 20ms, true}},
       "Shift+! held: 2 repeats ignored"},
      {"a hotkey again after the window", Mode::Normal, 300, {{bang, 0ms, false}, {bang, 300ms, false}}, ""},
      {"held as long as the repeats keep coming", Mode::Normal, 300,
       {{bang, 0ms, false}, {bang, 250ms, true}, {bang, 500ms, true}, {bang, 750ms, true}},
       "Shift+! held: 3 repeats ignored"},
      {"another key between two presses", Mode::Normal, 300,
       {{bang, 0ms, false}, {ch(U'j'), 5ms, false}, {bang, 10ms, false}}, ""},
      {"the same character with another modifier", Mode::Normal, 300,
       {{ch(U'1', testing::kAlt), 0ms, false}, {ch(U'2', testing::kAlt), 10ms, false},
        {ch(U'2', testing::kAlt), 20ms, true}},
       "Alt+2 held: 1 repeat ignored"},
      {"x", Mode::Normal, 300, {{ch(U'x'), 0ms, false}, {ch(U'x'), 30ms, true}}, "x held: 1 repeat ignored"},
      {"Ctrl+x trades nothing", Mode::Normal, 300,
       {{ch(U'x', testing::kCtrl), 0ms, false}, {ch(U'x', testing::kCtrl), 30ms, false}}, ""},
      {"Enter in the order form", Mode::OrderEntry, 300,
       {{key(KeyCode::Enter), 0ms, false}, {key(KeyCode::Enter), 40ms, true}}, "Enter held: 1 repeat ignored"},
      {"Enter in the main screen trades nothing", Mode::Normal, 300,
       {{key(KeyCode::Enter), 0ms, false}, {key(KeyCode::Enter), 40ms, false}}, ""},
      {"a window of 0 takes every press", Mode::Normal, 0, {{bang, 0ms, false}, {bang, 1ms, false}}, ""},
      {"a press stamped before the last is a new one", Mode::Normal, 300,
       {{bang, 100ms, false}, {bang, 50ms, false}}, ""},
  };
  const auto t0 = KeyClock::now();
  for (const Case& c : cases) {
    App app;
    app.connecting = true;  // the hotkeys fire once a connect is under way
    app.config.hotkeys = core::default_hotkeys();
    app.config.tui.hotkey_repeat_ms = c.window_ms;
    app.mode = c.mode;
    for (std::size_t i = 0; i < c.presses.size(); ++i) {
      const Press& p = c.presses[i];
      EXPECT_EQ(drop_key_repeat(app, p.key, t0 + p.at), p.dropped) << c.name << ", press " << i + 1;
    }
    EXPECT_EQ(app.status, c.status) << c.name;
  }
}

// A symbol typed into the watchlist is text: its letters are never held keys.
TEST(RepeatGuard, TextTypedIntoTheWatchlistIsNeverDropped) {
  App app;
  app.connecting = true;
  app.config.hotkeys = core::default_hotkeys();
  app.watchlist_entry = std::string("E");
  const auto t0 = KeyClock::now();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(drop_key_repeat(app, ch(U'x'), t0 + std::chrono::milliseconds(10 * i))) << "press " << i + 1;
  }
  EXPECT_EQ(app.status, "");
}

// A count that goes up is one line of the message log; a message between
// two repeats keeps its own line.
TEST(RepeatGuard, ACountThatGoesUpIsOneLineOfTheLog) {
  App app;
  app.connecting = true;
  app.config.hotkeys = core::default_hotkeys();
  const auto t0 = KeyClock::now();
  for (int i = 0; i < 3; ++i) drop_key_repeat(app, ch(U'!'), t0 + i * 10ms);
  app.status = "Buy AAPL ×1 @ 10.25 → order 5001";
  drop_key_repeat(app, ch(U'!'), t0 + 30ms);
  std::vector<std::string> logged;
  for (const auto& message : app.status.log().messages()) logged.push_back(message.text);
  EXPECT_EQ(logged, (std::vector<std::string>{"Shift+! held: 2 repeats ignored", "Buy AAPL ×1 @ 10.25 → order 5001",
                                              "Shift+! held: 3 repeats ignored"}));
}

// The guard comes before the confirmation: the repeats of a held Enter never
// answer the question its first press asked; a second press does.
TEST(RepeatGuard, AHeldKeyNeverConfirms) {
  App app;
  app.mode = Mode::OrderEntry;
  const auto enter = key(KeyCode::Enter);
  const auto t0 = KeyClock::now();
  int sent = 0;
  handle_key(app, enter, t0);
  ask_to_confirm(app, enter, "Enter again to send", "BUY 1 AAPL LIMIT 19190.00 DAY", [&](App&) { ++sent; }, t0);
  for (int i = 1; i <= 20; ++i) handle_key(app, enter, t0 + i * 30ms);
  EXPECT_EQ(sent, 0);
  EXPECT_TRUE(app.confirmation);
  handle_key(app, enter, t0 + 1s);
  EXPECT_EQ(sent, 1);
}

}  // namespace
}  // namespace vornix::tui
