/*
 * Gathers the moments at which the main loop has something to do and turns the earliest into a
 * wait in milliseconds.
 */
#include "deadlines.hpp"

#include <algorithm>
#include <climits>

#include "app/app.hpp"
#include "app/book.hpp"
#include "book_frames.hpp"
#include "keys/confirmation.hpp"
#include "session/reconnect.hpp"
#include "session/trades_under_way.hpp"

namespace vornix::tui {

std::optional<DeadlineClock::time_point> next_deadline(const App& app, DeadlineClock::time_point now) {
  std::optional<DeadlineClock::time_point> earliest;
  const auto consider = [&](std::optional<DeadlineClock::time_point> moment) {
    // An empty moment means that source needs no wake-up and is skipped.
    if (moment && (!earliest || *moment < *earliest)) earliest = moment;
  };
  consider(confirmation_deadline(app));
  consider(reconnect_deadline(app, now));
  consider(book_deadline(app));
  consider(book_frame_deadline(app));
  consider(trades_deadline(app));
  return earliest;
}

int input_wait_ms(const App& app, DeadlineClock::time_point now) {
  const auto deadline = next_deadline(app, now);
  if (!deadline) return -1;
  // Rounded up: 0.3 ms left gives 1, where 0 would wake the loop before the deadline. A deadline
  // already past gives 0, kept apart from -1 for none.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace vornix::tui
