#pragma once
// When the loop must turn although nothing arrives. Keys, broker events,
// answers, connect results, a journal failure, resizes and signals all wake
// the loop's wait themselves; what is left are the moments the session
// itself has set: a confirmation that runs out, the reconnect badge's
// countdown and its next attempt, the book's (a fill's flash that ends, a
// quote that turns old: book.hpp), and a cancel all, flatten or replace that
// runs out of time (trades_under_way.hpp). Between those and the arrivals the loop
// sleeps, however long that is.
//
// Whatever else comes due by the clock (a countdown on the screen, a guard
// that expires) adds its moment to next_deadline, in one place, and must be
// acted on by the turn that follows (prepare_turn), so that a deadline that
// has passed never keeps the loop awake.

#include <chrono>
#include <optional>

namespace vornix::tui {

struct App;

using DeadlineClock = std::chrono::steady_clock;

// The earliest of those moments, or nothing when none is set.
std::optional<DeadlineClock::time_point> next_deadline(const App& app, DeadlineClock::time_point now);

// The loop's wait for input until next_deadline, in whole milliseconds
// rounded up (so that the turn after it finds the moment passed), 0 when it
// has passed, -1 (no limit) when there is none.
int input_wait_ms(const App& app, DeadlineClock::time_point now = DeadlineClock::now());

}  // namespace vornix::tui
