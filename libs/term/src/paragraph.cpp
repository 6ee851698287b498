#include <term/paragraph.hpp>

namespace term {

void Paragraph::render(const Rect& area, Buffer& buf) const {
  const Rect clipped = area.intersection(buf.area());
  if (clipped.empty()) return;
  buf.set_style(clipped, style);
  Rect inner = clipped;
  if (block) {
    block->render(clipped, buf);
    inner = block->inner(clipped);
  }
  for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < inner.height; ++i) {
    render_line(lines[i], Rect{inner.x, inner.y + static_cast<int>(i), inner.width, 1}, buf, alignment);
  }
}

}  // namespace term
