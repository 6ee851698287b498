/*
 * Divides a length, and from it a rectangle, among constraints. solve_lengths gives each
 * constraint its base size, then either shares out what is left over or takes back what is too
 * much. Layout::split first sets the gaps aside, then turns the sizes into rectangles placed one
 * after another. Results keep the order and number of the constraints, so callers can match them
 * by index.
 */
#include <term/layout.hpp>

#include <algorithm>
#include <cstddef>

namespace term {

namespace {

int base_size(const Constraint& c, int total) {
  const int value = std::max(0, c.value);
  switch (c.kind) {
    case Constraint::Kind::Length:
    case Constraint::Kind::Min:
      return value;
    // Rounds down: 33 percent of 80 gives 26.
    case Constraint::Kind::Percentage:
      // 64-bit so that large totals times percentages cannot overflow.
      return static_cast<int>(static_cast<long long>(total) * value / 100);
  }
  return 0;
}

// Gives the surplus to the Min segments evenly, or all of it to the last one.
void share_surplus(const std::vector<Constraint>& constraints, std::vector<int>& sizes, int surplus) {
  std::vector<std::size_t> flexible;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].kind == Constraint::Kind::Min) flexible.push_back(i);
  }
  if (flexible.empty()) {
    sizes.back() += surplus;
    return;
  }
  const int count = static_cast<int>(flexible.size());
  for (int k = 0; k < count; ++k) {
    // The remainder goes one each to the first Min segments: a surplus of 7 over three gives 3, 2
    // and 2.
    sizes[flexible[static_cast<std::size_t>(k)]] += surplus / count + (k < surplus % count ? 1 : 0);
  }
}

// Takes the excess back: Min first, then Percentage, then Length; last first.
void take_excess(const std::vector<Constraint>& constraints, std::vector<int>& sizes, int excess) {
  for (auto kind : {Constraint::Kind::Min, Constraint::Kind::Percentage, Constraint::Kind::Length}) {
    for (std::size_t i = constraints.size(); i-- > 0 && excess > 0;) {
      if (constraints[i].kind != kind) continue;
      // No segment gives more than it has. With Length 8 and Min 5 in a total of 10, the excess of
      // 3 comes out of Min, leaving 8 and 2.
      const int taken = std::min(excess, sizes[i]);
      sizes[i] -= taken;
      excess -= taken;
    }
  }
}

}  // namespace

std::vector<int> solve_lengths(const std::vector<Constraint>& constraints, int total) {
  total = std::max(0, total);
  std::vector<int> sizes;
  sizes.reserve(constraints.size());
  long long sum = 0;
  for (const auto& c : constraints) {
    sizes.push_back(base_size(c, total));
    sum += sizes.back();
  }
  // share_surplus calls back() on sizes, which needs at least one element.
  if (sizes.empty()) return sizes;
  if (sum < total) {
    share_surplus(constraints, sizes, static_cast<int>(total - sum));
  } else if (sum > total) {
    take_excess(constraints, sizes, static_cast<int>(std::min<long long>(sum - total, 1LL << 30)));
  }
  return sizes;
}

std::vector<Rect> Layout::split(const Rect& area) const {
  const bool vertical = direction == Direction::Vertical;
  const int extent = std::max(0, vertical ? area.height : area.width);
  const int gaps = constraints.empty() ? 0 : static_cast<int>(constraints.size()) - 1;
  const int gap = std::max(0, spacing);
  const int usable = std::max(0, extent - gap * gaps);
  const auto sizes = solve_lengths(constraints, usable);

  std::vector<Rect> rects;
  rects.reserve(sizes.size());
  int offset = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // When the gaps alone exceed the extent, later segments end up on the far edge with size 0: an
    // extent of 3 with spacing 2 and three segments gives starts 0, 2 and 3.
    const int start = std::min(offset, extent);
    const int size = std::min(sizes[i], extent - start);
    if (vertical) {
      rects.push_back(Rect{area.x, area.y + start, area.width, size});
    } else {
      rects.push_back(Rect{area.x + start, area.y, size, area.height});
    }
    offset = start + size + gap;
  }
  return rects;
}

}  // namespace term
