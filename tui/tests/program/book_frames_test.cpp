// The book's pace: quotes of the book's other rows wait for the next frame,
// and at the latest refresh_ms after the frame before.

#include "program/book_frames.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"

namespace vornix::tui {
namespace {

using namespace std::chrono_literals;

TEST(BookFrames, QuotesWaitAtMostRefreshMsAfterTheLastFrame) {
  App app;
  app.refresh_ms = 100;
  const FrameClock::time_point t0 = FrameClock::now();

  // Before any frame: at once.
  book_quotes_came(app, t0);
  EXPECT_TRUE(book_frame_due(app, t0));
  frame_drawn(app, t0);
  EXPECT_FALSE(book_frame_deadline(app));

  // Soon after a frame: refresh_ms after it; more quotes meanwhile do not
  // push that further out.
  book_quotes_came(app, t0 + 10ms);
  book_quotes_came(app, t0 + 60ms);
  EXPECT_EQ(book_frame_deadline(app), t0 + 100ms);
  EXPECT_FALSE(book_frame_due(app, t0 + 99ms));
  EXPECT_TRUE(book_frame_due(app, t0 + 100ms));

  // A frame drawn for anything else shows them too.
  frame_drawn(app, t0 + 70ms);
  EXPECT_FALSE(book_frame_deadline(app));

  // Long after the last frame: at once.
  book_quotes_came(app, t0 + 500ms);
  EXPECT_TRUE(book_frame_due(app, t0 + 500ms));
}

TEST(BookFrames, APaceOfNoneDrawsAtOnceAndNoneWaitsOverASecond) {
  const FrameClock::time_point t0 = FrameClock::now();
  for (const auto& [refresh_ms, due] : {std::pair{std::uint64_t{0}, t0 + 1ms},
                                        std::pair{std::uint64_t{9223372036854775807ULL}, t0 + 1000ms}}) {
    App app;
    app.refresh_ms = refresh_ms;
    frame_drawn(app, t0);
    book_quotes_came(app, t0 + 1ms);
    EXPECT_EQ(book_frame_deadline(app), due) << refresh_ms;
  }
}

}  // namespace
}  // namespace vornix::tui
