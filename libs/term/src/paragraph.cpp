/*
 * Draws a paragraph inside its frame, one row for each line; lines beyond the inner height are
 * dropped.
 */
#include <term/paragraph.hpp>

namespace term {

void Paragraph::render(const Rect& area, Buffer& buf) const {
  const Rect inner = render_frame(area, buf, style, block);
  for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < inner.height; ++i) {
    render_line(lines[i], Rect{inner.x, inner.y + static_cast<int>(i), inner.width, 1}, buf, alignment);
  }
}

}  // namespace term
