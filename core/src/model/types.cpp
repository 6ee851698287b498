#include "vornix/core/types.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include <date/date.h>

namespace vornix::core {

// ---- Field rules ------------------------------------------------------------

std::optional<std::string> string_or_number(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return std::nullopt;
    case Json::value_t::string: return value.get_ref<const std::string&>();
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return format_double(value.get<double>());
    default: return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

std::optional<double> nan_as_none(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// The digits come from std::to_chars, which guarantees the shortest text that
// reads back to the same double; the layout is the JSON writer's: plain
// decimals while the decimal point sits within -4 < n <= 15 digits, otherwise
// d.ddde+XX, and a whole number keeps ".0".
std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  std::string out;
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0.0) return out + "0.0";

  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc{}) return out + "0.0";  // cannot happen with this buffer size
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const auto e_pos = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  const auto exponent_text = scientific.substr(e_pos + 1);
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  constexpr int min_exp = -4;
  constexpr int max_exp = std::numeric_limits<double>::digits10;
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point relative to the digits

  if (k <= n && n <= max_exp) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= max_exp) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (min_exp < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits.front();
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    const int e = n - 1;
    out += e < 0 ? "e-" : "e+";
    const int magnitude = std::abs(e);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  }
  return out;
}

namespace {

// Years the calendar arithmetic below represents, as in the date library.
constexpr std::int64_t min_year = -32767;
constexpr std::int64_t max_year = 32767;

std::string format_year(int year) {
  // ISO-8601 expanded years carry a sign outside 0000..9999.
  char buffer[16];
  if (year < 0) {
    std::snprintf(buffer, sizeof buffer, "-%04d", -year);
  } else if (year > 9999) {
    std::snprintf(buffer, sizeof buffer, "+%d", year);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d", year);
  }
  return buffer;
}

}  // namespace

std::string epoch_ms_to_iso(std::int64_t ms) {
  const std::int64_t whole_seconds = ms / 1000;
  if (ms % 1000 < 0) return {};

  // Floor division: -1 s is 23:59:59 of the day before the epoch.
  std::int64_t day_count = whole_seconds / 86400;
  std::int64_t second_of_day = whole_seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --day_count;
  }
  // Checked in 64 bits before the date library, whose day count is an int.
  static const std::int64_t first_day =
      date::sys_days{date::year{static_cast<int>(min_year)} / date::January / 1}.time_since_epoch().count();
  static const std::int64_t last_day =
      date::sys_days{date::year{static_cast<int>(max_year)} / date::December / 31}.time_since_epoch().count();
  if (day_count < first_day || day_count > last_day) return {};

  const date::year_month_day ymd{date::sys_days{date::days{static_cast<int>(day_count)}}};
  const auto hour = static_cast<int>(second_of_day / 3600);
  const auto minute = static_cast<int>(second_of_day / 60 % 60);
  const auto second = static_cast<int>(second_of_day % 60);

  char time_of_day[32];
  std::snprintf(time_of_day, sizeof time_of_day, "-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hour, minute, second);
  return format_year(static_cast<int>(ymd.year())) + time_of_day;
}

std::string_view to_string(ShortLocateStatus status) {
  switch (status) {
    case ShortLocateStatus::Pending: return "Pending";
    case ShortLocateStatus::Quoted: return "Quoted";
    case ShortLocateStatus::Accepted: return "Accepted";
    case ShortLocateStatus::Declined: return "Declined";
    case ShortLocateStatus::Expired: return "Expired";
    case ShortLocateStatus::Failed: return "Failed";
  }
  return "Unknown";
}

}  // namespace vornix::core
