/*
 * Measures styled text in columns and draws one line of it into a buffer, each span starting where
 * set_string says the last one ended.
 */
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
  // Never negative, so a line too wide for the area starts at its left edge and is cut on the
  // right. With 10 columns and a line of 5, centring shifts by 2.
  const int free = std::max(0, area.width - line.width());
  int x = area.x;
  switch (line.alignment.value_or(fallback)) {
    case Alignment::Left: break;
    case Alignment::Center: x += free / 2; break;
    case Alignment::Right: x += free; break;
  }
  for (const auto& span : line.spans) {
    if (x >= row.right()) break;
    x = buf.set_string(x, row.y, span.content, line.style.patched(span.style), row.right() - x);
  }
}

}  // namespace term
