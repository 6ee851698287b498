#pragma once
// A rectangle of terminal cells: column x, row y (0-based, from the top left)
// and its size. A rectangle with zero width or height holds no cells.

#include <algorithm>

namespace term {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  int left() const { return x; }
  int top() const { return y; }
  int right() const { return x + width; }    // one past the last column
  int bottom() const { return y + height; }  // one past the last row
  int area() const { return width * height; }
  bool empty() const { return width <= 0 || height <= 0; }

  // The part of this rectangle that lies inside `other` (zero-sized when
  // they do not overlap).
  Rect intersection(const Rect& other) const {
    const int l = std::max(x, other.x);
    const int t = std::max(y, other.y);
    const int r = std::min(right(), other.right());
    const int b = std::min(bottom(), other.bottom());
    return Rect{l, t, std::max(0, r - l), std::max(0, b - t)};
  }

  bool operator==(const Rect&) const = default;
};

}  // namespace term
