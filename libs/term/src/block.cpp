/*
 * Draws a box's border and title and works out the area left inside it. render_frame ties the two
 * together: it clips the area to the buffer once, then hands the same rectangle to render and
 * inner, so the content starts right where the border ends.
 */
#include <term/block.hpp>

#include <algorithm>

namespace term {

namespace {

constexpr const char* kHorizontal = "─";
constexpr const char* kVertical = "│";
constexpr const char* kTopLeft = "┌";
constexpr const char* kTopRight = "┐";
constexpr const char* kBottomLeft = "└";
constexpr const char* kBottomRight = "┘";

}  // namespace

// Takes one row or column per enabled side: 10x3 at (0, 0) with all four becomes 8x1 at (1, 1).
// Each side checks what is left, so a one-column box ends at width 0, never -1.
Rect Block::inner(const Rect& area) const {
  Rect r = area;
  if (borders & Borders::Left && r.width > 0) {
    r.x += 1;
    r.width -= 1;
  }
  if (borders & Borders::Top && r.height > 0) {
    r.y += 1;
    r.height -= 1;
  }
  if (borders & Borders::Right && r.width > 0) r.width -= 1;
  if (borders & Borders::Bottom && r.height > 0) r.height -= 1;
  return r;
}

void Block::render(const Rect& area, Buffer& buf) const {
  // Borders follow the clipped area, so a box reaching past the buffer is closed at the buffer's
  // edge.
  const Rect a = area.intersection(buf.area());
  if (a.empty()) return;
  buf.set_style(a, style);
  const Style border = style.patched(border_style);
  const int last_x = a.right() - 1;
  const int last_y = a.bottom() - 1;

  if (borders & Borders::Top) buf.fill(Rect{a.left(), a.top(), a.width, 1}, kHorizontal, border);
  if (borders & Borders::Bottom) buf.fill(Rect{a.left(), last_y, a.width, 1}, kHorizontal, border);
  if (borders & Borders::Left) buf.fill(Rect{a.left(), a.top(), 1, a.height}, kVertical, border);
  if (borders & Borders::Right) buf.fill(Rect{last_x, a.top(), 1, a.height}, kVertical, border);
  // Drawn over the finished lines, and only where both sides meet; otherwise the single line runs
  // on to the edge.
  const auto corner = [&](std::uint8_t needed, int x, int y, const char* glyph) {
    if ((borders & needed) == needed) buf.set_string(x, y, glyph, border, 1);
  };
  // Bottom first: in a one-row box the top row (with the title) wins.
  corner(Borders::Bottom | Borders::Left, a.left(), last_y, kBottomLeft);
  corner(Borders::Bottom | Borders::Right, last_x, last_y, kBottomRight);
  corner(Borders::Top | Borders::Left, a.left(), a.top(), kTopLeft);
  corner(Borders::Top | Borders::Right, last_x, a.top(), kTopRight);

  if (title && (borders & Borders::Top)) {
    // The title sits between the corners; without side borders it may use
    // the whole top row.
    const int left = a.left() + ((borders & Borders::Left) ? 1 : 0);
    const int right = a.right() - ((borders & Borders::Right) ? 1 : 0);
    if (right > left) {
      // Aligned here so that the title's style covers only the title, never
      // the rest of the border.
      const int room = right - left;
      const int shown = std::min(room, title->width());
      int x = left;
      if (title_alignment == Alignment::Right) x = right - shown;
      // With room 8 from column 1, a title 3 wide starts at 1 + 5 / 2 = 3.
      if (title_alignment == Alignment::Center) x = left + (room - shown) / 2;
      render_line(*title, Rect{x, a.top(), shown, 1}, buf, Alignment::Left);
    }
  }
}

Rect render_frame(const Rect& area, Buffer& buf, const Style& style, const std::optional<Block>& block) {
  const Rect clipped = area.intersection(buf.area());
  // An empty result tells the caller that nothing is visible to draw into.
  if (clipped.empty()) return Rect{};
  buf.set_style(clipped, style);
  if (!block) return clipped;
  block->render(clipped, buf);
  return block->inner(clipped);
}

}  // namespace term
