#include <term/text.hpp>
#include <term/unicode.hpp>

#include <algorithm>

namespace term {

int Span::width() const { return text_width(content); }

int Line::width() const {
  int w = 0;
  for (const auto& span : spans) w += span.width();
  return w;
}

void render_line(const Line& line, const Rect& area, Buffer& buf, Alignment fallback) {
  if (area.empty()) return;
  const Rect row{area.x, area.y, area.width, 1};
  int x = area.x;
  // A line on the left needs no width: most lines, and the symbol bar at
  // every quote.
  if (const Alignment alignment = line.alignment.value_or(fallback); alignment != Alignment::Left) {
    const int free = std::max(0, area.width - line.width());
    x += alignment == Alignment::Center ? free / 2 : free;
  }
  for (const auto& span : line.spans) {
    if (x >= row.right()) break;
    x = buf.set_string(x, row.y, span.content, line.style.patched(span.style), row.right() - x);
  }
}

}  // namespace term
