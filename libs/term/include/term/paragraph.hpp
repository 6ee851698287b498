#pragma once
// Lines of styled text, one per row from the top of the area (inside the
// block when there is one). No wrapping: a line longer than the area is cut
// at the right edge; lines beyond the area's height are not drawn. `style`
// is patched onto the whole area before the lines.

#include <term/block.hpp>
#include <term/buffer.hpp>
#include <term/text.hpp>

#include <optional>
#include <vector>

namespace term {

struct Paragraph {
  std::vector<Line> lines{};
  Style style{};
  Alignment alignment = Alignment::Left;  // for lines without their own
  std::optional<Block> block{};

  void render(const Rect& area, Buffer& buf) const;
};

// Blanks an area (space, default colours) so that a popup drawn on it does
// not show what lay below.
struct Clear {
  void render(const Rect& area, Buffer& buf) const { buf.clear(area); }
};

}  // namespace term
