/*
 * Checks how a run of cells is divided among constraints, first as plain lengths and then as
 * rectangles. The table of cases feeds solve_lengths a constraint list and a total and compares
 * the whole result, so rounding, shrinking and the placing of leftover cells are pinned exactly.
 * The Layout tests then split real areas, where those lengths become positions along the split
 * axis and spacing takes its share first.
 */
#include <term/layout.hpp>

#include <gtest/gtest.h>

namespace term {
namespace {

using C = Constraint;

struct SplitCase {
  // Also becomes the suffix of the test's name, so it must be unique and use only letters, digits
  // and underscores.
  const char* name;
  std::vector<Constraint> constraints;
  int total;
  std::vector<int> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SolveLengths : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SolveLengths, GivesEachSegmentItsShare) {
  const auto& c = GetParam();
  EXPECT_EQ(solve_lengths(c.constraints, c.total), c.expected);
}

// In the tiny screen case the bars want 7 cells and get 3: the last two bars drop to 0 and the 4
// becomes 2. Two equal minimums split a surplus of 5 as 3 and 2, the odd cell going to the first.
// With no minimum present, even a fixed length grows if it is last, as the negative case shows.
INSTANTIATE_TEST_SUITE_P(Term, SolveLengths,
    ::testing::Values(
        // The trader's screen: fixed bars, a table area that takes the rest.
        SplitCase{"screen_rest_to_min", {C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)}, 40,
                  {1, 4, 1, 33, 1}},
        SplitCase{"screen_exact", {C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)}, 13,
                  {1, 4, 1, 6, 1}},
        // Too small: the table area goes first, then bars from the bottom up.
        SplitCase{"screen_short_min_shrinks", {C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)}, 10,
                  {1, 4, 1, 3, 1}},
        SplitCase{"screen_tiny_bars_cut_from_bottom",
                  {C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)}, 3, {1, 2, 0, 0, 0}},
        SplitCase{"zero_total", {C::length(1), C::min(2)}, 0, {0, 0}},
        // Percentages round down; the remainder goes to the last segment.
        SplitCase{"forty_sixty_even", {C::percentage(40), C::percentage(60)}, 10, {4, 6}},
        SplitCase{"forty_sixty_odd", {C::percentage(40), C::percentage(60)}, 7, {2, 5}},
        SplitCase{"percentages_under_hundred", {C::percentage(50), C::percentage(30)}, 10, {5, 5}},
        SplitCase{"two_mins_share_evenly", {C::min(1), C::length(2), C::min(1)}, 9, {4, 2, 3}},
        SplitCase{"percentage_shrinks_before_length", {C::length(5), C::percentage(100)}, 8, {5, 3}},
        SplitCase{"negative_values_count_as_zero", {C::length(-3), C::length(2)}, 4, {0, 4}},
        SplitCase{"no_constraints", {}, 10, {}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(TermLayoutSplit, VerticalStacksRowsInsideTheArea) {
  // The fixed rows use 2 of the 6 rows, so the middle one grows from 2 to 4 and the last starts at
  // 2 + 1 + 4 = 7.
  const auto rows = Layout::vertical({C::length(1), C::min(2), C::length(1)}).split(Rect{3, 2, 10, 6});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Rect{3, 2, 10, 1}));
  EXPECT_EQ(rows[1], (Rect{3, 3, 10, 4}));
  EXPECT_EQ(rows[2], (Rect{3, 7, 10, 1}));
}

TEST(TermLayoutSplit, HorizontalLeavesSpacingBetweenColumns) {
  const auto cols = Layout::horizontal({C::percentage(50), C::percentage(50)}, 1).split(Rect{0, 0, 11, 1});
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0], (Rect{0, 0, 5, 1}));
  EXPECT_EQ(cols[1], (Rect{6, 0, 5, 1}));
}

TEST(TermLayoutSplit, SpacingWiderThanTheAreaYieldsEmptyRectsInside) {
  // Two gaps of 3 need 6 columns where only 4 exist. Only the bounds are asserted, so the exact
  // positions stay free to change.
  const auto cols = Layout::horizontal({C::length(2), C::length(2), C::length(2)}, 3).split(Rect{0, 0, 4, 1});
  ASSERT_EQ(cols.size(), 3u);
  for (const auto& r : cols) {
    EXPECT_GE(r.width, 0);
    EXPECT_LE(r.right(), 4);
    EXPECT_GE(r.x, 0);
  }
}

}  // namespace
}  // namespace term
