/*
 * Checks an order's size and value against the account's two optional limits and words the result.
 * order_limit_excess does the comparing and reports the first limit passed, quantity before value;
 * order_limit_refusal only puts a prefix on that text, so the two always agree. Nothing here keeps
 * state or sends anything.
 */
#include "keys/order_limits.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace vornix::tui {

std::string plain_number(double value) {
  char text[400];  // room for the longest fixed form of any double
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return error == std::errc{} ? std::string(text, end) : fmt::format("{}", value);
}

std::optional<std::string> order_limit_excess(const core::AccountConfig& limits, const std::string& symbol,
                                              double quantity, std::optional<double> price) {
  const double size = std::fabs(quantity);
  // The size is unsigned, so a negative quantity meets the same limit. NaN compares false with
  // everything, so the negated <= stops it where size > limit would let it through.
  if (limits.max_order_quantity && !(size <= *limits.max_order_quantity)) {
    return fmt::format("{} {} is above max_order_quantity {}", plain_number(quantity), symbol,
                       plain_number(*limits.max_order_quantity));
  }
  if (limits.max_order_value) {
    if (!price) {
      return fmt::format("{} {} has no price to check against max_order_value {}", plain_number(quantity),
                         symbol, plain_number(*limits.max_order_value));
    }
    // An order exactly at the limit passes, whatever the last bit of the
    // product's binary rounding says.
    const double value = size * std::fabs(*price);
    // With a limit of 1000, values up to about 1000.000000001 pass. A NaN value counts as above
    // the limit here too.
    if (!(value <= *limits.max_order_value * (1 + 1e-12))) {
      return fmt::format("{} {} is above max_order_value {}", plain_number(quantity), symbol,
                         plain_number(*limits.max_order_value));
    }
  }
  return std::nullopt;
}

std::optional<std::string> order_limit_refusal(const core::AccountConfig& limits, const std::string& symbol,
                                               double quantity, std::optional<double> price) {
  auto excess = order_limit_excess(limits, symbol, quantity, price);
  if (!excess) return std::nullopt;
  return "Refused: " + *excess;
}

std::optional<std::string> live_without_limits_warning(const core::AccountConfig& account) {
  if (!account.allow_live || account.max_order_quantity || account.max_order_value) return std::nullopt;
  return "allow_live = true with neither max_order_quantity nor max_order_value: a live order of any size would be "
         "sent";
}

}  // namespace vornix::tui
