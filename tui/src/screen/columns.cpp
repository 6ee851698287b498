/*
 * Fits a table's texts to the width at hand. fill_fitted drives it: kept_columns first decides
 * which columns stay, fit_columns then shares the width left after spacing, and ellipsize cuts
 * each header and cell to its column. All three go by terminal columns rather than bytes, so wide
 * characters count for what they take up. Rows and rules are matched by index, and a row may have
 * fewer cells than there are rules.
 */
#include "screen/columns.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

#include <term/unicode.hpp>

namespace vornix::tui {

// Each cell has a style of its own that is handed to the table beside the row's, so setting the
// row's alone would leave the cells in their old look.
void restyle(TextRow& row, const term::Style& style) {
  row.style = style;
  for (TextCell& cell : row.cells) cell.style = style;
}

std::string ellipsize(std::string_view text, int width) {
  if (term::text_width(text) <= width) return std::string(text);
  // Without room even for the "…", the result is empty.
  if (width <= 0) return {};
  std::string cut;
  int used = 0;
  while (!text.empty()) {
    const term::Utf8Step step = term::decode_utf8(text);
    const int w = term::char_width(step.code_point);
    // One column is held back for the "…". "ABCDEF" in 4 becomes "ABC…". A wide character that
    // would cross the limit is left out whole, so the result can be narrower than `width`: three
    // characters of 2 columns each in 4 give one of them and "…", 3 columns in all.
    if (used + w > width - 1) break;
    cut.append(text.substr(0, step.length));
    used += w;
    text.remove_prefix(step.length);
  }
  return cut + "…";
}

std::vector<int> fit_columns(const std::vector<ColumnRule>& rules, const std::vector<TextRow>& rows, int width) {
  const std::size_t n = rules.size();
  std::vector<int> widths(n, 0);
  for (std::size_t c = 0; c < n; ++c) {
    widths[c] = term::text_width(rules[c].header);
    for (const auto& row : rows) {
      if (c < row.cells.size()) widths[c] = std::max(widths[c], term::text_width(row.cells[c].text));
    }
  }
  width = std::max(width, 0);
  const int natural = std::accumulate(widths.begin(), widths.end(), 0);
  // Everything fits, so columns only grow here; below this branch they only shrink.
  if (natural <= width) {
    const int spare = width - natural;
    const int weights = std::accumulate(rules.begin(), rules.end(), 0,
                                        [](int sum, const ColumnRule& rule) { return sum + rule.weight; });
    int given = 0;
    // The test on `weights` avoids a division by zero when no column has a weight; all the spare
    // room then goes to the last column.
    for (std::size_t c = 0; c < n && weights > 0; ++c) {
      const int share = spare * rules[c].weight / weights;
      widths[c] += share;
      given += share;
    }
    // The division rounds down, and the last column takes what is left so that the sum is exactly
    // `width`. A spare of 10 over three weights of 1 gives 3, 3 and 4.
    if (n > 0) widths[n - 1] += spare - given;
    return widths;
  }
  int excess = natural - width;
  // Text columns are the first pass, values the second. A text column of 10 and two values of 6 in
  // a width of 9 are 13 over: the text gives 10, the rightmost value 3, which leaves 0, 6 and 3.
  for (const bool text_pass : {true, false}) {
    for (std::size_t c = n; c-- > 0 && excess > 0;) {
      if (rules[c].gives_way != text_pass) continue;
      // A column already at 0 keeps a floor of 0; a floor of 1 would make `taken` negative and
      // widen it.
      const int floor = text_pass ? 0 : std::min(widths[c], 1);
      const int taken = std::min(excess, widths[c] - floor);
      widths[c] -= taken;
      excess -= taken;
    }
  }
  // Narrower than one cell per value: the rightmost values go entirely.
  for (std::size_t c = n; c-- > 0 && excess > 0;) {
    const int taken = std::min(excess, widths[c]);
    widths[c] -= taken;
    excess -= taken;
  }
  return widths;
}

namespace {

// The columns that stay: while the values' widest texts and the spacing need
// more than `width`, the column of the highest drop goes.
std::vector<bool> kept_columns(const std::vector<ColumnRule>& rules, const std::vector<TextRow>& rows, int width,
                               int spacing) {
  const std::size_t n = rules.size();
  std::vector<bool> kept(n, true);
  std::vector<int> needs(n, 0);
  for (std::size_t c = 0; c < n; ++c) {
    // A text column needs nothing, as fit_columns may shrink it to 0, but it still counts in
    // `columns` and so costs its spacing.
    if (rules[c].gives_way) continue;
    needs[c] = term::text_width(rules[c].header);
    for (const auto& row : rows) {
      if (c < row.cells.size()) needs[c] = std::max(needs[c], term::text_width(row.cells[c].text));
    }
  }
  for (;;) {
    int need = 0;
    int columns = 0;
    std::optional<std::size_t> next;
    for (std::size_t c = 0; c < n; ++c) {
      if (!kept[c]) continue;
      need += needs[c];
      ++columns;
      // The >= lets a later column replace an equal one, which makes the rightmost go first.
      if (rules[c].drop > 0 && (!next || rules[c].drop >= rules[*next].drop)) next = c;
    }
    need += spacing * std::max(columns - 1, 0);
    // Ends after at most n drops, since each round removes one column. Needs of 8, 6 and 6 with
    // drops 0, 1, 1 and a spacing of 1 come to 22; in a width of 16 the last column goes, and the
    // 15 left fit.
    if (need <= width || !next) return kept;
    kept[*next] = false;
  }
}

}  // namespace

void fill_fitted(term::Table& table, const std::vector<ColumnRule>& all_rules, term::Style header_style,
                 const std::vector<TextRow>& all_rows, const term::Rect& area) {
  // The table's block and column_spacing are read here, so the caller must set both before the
  // call.
  const term::Rect inner = table.block ? table.block->inner(area) : area;
  const std::vector<bool> kept = kept_columns(all_rules, all_rows, inner.width, table.column_spacing);
  std::vector<ColumnRule> rules;
  for (std::size_t c = 0; c < all_rules.size(); ++c) {
    if (kept[c]) rules.push_back(all_rules[c]);
  }
  std::vector<TextRow> kept_rows;
  const bool all_kept = rules.size() == all_rules.size();
  if (!all_kept) {
    kept_rows.reserve(all_rows.size());
    for (const auto& row : all_rows) {
      TextRow fewer{.cells = {}, .style = row.style};
      for (std::size_t c = 0; c < row.cells.size() && c < kept.size(); ++c) {
        if (kept[c]) fewer.cells.push_back(row.cells[c]);
      }
      kept_rows.push_back(std::move(fewer));
    }
  }
  // The rows are copied only when a column was dropped; otherwise the caller's rows are used as
  // they are.
  const std::vector<TextRow>& rows = all_kept ? all_rows : kept_rows;
  // size() is unsigned, so without the test an empty rule list would wrap around at the - 1.
  const int spacing = table.column_spacing * static_cast<int>(rules.empty() ? 0 : rules.size() - 1);
  const std::vector<int> widths = fit_columns(rules, rows, inner.width - spacing);

  term::Row header{.style = header_style};
  table.widths.clear();
  for (std::size_t c = 0; c < rules.size(); ++c) {
    header.cells.emplace_back(ellipsize(rules[c].header, widths[c]));
    table.widths.push_back(term::Constraint::length(widths[c]));
  }
  table.header = std::move(header);
  table.rows.clear();
  table.rows.reserve(rows.size());
  for (const auto& row : rows) {
    term::Row fitted{.style = row.style};
    // Cells beyond the last column are left out, and a short row stays short.
    for (std::size_t c = 0; c < row.cells.size() && c < widths.size(); ++c) {
      fitted.cells.emplace_back(ellipsize(row.cells[c].text, widths[c]), row.cells[c].style);
    }
    table.rows.push_back(std::move(fitted));
  }
}

}  // namespace vornix::tui
