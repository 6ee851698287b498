/*
 * Shows where a table's selection and scroll position are, over cells already drawn. Focus picks
 * the means: a highlighted row, or a "▸" on the left border when unfocused.
 */
#include "screen/table_marks.hpp"

#include <algorithm>
#include <string>

#include <term/unicode.hpp>

#include "screen/styles.hpp"

namespace vornix::tui {

term::Style selection_highlight(bool focused) { return focused ? styles::kSelectedRow : term::Style{}; }

// Two borders and the header take three lines: a height of 10 leaves 7 rows, and 3 or less leaves
// 0.
std::size_t visible_rows(const term::Rect& area) { return static_cast<std::size_t>(std::max(0, area.height - 3)); }

void draw_table_marks(const term::Rect& area, term::Buffer& buf, std::optional<std::size_t> selected,
                      std::size_t first, std::size_t rows, bool focused) {
  const term::Rect box = area.intersection(buf.area());
  if (box.width < 2 || box.height < 3) return;
  const std::size_t visible = visible_rows(box);
  if (!focused && selected && *selected >= first && *selected < first + visible) {
    buf.set_string(box.x, box.y + 2 + static_cast<int>(*selected - first), "▸", styles::fg(styles::kGray), 1);
  }
  // A table that fits needs no position mark. With 40 rows, 10 visible, first 5 and no selection,
  // it reads "rows 6–15 of 40".
  if (rows <= visible) return;
  const std::string shown = selected ? "row " + std::to_string(*selected + 1)
                                    : "rows " + std::to_string(first + 1) + "–" +
                                          std::to_string(std::min(first + visible, rows));
  const std::string mark = " " + shown + " of " + std::to_string(rows) + " ";
  const int width = term::text_width(mark);
  // The mark must fit between the corners, else it is left out whole.
  if (width > box.width - 2) return;
  buf.set_string(box.right() - 1 - width, box.bottom() - 1, mark, focused ? styles::kFocusedBorder
                                                                          : styles::kUnfocusedBorder);
}

}  // namespace vornix::tui
