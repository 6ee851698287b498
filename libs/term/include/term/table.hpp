#pragma once
// A table: an optional header row, then data rows, one line each, in
// columns sized by constraints (Layout's rule over the inner width less the
// spacing between columns; Percentage is of that width).
//
// Drawing a row: the row's style on the whole row, then per cell the cell's
// style on the cell's column and the cell's line in it (cut at the column's
// right edge). The selected row, when it is shown, then gets
// `highlight_style` patched over the whole row, over the cells' own colours;
// the selected column gets `column_highlight_style` over every data row, and
// the cell at both gets `cell_highlight_style` last.
//
// TableState keeps the selection between frames. Rendering adjusts only its
// scroll offset (the first data row shown): the offset never passes the
// point where rows would be hidden needlessly (at most rows - visible), and
// it moves just far enough for the selected row to be visible. A selected
// row index past the last row highlights nothing and is left unchanged
// (clamping selections to the data is the caller's business).

#include <term/block.hpp>
#include <term/buffer.hpp>
#include <term/layout.hpp>
#include <term/text.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace term {

struct TableCell {
  Line content;
  Style style{};

  TableCell() = default;
  TableCell(std::string text, Style s = {}) : content(std::move(text)), style(s) {}  // NOLINT
  TableCell(const char* text, Style s = {}) : content(text), style(s) {}             // NOLINT
  TableCell(Line line, Style s = {}) : content(std::move(line)), style(s) {}         // NOLINT
};

struct Row {
  std::vector<TableCell> cells{};
  Style style{};
};

struct TableState {
  std::optional<std::size_t> selected{};        // data row index
  std::optional<std::size_t> selected_column{}; // column index
  std::size_t offset = 0;                      // first data row shown

  bool operator==(const TableState&) const = default;
};

struct Table {
  std::optional<Row> header{};
  std::vector<Row> rows{};
  std::vector<Constraint> widths{};  // one per column
  int column_spacing = 1;
  Style style{};  // patched onto the whole area first
  Style highlight_style{};
  Style column_highlight_style{};
  Style cell_highlight_style{};
  std::optional<Block> block{};

  void render(const Rect& area, Buffer& buf, TableState& state) const;
  // Without a selection state (nothing selected, offset 0).
  void render(const Rect& area, Buffer& buf) const;

  // The columns' cells in the first row of `inner` (the area inside the
  // block): where render puts each column.
  std::vector<Rect> column_rects(const Rect& inner) const;
};

}  // namespace term
