/*
 * Draws a table from its value in a fixed order: columns are fitted to the visible part, the table
 * is rendered, then marks and the last line go over it.
 */
#include "screen/table_drawing.hpp"

#include <term/paragraph.hpp>

#include "screen/styles.hpp"
#include "screen/table_marks.hpp"

namespace vornix::tui {

term::TableState draw_table(const TableDrawing& drawing, term::Buffer& buf) {
  term::Table table{
      .highlight_style = drawing.highlight,
      .block = term::Block{.border_style = drawing.border, .title = drawing.title},
  };
  const term::Rect clipped = drawing.area.intersection(buf.area());
  if (drawing.columns != nullptr) fill_fitted(table, *drawing.columns, styles::kTableHeader, drawing.rows, clipped);
  // Rendering settles the offset in this copy, as the drawing is const; the marks below need the
  // settled offset.
  term::TableState state = drawing.state;
  table.render(drawing.area, buf, state);
  draw_table_marks(drawing.area, buf, state.selected, state.offset, drawing.rows.size(), drawing.focused);
  if (drawing.last_line) {
    const term::Rect inner = table.block->inner(clipped);
    // With a single inner row the line would cover the header.
    if (inner.height >= 2) {
      const term::Rect line{inner.x, inner.bottom() - 1, inner.width, 1};
      buf.clear(line);
      term::Paragraph{.lines = {*drawing.last_line}}.render(line, buf);
    }
  }
  return state;
}

}  // namespace vornix::tui
