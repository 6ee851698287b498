/*
 * Holds quotes back by keeping one pending draw time in app.book_frames, which arriving quotes set
 * and a drawn frame clears.
 */
#include "book_frames.hpp"

#include <algorithm>

#include "app/app.hpp"

namespace vornix::tui {

void book_quotes_came(App& app, FrameClock::time_point now) {
  BookFrames& frames = app.book_frames;
  // Later quotes must not postpone a draw already due.
  if (frames.due) return;
  // However large refresh_ms is set, a quote waits at most a second.
  const auto pace = std::chrono::milliseconds(std::min<std::uint64_t>(app.refresh_ms, kLongestBookFrameWaitMs));
  // With refresh_ms 100 and a frame at 0, a quote at 30 waits until 100.
  frames.due = frames.drawn_at ? std::max(now, *frames.drawn_at + pace) : now;
}

bool book_frame_due(const App& app, FrameClock::time_point now) {
  return app.book_frames.due && *app.book_frames.due <= now;
}

void frame_drawn(App& app, FrameClock::time_point now) {
  app.book_frames.drawn_at = now;
  app.book_frames.due.reset();
}

std::optional<FrameClock::time_point> book_frame_deadline(const App& app) { return app.book_frames.due; }

}  // namespace vornix::tui
