#include <term/frame_writer.hpp>

#include <algorithm>
#include <utility>

namespace term {

FrameWriter::FrameWriter(TerminalStrings strings) : strings_(std::move(strings)) {}

int FrameWriter::color_number(Color c, bool& bold) const {
  if (c == Color::Reset) return -1;
  int n = static_cast<int>(c) - static_cast<int>(Color::Black);  // 0..15
  const int colors = static_cast<int>(strings_.foreground.size());
  if (n >= colors && colors == 8) {
    // Eight colours: the bright half shows as bold of the base colour.
    bold = true;
    n -= 8;
  }
  return n < colors ? n : -1;
}

FrameWriter::Pen FrameWriter::pen_of(const Cell& cell) const {
  Pen pen;
  pen.bold = cell.bold;
  pen.fg = color_number(cell.fg, pen.bold);
  bool background_bold = false;  // a bright background has no bold to show it
  pen.bg = color_number(cell.bg, background_bold);
  if (strings_.bold.empty()) pen.bold = false;
  return pen;
}

void FrameWriter::set_pen(const Pen& to, std::string& out) {
  if (pen_known_ && pen_ == to) return;
  const auto loses = [](int from, int to_color) { return from != -1 && to_color == -1; };
  const bool colors_back = loses(pen_.fg, to.fg) || loses(pen_.bg, to.bg);
  // Bold has no sequence of its own that ends it.
  if (!pen_known_ || (pen_.bold && !to.bold) || (colors_back && strings_.original_colors.empty())) {
    out += strings_.exit_attributes;
    pen_ = Pen{};
  } else if (colors_back) {
    out += strings_.original_colors;
    pen_.fg = -1;
    pen_.bg = -1;
  }
  if (to.bold && !pen_.bold) out += strings_.bold;
  if (to.fg != pen_.fg) out += strings_.foreground[static_cast<std::size_t>(to.fg)];
  if (to.bg != pen_.bg) out += strings_.background[static_cast<std::size_t>(to.bg)];
  pen_ = to;
  pen_known_ = true;
}

bool FrameWriter::rewrite_up_to(const Buffer& next, int x, std::size_t limit) {
  candidate_.clear();
  if (!pen_known_) return false;
  for (int i = cursor_x_; i < x; ++i) {
    const Cell& cell = next.at(i, cursor_y_);
    if (cell.covered()) continue;  // written with the wide character on its left
    if (pen_of(cell) != pen_) return false;
    candidate_ += cell.symbol;
    if (candidate_.size() >= limit) return false;
  }
  return true;
}

void FrameWriter::move_to(const Buffer& next, int x, int y, std::string& out) {
  if (cursor_known_ && cursor_x_ == x && cursor_y_ == y) return;
  best_.clear();
  candidate_.clear();
  strings_.cursor_address.append_to(best_, y, x);
  const auto weigh = [&] {
    if (!candidate_.empty() && candidate_.size() < best_.size()) std::swap(best_, candidate_);
    candidate_.clear();
  };
  const auto weigh_string = [&](const std::string& sequence) {
    candidate_ = sequence;
    weigh();
  };
  const auto weigh_parameterized = [&](const ParameterizedString& sequence, int n) {
    if (sequence.empty()) return;
    sequence.append_to(candidate_, n);
    weigh();
  };
  bool rewrite = false;
  if (cursor_known_ && y == cursor_y_) {
    const int distance = x - cursor_x_;
    if (distance > 0) {
      if (distance == 1) weigh_string(strings_.cursor_right);
      weigh_parameterized(strings_.parm_right, distance);
    } else {
      if (x == 0) weigh_string(strings_.carriage_return);
      const auto steps = static_cast<std::size_t>(-distance);
      if (!strings_.cursor_left.empty() && steps * strings_.cursor_left.size() < best_.size()) {
        for (std::size_t i = 0; i < steps; ++i) candidate_ += strings_.cursor_left;
        weigh();
      }
      weigh_parameterized(strings_.parm_left, -distance);
    }
    weigh_parameterized(strings_.column_address, x);
    rewrite = distance > 0 && rewrite_up_to(next, x, best_.size());
  } else if (cursor_known_ && x == cursor_x_) {
    if (y == cursor_y_ + 1) weigh_string(strings_.cursor_down);
    if (y == cursor_y_ - 1) weigh_string(strings_.cursor_up);
    weigh_parameterized(strings_.row_address, y);
  } else if (cursor_known_ && x == 0 && y == cursor_y_ + 1 && !strings_.carriage_return.empty() &&
             !strings_.cursor_down.empty()) {
    weigh_string(strings_.carriage_return + strings_.cursor_down);
  }
  out += rewrite ? candidate_ : best_;
  cursor_known_ = true;
  cursor_x_ = x;
  cursor_y_ = y;
}

void FrameWriter::write_cell(const Buffer& next, int x, int y, bool wide, std::string& out) {
  const int columns = wide ? 2 : 1;
  if (strings_.bottom_right_scrolls && y == next.height() - 1 && x + columns >= next.width()) return;
  const Cell& cell = next.at(x, y);
  move_to(next, x, y, out);
  set_pen(pen_of(cell), out);
  out += cell.symbol;
  cursor_x_ = x + columns;
  // In the last column: where the next character goes depends on the terminal.
  cursor_known_ = cursor_x_ < next.width();
}

template <typename Unchanged>
void FrameWriter::write_cells(const Buffer& next, int top, int bottom, std::string& out, const Unchanged& unchanged) {
  const int width = next.width();
  top = std::clamp(top, 0, next.height());
  bottom = std::clamp(bottom, top, next.height());
  if (width <= 0) return;
  for (int y = top; y < bottom; ++y) {
    // Every cell of the rows is looked at, few are written: the look is
    // made cheap (one row's cells in a row, whether it is wide only once it
    // is known to be written).
    const Cell* row = &next.at(0, y);
    for (int x = 0; x < width; ++x) {
      const Cell& cell = row[x];
      if (unchanged(x, y, cell) || cell.covered()) continue;
      const bool wide = x + 1 < width && row[x + 1].covered();
      write_cell(next, x, y, wide, out);
    }
  }
}

void FrameWriter::update(const Buffer& shown, const Buffer& next, std::string& out, int top, int bottom) {
  if (shown.width() != next.width() || shown.height() != next.height()) {
    redraw(next, out);
    return;
  }
  // A wide character's right half never changes on its own: whether a
  // cell is wide is its text's, and the terminal draws the glyph in the
  // look of its left cell.
  write_cells(next, top, bottom, out, [&](int x, int y, const Cell& cell) { return cell == shown.at(x, y); });
}

void FrameWriter::update_in_place(Buffer& shown, const Buffer& next, std::string& out, int top, int bottom) {
  if (shown.width() != next.width() || shown.height() != next.height()) {
    redraw(next, out);
    shown = next;
    return;
  }
  // Every cell is looked at, so each that differs is copied here, the
  // right half of a wide character too (which is never written itself).
  write_cells(next, top, bottom, out, [&](int x, int y, const Cell& cell) {
    Cell& old = shown.at(x, y);
    if (cell == old) return true;
    old = cell;
    return false;
  });
}

void FrameWriter::redraw(const Buffer& next, std::string& out) {
  // The plain look first: a clear fills the screen with the background in force.
  pen_known_ = false;
  set_pen(Pen{}, out);
  if (strings_.clear_screen.empty()) {
    cursor_known_ = false;
    write_cells(next, 0, next.height(), out, [](int, int, const Cell&) { return false; });
    return;
  }
  out += strings_.clear_screen;
  cursor_known_ = true;
  cursor_x_ = 0;
  cursor_y_ = 0;
  static const Cell blank{};
  write_cells(next, 0, next.height(), out, [](int, int, const Cell& cell) { return cell == blank; });
}

}  // namespace term
