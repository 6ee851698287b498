#include <term/buffer.hpp>
#include <term/unicode.hpp>

#include <algorithm>

namespace term {

Buffer::Buffer(int width, int height) { resize(width, height); }

void Buffer::resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), Cell{});
}

void Buffer::break_wide(int x, int y) {
  if (!contains(x, y)) return;
  if (at(x, y).covered() && x > 0) at(x - 1, y).symbol = " ";
  if (x + 1 < width_ && at(x + 1, y).covered()) at(x + 1, y).symbol = " ";
}

int Buffer::set_string(int x, int y, std::string_view text, const Style& style, int max_width) {
  if (y < 0 || y >= height_ || max_width <= 0) return x;
  const int limit = static_cast<int>(std::min<long long>(width_, static_cast<long long>(x) + max_width));
  int column = x;
  int last_written = -1;  // where a following combining mark belongs
  while (!text.empty()) {
    const auto step = decode_utf8(text);
    text.remove_prefix(step.length);
    const char32_t c = step.code_point;
    if (unicode::is_hidden(c)) continue;
    const int w = char_width(c);
    if (w == 0) {
      if (last_written >= 0) append_utf8(at(last_written, y).symbol, c);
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
    std::fill_n(&at(r.left(), y), r.width, blank);
  }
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
