#pragma once
// A table of the screen as a value: everything its cells are drawn from,
// before its columns are fitted to its width. Two equal drawings draw the
// same cells, so a frame can tell without fitting or drawing whether a
// table would look as it did in the frame before.

#include <optional>
#include <vector>

#include <term/buffer.hpp>
#include <term/rect.hpp>
#include <term/style.hpp>
#include <term/table.hpp>
#include <term/text.hpp>

#include "screen/columns.hpp"

namespace vornix::tui {

struct TableDrawing {
  const std::vector<ColumnRule>* columns = nullptr;  // the table's own, which live as long as the program
  std::vector<TextRow> rows{};
  term::Line title{};
  term::Style border{};
  term::Style highlight{};  // the selected row's
  bool focused = false;
  term::Rect area{};  // where it is drawn (cut to the screen when drawn)
  // The selection and offset it is drawn with, before drawing settles the
  // offset.
  term::TableState state{};
  // A line drawn over its last inner row (the watchlist's symbol being typed).
  std::optional<term::Line> last_line{};

  bool operator==(const TableDrawing&) const = default;
};

// Draws it in a box with a header row, its columns fitted (fill_fitted),
// and its marks (table_marks.hpp); returns its state with the offset
// settled as the drawing left it.
term::TableState draw_table(const TableDrawing& drawing, term::Buffer& buf);

}  // namespace vornix::tui
