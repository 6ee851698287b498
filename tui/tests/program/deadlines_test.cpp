// The loop's wait: it has no limit while nothing is set to come due, and
// otherwise ends at the earliest moment the session has set (a confirmation
// that runs out, the reconnect badge's next second, the next attempt), at
// which the turn finds something to do.

#include "program/deadlines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../test_support.hpp"
#include "app/app.hpp"
#include "keys/confirmation.hpp"
#include "session/reconnect.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;

const DeadlineClock::time_point t0 = DeadlineClock::now();

void confirm_by(App& app, DeadlineClock::time_point asked) {
  ask_to_confirm(app, term::KeyEvent::character(U'X', term::Modifiers{.shift = true}), "press again", "Close AAPL",
                 [](App&) {}, asked);
}

void reconnect_at(App& app, DeadlineClock::time_point next_at) {
  Reconnecting reconnecting;
  reconnecting.next_at = next_at;
  app.reconnecting = std::move(reconnecting);
}

TEST(InputWait, EndsAtTheEarliestDeadlineAndHasNoLimitWithoutOne) {
  struct Case {
    std::string name;
    void (*set_up)(App&);
    int wait_ms;
  };
  const Case cases[] = {
      {"nothing due: no limit", [](App&) {}, -1},
      {"a confirmation, asked 0.8 s ago", [](App& app) { confirm_by(app, t0 - 800ms); },
       static_cast<int>((kConfirmWindow - 800ms) / 1ms)},
      {"a confirmation already run out", [](App& app) { confirm_by(app, t0 - kConfirmWindow - 1s); }, 0},
      {"the badge at 3 s: when it shows 2 s", [](App& app) { reconnect_at(app, t0 + 2500ms); }, 500},
      {"the badge at 1 s: the attempt", [](App& app) { reconnect_at(app, t0 + 900ms); }, 900},
      {"an attempt that is due", [](App& app) { reconnect_at(app, t0 - 1ms); }, 0},
      {"an attempt under way: its result wakes the loop",
       [](App& app) {
         reconnect_at(app, t0 - 1s);
         auto [tx, rx] = core::make_channel<core::Result<core::BrokerSession>>();
         app.connect_rx = std::move(rx);
       },
       -1},
      {"a cancel all waiting for its orders to show CANCELLED",
       [](App& app) {
         BookAction waiting;
         waiting.cancels_answered = true;
         waiting.deadline = t0 + 4s;
         app.under_way.book_actions.push_back(waiting);
         BookAction ended = waiting;
         ended.ended = true;
         ended.deadline = t0 + 1s;
         app.under_way.book_actions.push_back(ended);
       },
       4000},
      {"a replace waiting for its cancel", [](App& app) { app.under_way.replaces.push_back({"7001", {}, t0 + 2s, 0}); },
       2000},
      {"the earlier of two", [](App& app) {
         reconnect_at(app, t0 + 2500ms);
         confirm_by(app, t0 - kConfirmWindow + 300ms);
       },
       300},
  };
  for (const Case& c : cases) {
    App app;
    c.set_up(app);
    EXPECT_EQ(input_wait_ms(app, t0), c.wait_ms) << c.name;
  }
}

// The moment the wait ends is the moment the badge's countdown changes: the
// turn then draws, and sets the next second.
TEST(InputWait, TheBadgesDeadlineIsWhenItsSecondsChange) {
  App app;
  reconnect_at(app, t0 + 2500ms);
  ASSERT_TRUE(step_reconnect(app, t0)) << "the first look shows 3 s";
  const auto deadline = next_deadline(app, t0);
  ASSERT_TRUE(deadline);
  EXPECT_FALSE(step_reconnect(app, *deadline - 1ms)) << "still 3 s";
  EXPECT_TRUE(step_reconnect(app, *deadline)) << "2 s";
  EXPECT_EQ(next_deadline(app, *deadline), *deadline + 1s);
}

}  // namespace
}  // namespace vornix::tui
