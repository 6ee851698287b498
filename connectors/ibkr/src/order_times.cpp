#include "vornix/ibkr/order_times.hpp"

#include <charconv>
#include <exception>
#include <variant>

#include <date/tz.h>

namespace vornix::ibkr {

namespace {

std::optional<int> digits(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string status_key(const tws::OrderStatus& status) {
  return status.status + "|" + std::to_string(status.filled);
}

}  // namespace

std::string iso_utc(OrderTimes::Clock::time_point time) {
  return date::format("%Y-%m-%dT%H:%M:%SZ", date::floor<std::chrono::seconds>(time));
}

std::optional<std::string> execution_time_utc(std::string_view text) {
  // "YYYYMMDD", one or two spaces, "HH:MM:SS", a space and the zone.
  if (text.size() < 17) return std::nullopt;
  const auto year = digits(text.substr(0, 4));
  const auto month = digits(text.substr(4, 2));
  const auto day = digits(text.substr(6, 2));
  std::string_view rest = text.substr(8);
  const auto skip_spaces = [&] {
    const std::size_t first = rest.find_first_not_of(' ');
    rest.remove_prefix(first == std::string_view::npos ? rest.size() : first);
  };
  skip_spaces();
  if (rest.size() < 8 || rest[2] != ':' || rest[5] != ':') return std::nullopt;
  const auto hour = digits(rest.substr(0, 2));
  const auto minute = digits(rest.substr(3, 2));
  const auto second = digits(rest.substr(6, 2));
  rest.remove_prefix(8);
  skip_spaces();
  if (!year || !month || !day || !hour || !minute || !second || rest.empty()) return std::nullopt;
  const date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                 date::day{static_cast<unsigned>(*day)}};
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const auto local = date::local_days{ymd} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
                     std::chrono::seconds{*second};
  try {
    const date::time_zone* zone = date::locate_zone(std::string(rest));
    // An ambiguous or skipped local time (the hour the clocks change) takes
    // the earlier instant. Formatted in whole seconds: the clock's
    // nanoseconds would overflow for a year past 2262 that TWS could send.
    return date::format("%Y-%m-%dT%H:%M:%SZ", zone->to_sys(local, date::choose::earliest));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void OrderTimes::note(const tws::OrderUpdate& update, Clock::time_point now) {
  if (const auto* execution = std::get_if<tws::Execution>(&update)) {
    if (auto time = execution_time_utc(execution->time)) {
      std::lock_guard lock(mutex_);
      fill_times_.insert_or_assign(execution->order_id, std::move(*time));
    }
    return;
  }
  if (const auto* status = std::get_if<tws::OrderStatus>(&update)) {
    std::lock_guard lock(mutex_);
    Seen& seen = orders_[status->order_id];
    std::string key = status_key(*status);
    if (seen.time && seen.status == key) return;  // the same status again
    seen.status = std::move(key);
    if (auto fill = fill_times_.extract(status->order_id)) seen.time = std::move(fill.mapped());
    else seen.time = iso_utc(now);
    return;
  }
  if (const auto* record = std::get_if<tws::OpenOrder>(&update)) {
    // A record tells the order's state but not whether it changed: only an
    // order first seen through its record takes the record's arrival.
    std::lock_guard lock(mutex_);
    Seen& seen = orders_[record->order_id];
    if (!seen.time) seen.time = iso_utc(now);
  }
}

void OrderTimes::stamp(core::Order& order) const {
  if (!order.order_id) return;
  const auto id = digits(*order.order_id);
  if (!id) return;
  std::lock_guard lock(mutex_);
  if (auto found = orders_.find(*id); found != orders_.end() && found->second.time) {
    order.transaction_time = found->second.time;
  }
}

void OrderTimes::forget(int order_id) {
  std::lock_guard lock(mutex_);
  orders_.erase(order_id);
  fill_times_.erase(order_id);
}

}  // namespace vornix::ibkr
