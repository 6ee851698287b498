#pragma once
// TWS sends numbers as text; this reads one that is a decimal and nothing else.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace vornix::ibkr::detail {

// A whole decimal number, nothing before or after it; an empty text is none.
inline std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace vornix::ibkr::detail
