/*
 * Turns a comma-separated list of name=value entries into connector timings, starting from the
 * defaults. parse_test_limits cuts the text into entries and apply_entry splits each one, reads
 * its duration and looks its name up in the table, whose functions write to the right field
 * through a member pointer. The helpers return an empty string for success and a reason otherwise;
 * the first reason stops the parsing and becomes the error, so a partly changed set of timings is
 * never returned.
 */
#include "test_limits.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vornix::tui {

namespace {

using std::chrono::milliseconds;

// Shortens one limit to `value`; the reason when it cannot, else empty.
using Shorten = std::function<std::string(ConnectorTimings&, milliseconds)>;

// Converting there and back shows whether the field's unit can hold the value: 1500 ms becomes 1
// s, which is 1000 ms again, so it is refused. The comparison is with the current value, so an
// equal one passes, and a name given twice cannot grow at its second entry.
template <class Duration>
std::string shorten(Duration& limit, milliseconds value) {
  const auto converted = std::chrono::duration_cast<Duration>(value);
  if (milliseconds(converted) != value) return "this limit takes whole seconds";
  if (converted > limit) return "a limit can only be shortened (the real one is " + std::to_string(milliseconds(limit).count()) + " ms)";
  limit = converted;
  return {};
}

// The member pointer lets one template serve fields of different duration types, and the lambda
// hides that type so that all fit in one table. The function may share the namespace's name
// because a lookup before :: ignores functions.
template <class Duration>
Shorten dxtrade(Duration dxtrade::Timings::*field) {
  return [field](ConnectorTimings& timings, milliseconds value) { return shorten(timings.dxtrade.*field, value); };
}

template <class Duration>
Shorten ibkr(Duration ibkr::Timings::*field) {
  return [field](ConnectorTimings& timings, milliseconds value) { return shorten(timings.ibkr.*field, value); };
}

struct Limit {
  std::string_view name;
  Shorten shorten;
};

const std::vector<Limit>& limits() {
  // Built at the first call and shared by later ones.
  static const std::vector<Limit> table = {
      {"dxtrade.http_connect", dxtrade(&dxtrade::Timings::http_connect_timeout)},
      {"dxtrade.http_total", dxtrade(&dxtrade::Timings::http_total_timeout)},
      {"dxtrade.channel_open", dxtrade(&dxtrade::Timings::channel_open_timeout)},
      {"dxtrade.channel_idle", dxtrade(&dxtrade::Timings::channel_idle_limit)},
      {"dxtrade.channel_close", dxtrade(&dxtrade::Timings::channel_close_limit)},
      {"dxtrade.handshake_read", dxtrade(&dxtrade::Timings::handshake_read_timeout)},
      {"dxtrade.initial_window", dxtrade(&dxtrade::Timings::initial_window)},
      {"dxtrade.extension_window", dxtrade(&dxtrade::Timings::extension_window)},
      {"dxtrade.reader_read", dxtrade(&dxtrade::Timings::reader_read_timeout)},
      {"dxtrade.switch_pause", dxtrade(&dxtrade::Timings::switch_pause)},
      {"ibkr.connect", ibkr(&ibkr::Timings::connect_timeout)},
      {"ibkr.handshake", ibkr(&ibkr::Timings::handshake_timeout)},
      {"ibkr.ready", ibkr(&ibkr::Timings::ready_timeout)},
      {"ibkr.send", ibkr(&ibkr::Timings::send_timeout)},
      {"ibkr.request", ibkr(&ibkr::Timings::request_limit)},
      {"ibkr.cancel_confirm", ibkr(&ibkr::Timings::cancel_confirm_limit)},
      {"ibkr.stream_wait", ibkr(&ibkr::Timings::stream_wait)},
      {"ibkr.poll_step", ibkr(&ibkr::Timings::poll_step)},
  };
  return table;
}

// "250ms" or "2s"; nothing else.
std::optional<milliseconds> parse_duration(std::string_view text) {
  std::int64_t factor = 1;
  // "ms" has to be tested first, since "250ms" ends in "s" too.
  if (text.ends_with("ms")) {
    text.remove_suffix(2);
  } else if (text.ends_with("s")) {
    text.remove_suffix(1);
    factor = 1000;
  } else {
    return std::nullopt;
  }
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // from_chars accepts a minus sign and stops at the first character that is no digit, hence the
  // checks on the sign and on `end`: "1.5s" stops at the point and fails. The upper bound keeps
  // count * 1000 from overflowing; it holds for milliseconds as well. Zero is accepted.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || count < 0 ||
      count > INT64_MAX / 1000) {
    return std::nullopt;
  }
  return milliseconds(count * factor);
}

std::string apply_entry(ConnectorTimings& timings, std::string_view entry) {
  const auto equals = entry.find('=');
  if (equals == std::string_view::npos) return "expected name=value";
  const std::string_view name = entry.substr(0, equals);
  const auto value = parse_duration(entry.substr(equals + 1));
  if (!value) return "the value must be a whole number of ms or s, as 250ms or 2s";
  for (const auto& limit : limits()) {
    if (limit.name == name) return limit.shorten(timings, *value);
  }
  return "no such limit";
}

}  // namespace

core::Result<ConnectorTimings> parse_test_limits(std::string_view text) {
  ConnectorTimings timings;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    // The rest is empty after the last entry, which ends the loop, so a trailing comma is
    // harmless; an empty entry before a comma fails for want of "=".
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (const std::string why = apply_entry(timings, entry); !why.empty()) {
      return core::fail(core::Error::config(std::string(kTestLimitsVariable) + ": " + std::string(entry) + ": " + why));
    }
  }
  return timings;
}

core::Result<ConnectorTimings> connector_timings_from_environment() {
  // getenv gives null for an unset variable, which a string_view must not be built from.
  const char* text = std::getenv(kTestLimitsVariable);
  return parse_test_limits(text == nullptr ? std::string_view() : std::string_view(text));
}

}  // namespace vornix::tui
