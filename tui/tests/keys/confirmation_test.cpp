// The second press that confirms: the same key within the window does the
// action once; any other key or the window's end drops it, saying so.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "keys/confirmation.hpp"
#include "program/run_tui.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;

term::KeyEvent shift_x() { return term::KeyEvent::character(U'X', {.shift = true}); }

// A question about one account is no question about another: when the
// current account changed between the presses (a switch confirmed by the
// broker, a reconnect), the second press does nothing and says so.
TEST(Confirmation, AnotherAccountDropsTheQuestion) {
  const auto t0 = ConfirmClock::now();
  for (const bool at_the_turn : {false, true}) {
    App app;
    core::Account account;
    account.id = "DEMO-1";
    app.state.current_account = account;
    int runs = 0;
    ask_to_confirm(app, shift_x(), "Close 100 AAPL? press again", "Close AAPL", [&](App&) { ++runs; }, t0);
    account.id = "DEMO-2";
    app.state.current_account = account;
    if (at_the_turn) {
      EXPECT_TRUE(expire_confirmation(app, t0 + 100ms));
    } else {
      EXPECT_TRUE(confirmation_key(app, shift_x(), t0 + 100ms)) << "the confirming press is used up";
    }
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(app.status, "Close AAPL — not sent");
    EXPECT_FALSE(app.confirmation);
  }
}

TEST(Confirmation, SecondPressDecides) {
  const auto t0 = ConfirmClock::now();
  struct Case {
    std::string name;
    term::KeyEvent second;
    std::chrono::milliseconds after;
    bool runs;
    bool consumed;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"same key confirms", shift_x(), 400ms, true, true, "done"},
      {"same key just inside the window", shift_x(), 4999ms, true, true, "done"},
      {"same key after the window", shift_x(), 5000ms, false, false, "Close AAPL — not sent"},
      {"same letter without its modifier", term::KeyEvent::character(U'X'), 400ms, false, false,
       "Close AAPL — not sent"},
      {"Esc drops and is used up", term::KeyEvent::key(term::KeyCode::Esc), 400ms, false, true,
       "Close AAPL — not sent"},
      {"another key drops and goes on", term::KeyEvent::character(U'j'), 400ms, false, false,
       "Close AAPL — not sent"},
  };
  for (const Case& c : cases) {
    App app;
    int runs = 0;
    ask_to_confirm(app, shift_x(), "Close 100 AAPL? press again", "Close AAPL",
                   [&](App& a) {
                     ++runs;
                     a.status = "done";
                   },
                   t0);
    EXPECT_EQ(app.status, "Close 100 AAPL? press again") << c.name;
    EXPECT_EQ(confirmation_key(app, c.second, t0 + c.after), c.consumed) << c.name;
    EXPECT_EQ(runs, c.runs ? 1 : 0) << c.name;
    EXPECT_EQ(app.status, c.status) << c.name;
    EXPECT_FALSE(app.confirmation) << c.name;
    // A third press is a new first press: nothing waits any more.
    EXPECT_FALSE(confirmation_key(app, shift_x(), t0 + c.after + 1ms)) << c.name;
    EXPECT_EQ(runs, c.runs ? 1 : 0) << c.name;
  }
}

TEST(Confirmation, RunsOutInTheLoopAndSaysSo) {
  App app;
  const auto t0 = ConfirmClock::now();
  ask_to_confirm(app, shift_x(), "press again", "Close AAPL", [](App&) { FAIL(); }, t0);
  EXPECT_EQ(confirmation_deadline(app), t0 + kConfirmWindow);
  EXPECT_FALSE(expire_confirmation(app, t0 + 4s));
  EXPECT_TRUE(expire_confirmation(app, t0 + 5s));
  EXPECT_EQ(app.status, "Close AAPL — not sent");
  EXPECT_FALSE(confirmation_deadline(app));
}

TEST(Confirmation, InTheOrderFormTheMessageLineSaysIt) {
  App app;
  app.mode = Mode::OrderEntry;
  const auto t0 = ConfirmClock::now();
  const auto enter = term::KeyEvent::key(term::KeyCode::Enter);
  ask_to_confirm(app, enter, "Enter again to send", "Buy 5 AAPL", [](App&) { FAIL(); }, t0);
  // A key typed into the form drops the confirmation and still reaches the form.
  EXPECT_FALSE(confirmation_key(app, term::KeyEvent::character(U'7'), t0 + 1s));
  EXPECT_EQ(app.order_entry.message, "Buy 5 AAPL — not sent");
  // A confirmation asked in one mode is not confirmed from another.
  ask_to_confirm(app, enter, "Enter again to send", "Buy 5 AAPL", [](App&) { FAIL(); }, t0);
  app.mode = Mode::Normal;
  EXPECT_FALSE(confirmation_key(app, enter, t0 + 1s));
}

}  // namespace
}  // namespace vornix::tui
