#include <term/buffer.hpp>
#include <term/unicode.hpp>

#include <algorithm>

namespace term {

namespace {

// A cell's text set to one byte. Most cells hold one byte already, and then
// it is a store rather than the string's own assignment (a call into the
// library): a frame sets thousands of cells.
void set_byte(std::string& symbol, char c) {
  if (symbol.size() == 1) {
    symbol[0] = c;
  } else {
    symbol.assign(1, c);
  }
}

// `to` made equal to `from`, in the same way.
void copy_cell(Cell& to, const Cell& from) {
  if (from.symbol.size() == 1) {
    set_byte(to.symbol, from.symbol[0]);
  } else {
    to.symbol = from.symbol;
  }
  to.fg = from.fg;
  to.bg = from.bg;
  to.bold = from.bold;
}

}  // namespace

Buffer::Buffer(int width, int height) { resize(width, height); }

// Drops the old contents: every cell becomes a default one, even when the size is unchanged.
void Buffer::resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), Cell{});
}

void Buffer::break_wide(int x, int y) {
  if (!contains(x, y)) return;
  // Blanks the half that would be orphaned: the left one when x is a right half, the right one
  // when x is a left half.
  if (at(x, y).covered() && x > 0) at(x - 1, y).symbol = " ";
  if (x + 1 < width_ && at(x + 1, y).covered()) at(x + 1, y).symbol = " ";
}

int Buffer::set_string(int x, int y, std::string_view text, const Style& style, int max_width) {
  if (y < 0 || y >= height_ || max_width <= 0) return x;
  const int limit = static_cast<int>(std::min<long long>(width_, static_cast<long long>(x) + max_width));
  int column = x;
  int last_written = -1;  // where a following combining mark belongs
  while (!text.empty()) {
    // Printable ASCII, most of what is drawn, takes the short way: one byte,
    // one column, and a wide character to break only when a neighbour is
    // covered. It does what the general steps below do for such a byte.
    if (const char byte = text.front(); byte >= 0x20 && byte < 0x7F) {
      if (column + 1 > limit) break;
      text.remove_prefix(1);
      if (column < 0) {
        ++column;
        last_written = -1;
        continue;
      }
      Cell& cell = at(column, y);
      if (cell.covered() || (column + 1 < width_ && at(column + 1, y).covered())) break_wide(column, y);
      set_byte(cell.symbol, byte);
      cell.apply(style);
      last_written = column;
      ++column;
      continue;
    }
    const auto step = decode_utf8(text);
    text.remove_prefix(step.length);
    const char32_t c = step.code_point;
    // The width first: a hidden character is one of those without any, so
    // most characters are looked up once.
    const int w = char_width(c);
    if (w == 0) {
      if (last_written >= 0 && !unicode::is_hidden(c)) append_utf8(at(last_written, y).symbol, c);
      continue;
    }
    if (column + w > limit) break;
    if (column < 0) {  // left of the buffer: counted, not drawn
      column += w;
      last_written = -1;
      continue;
    }
    break_wide(column, y);
    if (w == 2) break_wide(column + 1, y);
    Cell& cell = at(column, y);
    cell.symbol.clear();
    append_utf8(cell.symbol, c);
    cell.apply(style);
    if (w == 2) {
      Cell& covered = at(column + 1, y);
      covered.symbol.clear();
      covered.apply(style);
    }
    last_written = column;
    column += w;
  }
  return column;
}

void Buffer::set_style(const Rect& area, const Style& style) {
  const Rect r = area.intersection(this->area());
  for (int y = r.top(); y < r.bottom(); ++y) {
    for (int x = r.left(); x < r.right(); ++x) at(x, y).apply(style);
  }
}

void Buffer::fill(const Rect& area, std::string_view glyph, const Style& style) {
  const Rect r = area.intersection(this->area());
  if (r.empty()) return;
  // Anything but one whole one-column character (a wide one, a mark, a
  // hidden one, more than one) takes set_string's own way.
  const auto step = decode_utf8(glyph);
  if (step.length != glyph.size() || unicode::is_hidden(step.code_point) || char_width(step.code_point) != 1) {
    for (int y = r.top(); y < r.bottom(); ++y) {
      for (int x = r.left(); x < r.right(); ++x) set_string(x, y, glyph, style, 1);
    }
    return;
  }
  for (int y = r.top(); y < r.bottom(); ++y) {
    // Only a wide character across the area's edge has a half outside it.
    break_wide(r.left(), y);
    break_wide(r.right() - 1, y);
    Cell* row = &at(r.left(), y);
    for (int i = 0; i < r.width; ++i) {
      Cell& cell = row[i];
      if (cell.symbol.size() == glyph.size()) {
        std::copy(glyph.begin(), glyph.end(), cell.symbol.begin());
      } else {
        cell.symbol.assign(glyph);
      }
      cell.apply(style);
    }
  }
}

void Buffer::clear(const Rect& area) {
  const Rect r = area.intersection(this->area());
  if (r.empty()) return;
  for (int y = r.top(); y < r.bottom(); ++y) {
    // A wide character cut by the area's edge loses its outside half too.
    break_wide(r.left(), y);
    break_wide(r.right() - 1, y);
    // Copied from one blank cell: cheaper than making and destroying a
    // Cell for each of them, and clear runs over the whole screen every frame.
    static const Cell blank{};
    Cell* row = &at(r.left(), y);
    for (int i = 0; i < r.width; ++i) copy_cell(row[i], blank);
  }
}

void Buffer::copy_rows(const Buffer& from, int top, int bottom) {
  if (from.width_ != width_ || from.height_ != height_) return;
  top = std::clamp(top, 0, height_);
  bottom = std::clamp(bottom, top, height_);
  const std::size_t end = index(0, bottom);
  for (std::size_t i = index(0, top); i < end; ++i) copy_cell(cells_[i], from.cells_[i]);
}

std::string Buffer::line_text(int y) const {
  std::string text;
  if (y < 0 || y >= height_) return text;
  for (int x = 0; x < width_; ++x) text += at(x, y).symbol;
  return text;
}

std::vector<std::string> Buffer::lines() const {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(height_));
  for (int y = 0; y < height_; ++y) out.push_back(line_text(y));
  return out;
}

}  // namespace term
