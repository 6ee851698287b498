#pragma once
// How the loop puts frames on the terminal: the whole screen, or a frame
// whose only news is quotes, which draws the symbol bar and, when they
// changed, the tables that read quotes (see quote_frame). It remembers the
// tables the terminal shows from the last frame of quotes; a whole frame
// forgets them (the next frame of quotes draws them again).

#include <optional>

#include <term/terminal.hpp>

#include "app/app.hpp"
#include "screen/render.hpp"

namespace vornix::tui {

class ScreenFrames {
 public:
  term::Result<void> draw_whole(term::Terminal& terminal, App& app);
  // The whole screen when the terminal has no last frame to draw on or a
  // popup is open.
  term::Result<void> draw_quotes(term::Terminal& terminal, App& app);

 private:
  std::optional<QuoteTables> drawn_;
};

}  // namespace vornix::tui
