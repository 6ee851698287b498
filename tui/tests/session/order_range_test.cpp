#include "session/order_range.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "../test_support.hpp"

namespace vornix::tui {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Epoch milliseconds of a UTC date and time.
std::int64_t utc_ms(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0, int ms = 0) {
  using namespace std::chrono;
  const sys_days date = year_month_day{year{y}, month{m}, day{d}};
  return duration_cast<milliseconds>(date.time_since_epoch() + hours{hh} + minutes{mm} + seconds{ss}).count() + ms;
}

system_clock::time_point at(std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

struct RangeCase {
  std::string name;
  std::string zone;
  std::int64_t now_ms;
  std::int64_t expected_from_ms;
};

class DaySoFarRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DaySoFarRange, StartsAtLocalMidnight) {
  const auto& c = GetParam();
  const auto [from, to] = day_so_far_range_ms(at(c.now_ms), c.zone);
  EXPECT_EQ(to, c.now_ms);
  EXPECT_EQ(from, c.expected_from_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DaySoFarRange,
    ::testing::Values(
        // 01:30 UTC in July is still the evening before in New York (EDT).
        RangeCase{"summer_night_belongs_to_the_previous_day", "America/New_York", utc_ms(2026, 7, 15, 1, 30),
                  utc_ms(2026, 7, 14, 4, 0)},
        RangeCase{"winter_midnight_is_05_utc", "America/New_York", utc_ms(2026, 1, 20, 15, 0),
                  utc_ms(2026, 1, 20, 5, 0)},
        // Clocks go forward at 02:00 on 8 March 2026: the day began in EST.
        RangeCase{"spring_forward_day", "America/New_York", utc_ms(2026, 3, 8, 12, 0), utc_ms(2026, 3, 8, 5, 0)},
        RangeCase{"day_after_spring_forward", "America/New_York", utc_ms(2026, 3, 9, 12, 0),
                  utc_ms(2026, 3, 9, 4, 0)},
        // Clocks go back at 02:00 on 1 November 2026: the day began in EDT.
        RangeCase{"fall_back_day", "America/New_York", utc_ms(2026, 11, 1, 12, 0), utc_ms(2026, 11, 1, 4, 0)},
        RangeCase{"fall_back_day_after_the_change", "America/New_York", utc_ms(2026, 11, 1, 6, 30),
                  utc_ms(2026, 11, 1, 4, 0)},
        RangeCase{"day_after_fall_back", "America/New_York", utc_ms(2026, 11, 2, 12, 0),
                  utc_ms(2026, 11, 2, 5, 0)},
        RangeCase{"last_millisecond_of_the_day", "America/New_York", utc_ms(2026, 7, 15, 3, 59, 59, 999),
                  utc_ms(2026, 7, 14, 4, 0)},
        RangeCase{"first_millisecond_of_the_day", "America/New_York", utc_ms(2026, 7, 15, 4, 0),
                  utc_ms(2026, 7, 15, 4, 0)},
        // Havana changes its clocks at midnight: on 8 March 2026 00:00 never
        // happens (18 hours before now instead), and on 2 November 2025 it
        // happens twice (the earlier one counts).
        RangeCase{"skipped_midnight", "America/Havana", utc_ms(2026, 3, 8, 15, 0),
                  utc_ms(2026, 3, 8, 15, 0) - 64'800'000},
        RangeCase{"repeated_midnight", "America/Havana", utc_ms(2025, 11, 2, 15, 0), utc_ms(2025, 11, 2, 4, 0)}),
    [](const auto& case_info) { return case_info.param.name; });

TEST(DaySoFarRange, CutsNowToWholeMilliseconds) {
  const auto now = at(utc_ms(2026, 7, 15, 12, 0)) + std::chrono::microseconds(999);
  EXPECT_EQ(day_so_far_range_ms(now).second, utc_ms(2026, 7, 15, 12, 0));
}

TEST(TodayOrderRange, IsTheNewYorkDayWhateverTheMachinesZone) {
  testing::ScopedEnv tz("TZ", "Asia/Tokyo");
  const auto [from, to] = today_order_range_ms();
  EXPECT_EQ(from, day_so_far_range_ms(at(to)).first);
  EXPECT_LE(from, to);
  EXPECT_LT(to - from, 25LL * 3600 * 1000);
}

}  // namespace
}  // namespace vornix::tui
