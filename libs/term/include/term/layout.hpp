#pragma once
// Splitting a rectangle into rows (Vertical) or columns (Horizontal) by
// constraints.
//
// Solving rule, for a total length T (the area's height or width, less the
// spacing between segments):
//   1. Every segment gets its base size: Length(n) -> n; Percentage(p) ->
//      floor(T * p / 100); Min(n) -> n.
//   2. When the bases add up to less than T, the rest goes to the Min
//      segments, shared evenly (the first ones get one more cell when it does
//      not divide); without a Min segment it all goes to the last segment.
//      So "fixed bars + Min(6) table area" gives the table everything the bars
//      leave, and [Percentage(40), Percentage(60)] of 7 rows gives 2 and 5.
//   3. When they add up to more than T, the excess is taken away first from
//      Min segments, then Percentage segments, then Length segments; within
//      one kind from the last segment backwards, each down to zero. A screen
//      too small for its fixed bars therefore loses its flexible areas first
//      and then its bars from the bottom up, never producing a negative size.
// Segments are then laid out back to back, `spacing` cells apart; the result
// always has one rectangle per constraint, all inside the area.

#include <term/rect.hpp>

#include <vector>

namespace term {

struct Constraint {
  enum class Kind { Length, Percentage, Min };
  Kind kind = Kind::Length;
  int value = 0;

  static Constraint length(int n) { return {Kind::Length, n}; }
  static Constraint percentage(int p) { return {Kind::Percentage, p}; }
  static Constraint min(int n) { return {Kind::Min, n}; }

  bool operator==(const Constraint&) const = default;
};

enum class Direction { Vertical, Horizontal };

struct Layout {
  Direction direction = Direction::Vertical;
  std::vector<Constraint> constraints;
  int spacing = 0;  // cells between neighbouring segments

  static Layout vertical(std::vector<Constraint> constraints) {
    return Layout{Direction::Vertical, std::move(constraints), 0};
  }
  static Layout horizontal(std::vector<Constraint> constraints, int spacing = 0) {
    return Layout{Direction::Horizontal, std::move(constraints), spacing};
  }

  std::vector<Rect> split(const Rect& area) const;
};

// The segment sizes of the rule above for a total length (exposed for the
// table's column widths and for tests).
std::vector<int> solve_lengths(const std::vector<Constraint>& constraints, int total);

}  // namespace term
