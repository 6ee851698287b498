#pragma once
// How a table's columns share its width so that no value is ever cut
// silently: the values (numbers and symbols) keep their whole width as long
// as the text columns can give way, and a cell that is still too narrow ends
// in "…".

#include <string>
#include <string_view>
#include <vector>

#include <term/style.hpp>
#include <term/table.hpp>

namespace vornix::tui {

struct ColumnRule {
  std::string header;
  int weight = 1;          // its share of spare room (its percentage of the table)
  bool gives_way = false;  // a text column: shrinks before the values do
  // A value column that goes whole when the values do not all fit: the
  // highest first (the rightmost of equals); 0 never goes.
  int drop = 0;
};

struct TextCell {
  std::string text;
  term::Style style{};

  bool operator==(const TextCell&) const = default;
};

struct TextRow {
  std::vector<TextCell> cells;
  term::Style style{};

  bool operator==(const TextRow&) const = default;
};

// The whole row, every cell included, in one look (a row that flashes).
void restyle(TextRow& row, const term::Style& style);

// `text` whole when it fits in `width` columns, else cut to end in "…".
std::string ellipsize(std::string_view text, int width);

// Column widths that add up to `width` (the room for cells, spacing
// excluded): each column first gets its widest text (header included); spare
// room is shared by weight; a shortfall is taken from the text columns, the
// rightmost first, down to nothing, then from the values, the rightmost
// first, down to one cell (room for "…").
std::vector<int> fit_columns(const std::vector<ColumnRule>& rules, const std::vector<TextRow>& rows, int width);

// Fills the table's header, widths and rows for the inner width of `area`
// (inside the table's block): first the columns that may go are left out,
// highest drop first, while the values' widest texts and the spacing need
// more than that width; then every cell is fitted to its column by
// `ellipsize`.
void fill_fitted(term::Table& table, const std::vector<ColumnRule>& rules, term::Style header_style,
                 const std::vector<TextRow>& rows, const term::Rect& area);

}  // namespace vornix::tui
