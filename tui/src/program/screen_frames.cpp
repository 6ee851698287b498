/*
 * Draws either the whole screen or only the quote parts, falling back to the whole when no partial
 * frame can be drawn, and forgets the remembered tables once the screen may no longer match them.
 */
#include "screen_frames.hpp"

namespace vornix::tui {

term::Result<void> ScreenFrames::draw_whole(term::Terminal& terminal, App& app) {
  drawn_.reset();
  return terminal.draw([&](term::Buffer& buf, const term::Rect& area) { render(app, area, buf); });
}

term::Result<void> ScreenFrames::draw_quotes(term::Terminal& terminal, App& app) {
  const term::Rect screen{0, 0, terminal.width(), terminal.height()};
  if (auto frame = quote_frame(app, screen, drawn_)) {
    auto drawn = terminal.draw_part(
        frame->part, [&](term::Buffer& buf, const term::Rect&) { render_quote_frame(app, *frame, buf); });
    if (!drawn) {
      drawn_.reset();
      return std::unexpected(drawn.error());
    }
    if (*drawn) {
      // Without new tables the earlier ones still stand on the screen, so they stay remembered.
      if (frame->tables) drawn_ = std::move(frame->tables);
      return {};
    }
  }
  return draw_whole(terminal, app);
}

}  // namespace vornix::tui
