#pragma once
// How every table shows its selection and its scrolling, the same way in
// each: the focused table highlights its selected row (what the keys act
// on); another table's selected row keeps only a dim marker in the table's
// left border; a table with more rows than it shows says " row n of N " in
// its bottom border, or " rows a–b of N " (those shown) with nothing
// selected.

#include <cstddef>
#include <optional>

#include <term/buffer.hpp>
#include <term/rect.hpp>
#include <term/style.hpp>

namespace vornix::tui {

// The highlight of a table's selected row.
term::Style selection_highlight(bool focused);

// Draws the marker and the scroll mark over the table drawn in `area` (a box
// with a header row): `selected` and `first` are rows of all `rows`, `first`
// the first one shown.
void draw_table_marks(const term::Rect& area, term::Buffer& buf, std::optional<std::size_t> selected,
                      std::size_t first, std::size_t rows, bool focused);

// The data rows a box with a header row shows in `area`.
std::size_t visible_rows(const term::Rect& area);

}  // namespace vornix::tui
