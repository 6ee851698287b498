#pragma once
// "Today" for order history requests: the New York calendar day so far,
// whatever the machine's own time zone (America/New_York from the system's
// time zone database).

#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vornix::tui {

// (from, to) in epoch milliseconds: `to` is now (whole milliseconds), `from`
// the local midnight of now's calendar date in America/New_York. A midnight
// that occurs twice gives the earlier instant; one skipped by a clock change
// (or a zone the system does not know) gives `to` minus 18 hours.
std::pair<std::int64_t, std::int64_t> today_order_range_ms();

// The same for a given instant and zone name.
std::pair<std::int64_t, std::int64_t> day_so_far_range_ms(std::chrono::system_clock::time_point now,
                                                          std::string_view zone = "America/New_York");

}  // namespace vornix::tui
