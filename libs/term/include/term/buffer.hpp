#pragma once
// The in-memory screen: a grid of cells that widgets draw into and the
// backend flushes to the terminal.
//
// A cell holds one character (a grapheme: a base character with any
// combining marks) as UTF-8 text and its resolved look. A wide character
// (two columns, e.g. CJK) sits in its left cell; the cell to its right holds
// the empty text and is covered by it. Writing over either half of a wide
// character blanks the other half, so the grid never holds half a character.
// Everything drawn outside the buffer is cut off.

#include <term/rect.hpp>
#include <term/style.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace term {

struct Cell {
  std::string symbol = " ";  // empty: covered by the wide character on its left
  Color fg = Color::Reset;
  Color bg = Color::Reset;
  bool bold = false;

  void apply(const Style& style) {
    if (style.fg) fg = *style.fg;
    if (style.bg) bg = *style.bg;
    if (style.bold) bold = *style.bold;
  }
  Style style() const { return Style{fg, bg, bold}; }
  bool covered() const { return symbol.empty(); }

  // Every cell of every frame is compared with the one before: most hold one
  // ASCII byte, compared here without a call to memcmp.
  bool operator==(const Cell& other) const {
    if (fg != other.fg || bg != other.bg || bold != other.bold || symbol.size() != other.symbol.size()) return false;
    return symbol.size() == 1 ? symbol[0] == other.symbol[0] : symbol == other.symbol;
  }
};

class Buffer {
 public:
  Buffer() = default;
  Buffer(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  Rect area() const { return Rect{0, 0, width_, height_}; }

  // Throws nothing; (x, y) must lie inside the buffer.
  const Cell& at(int x, int y) const { return cells_[index(x, y)]; }
  Cell& at(int x, int y) { return cells_[index(x, y)]; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Writes `text` from column x of row y, patching `style` onto each cell
  // written, and stops at column x + max_width or the buffer's right edge,
  // whichever comes first. A wide character that would not fit whole is not
  // written. Characters a terminal is never sent (controls, format
  // characters, presentation selectors: unicode::is_hidden) are skipped.
  // Returns the column after the last cell written.
  int set_string(int x, int y, std::string_view text, const Style& style, int max_width);
  int set_string(int x, int y, std::string_view text, const Style& style) {
    return set_string(x, y, text, style, width_);
  }

  // Patches `style` onto every cell of `area` (cut to the buffer).
  void set_style(const Rect& area, const Style& style);

  // Writes `glyph`, one character, into every cell of `area` (cut to the
  // buffer), patching `style` onto each: what set_string would do cell by
  // cell (a box's borders), with the character looked up once.
  void fill(const Rect& area, std::string_view glyph, const Style& style);

  // Blanks every cell of `area` (cut to the buffer): space, default colours.
  void clear(const Rect& area);
  void clear() { clear(area()); }

  // Rows [top, bottom) made equal to those of `from`, a buffer of the same
  // size (of another size, nothing changes).
  void copy_rows(const Buffer& from, int top, int bottom);

  // New size; every cell blank.
  void resize(int width, int height);

  // Reading back, for tests: a row as text (covered cells add nothing, so a
  // wide character reads as itself), every row, and the style of one cell.
  std::string line_text(int y) const;
  std::vector<std::string> lines() const;
  Style style_at(int x, int y) const { return at(x, y).style(); }

  bool operator==(const Buffer&) const = default;

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }
  // Frees (x, y) from any wide character that overlaps it.
  void break_wide(int x, int y);

  int width_ = 0;
  int height_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace term
