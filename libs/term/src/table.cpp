/*
 * Draws a table: an optional header row, then as many rows as fit, starting at the scroll offset.
 * The columns are laid out once and shared by header and rows, so they line up. Drawing settles
 * the offset in the caller's TableState, so passing the same state again keeps the scroll
 * position. Column and cell highlights are painted after the rows, on top of the row highlight.
 */
#include <term/table.hpp>

#include <algorithm>

namespace term {

namespace {

// Keeps the offset inside the rows and moves it just enough to show the
// selected row in `visible` lines.
void settle_offset(TableState& state, std::size_t row_count, std::size_t visible) {
  // With no visible lines the offset is kept as it is.
  if (visible == 0) return;
  const std::size_t last_start = row_count > visible ? row_count - visible : 0;
  state.offset = std::min(state.offset, last_start);
  if (state.selected && *state.selected < row_count) {
    const std::size_t selected = *state.selected;
    if (selected < state.offset) state.offset = selected;
    // Puts the selected row on the last line: row 7 with 4 visible lines gives offset 4, showing
    // rows 4 to 7.
    if (selected >= state.offset + visible) state.offset = selected + 1 - visible;
  }
}

void render_row(const Row& row, const std::vector<Rect>& columns, int y, Buffer& buf, const Rect& inner) {
  buf.set_style(Rect{inner.x, y, inner.width, 1}, row.style);
  for (std::size_t c = 0; c < columns.size() && c < row.cells.size(); ++c) {
    const Rect cell{columns[c].x, y, columns[c].width, 1};
    if (cell.width <= 0) continue;
    buf.set_style(cell, row.cells[c].style);  // the cell's colours reach past its text
    // Copied because the style is replaced below and the row is const.
    Line content = row.cells[c].content;
    content.style = row.style.patched(row.cells[c].style).patched(content.style);
    render_line(content, cell, buf);
  }
}

}  // namespace

std::vector<Rect> Table::column_rects(const Rect& inner) const {
  // Height 1 is enough: only x and width of the results are used, and each row supplies its own y.
  return Layout::horizontal(widths, column_spacing).split(Rect{inner.x, inner.y, inner.width, 1});
}

void Table::render(const Rect& area, Buffer& buf) const {
  // The settled offset is discarded with this local state.
  TableState state;
  render(area, buf, state);
}

void Table::render(const Rect& area, Buffer& buf, TableState& state) const {
  const Rect inner = render_frame(area, buf, style, block);
  if (inner.empty()) return;

  const auto columns = column_rects(inner);
  int y = inner.y;
  if (header) {
    render_row(*header, columns, y, buf, inner);
    ++y;
  }
  const std::size_t visible = static_cast<std::size_t>(std::max(0, inner.bottom() - y));
  settle_offset(state, rows.size(), visible);

  const int rows_top = y;
  for (std::size_t i = state.offset; i < rows.size() && y < inner.bottom(); ++i, ++y) {
    render_row(rows[i], columns, y, buf, inner);
    if (state.selected == i) buf.set_style(Rect{inner.x, y, inner.width, 1}, highlight_style);
  }
  if (state.selected_column && *state.selected_column < columns.size()) {
    const Rect& column = columns[*state.selected_column];
    buf.set_style(Rect{column.x, rows_top, column.width, y - rows_top}, column_highlight_style);
    // Checked before subtracting, since the unsigned difference would wrap around.
    if (state.selected && *state.selected >= state.offset) {
      const std::size_t shown_index = *state.selected - state.offset;
      // False for a selection past the last row, which settle_offset ignores.
      if (shown_index < static_cast<std::size_t>(y - rows_top)) {
        buf.set_style(Rect{column.x, rows_top + static_cast<int>(shown_index), column.width, 1},
                      cell_highlight_style);
      }
    }
  }
}

}  // namespace term
