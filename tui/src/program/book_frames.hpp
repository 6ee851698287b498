#pragma once
// How often the quotes of the book are drawn. The quotes the trader is
// looking at, the active symbol's and the open order form's, are drawn as
// they come. Those of the rest of the book (the rows of the held and the
// watched symbols) go with the next frame, and at the latest refresh_ms
// (at most a second) after the frame before it: a hundred rows quoted ten
// times a second each still cost at most one frame per refresh_ms, and
// none waits longer.

#include <chrono>
#include <cstdint>
#include <optional>

namespace vornix::tui {

struct App;

using FrameClock = std::chrono::steady_clock;

// The pace is refresh_ms, but never slower than this.
inline constexpr std::uint64_t kLongestBookFrameWaitMs = 1000;

struct BookFrames {
  // When the last frame was drawn.
  std::optional<FrameClock::time_point> drawn_at;
  // When the book's quotes that came since are to be drawn.
  std::optional<FrameClock::time_point> due;
};

// Quotes of the book came: they are drawn refresh_ms after the last frame,
// or now when that has passed.
void book_quotes_came(App& app, FrameClock::time_point now);

// Whether the book's quotes are to be drawn now.
bool book_frame_due(const App& app, FrameClock::time_point now);

// A frame was drawn: it shows every quote that came before it.
void frame_drawn(App& app, FrameClock::time_point now);

// When the loop must turn to draw the book's quotes, if ever.
std::optional<FrameClock::time_point> book_frame_deadline(const App& app);

}  // namespace vornix::tui
