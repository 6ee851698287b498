#pragma once
// The help popup (? or F1): the configuration's warnings, the keys of the
// current mode, and every configured hotkey with its action, each binding
// that cannot work as written marked with the reason.

#include <term/buffer.hpp>
#include <term/rect.hpp>
#include <term/text.hpp>

#include <vector>

#include "app/app.hpp"

namespace vornix::tui {

// The popup's lines for an inner width of `width` columns (long texts wrap).
std::vector<term::Line> help_lines(const App& app, int width);

// Draws the popup over `screen` from app.help_scroll on; a scroll past the
// last page is taken back to it.
void render_help(App& app, term::Rect screen, term::Buffer& buf);

}  // namespace vornix::tui
