/*
 * Gives the span from the start of the current day in a time zone up to now, in epoch
 * milliseconds, or the last 18 hours when that start can't be determined.
 */
#include "order_range.hpp"

#include <date/tz.h>

#include <algorithm>
#include <exception>
#include <string>

namespace vornix::tui {

namespace {
constexpr std::int64_t kFallbackSpanMs = 64'800'000;  // 18 hours
}  // namespace

std::pair<std::int64_t, std::int64_t> day_so_far_range_ms(std::chrono::system_clock::time_point now,
                                                          std::string_view zone) {
  using namespace std::chrono;
  const auto now_ms = time_point_cast<milliseconds>(now);
  const std::int64_t to = now_ms.time_since_epoch().count();
  try {
    const date::time_zone* tz = date::locate_zone(std::string(zone));
    const auto local_midnight = date::floor<date::days>(tz->to_local(now_ms));
    // Takes the offset in force at midnight, not the current one: at 12:00 in UTC-4, after a
    // change from UTC-5 that night, the range starts at 05:00 UTC, 11 hours ago.
    const date::local_info info = tz->get_info(local_midnight);
    const auto instant = [&](const date::sys_info& rule) {
      return duration_cast<milliseconds>((local_midnight - rule.offset).time_since_epoch()).count();
    };
    switch (info.result) {
      case date::local_info::unique:
        return {instant(info.first), to};
      case date::local_info::ambiguous:
        // Midnight comes twice when clocks go back across it; the earlier instant keeps the whole
        // day in range.
        return {std::min(instant(info.first), instant(info.second)), to};
      case date::local_info::nonexistent:
        break;
    }
  } catch (const std::exception&) {
    // No time zone database on this machine: fall through to the same
    // approximation as a skipped midnight.
  }
  return {to - kFallbackSpanMs, to};
}

std::pair<std::int64_t, std::int64_t> today_order_range_ms() {
  return day_so_far_range_ms(std::chrono::system_clock::now());
}

}  // namespace vornix::tui
