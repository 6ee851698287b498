#pragma once
// Fat-finger limits: the optional [account] max_order_quantity and
// max_order_value (quantity × price). Every order the terminal places is
// checked before anything is sent: the form and the limit hotkeys are
// refused above a limit, a close asks for a second press (see closes.hpp).

#include <optional>
#include <string>

#include "vornix/core/config.hpp"

namespace vornix::tui {

// The number as the user wrote it: shortest exact decimal, never an
// exponent (1 → "1", 3.5 → "3.5", 1e20 → "100000000000000000000").
std::string plain_number(double value);

// Nothing when the order is within both limits; otherwise which limit it
// passes: "{quantity} {symbol} is above max_order_quantity {n}" (the same
// for max_order_value). `price` is the order's limit price, or for a market
// order the quote it would meet; without one, a value limit cannot be
// checked: "{quantity} {symbol} has no price to check against
// max_order_value {n}".
std::optional<std::string> order_limit_excess(const core::AccountConfig& limits, const std::string& symbol,
                                              double quantity, std::optional<double> price);

// The excess as a refusal: "Refused: {excess}".
std::optional<std::string> order_limit_refusal(const core::AccountConfig& limits, const std::string& symbol,
                                               double quantity, std::optional<double> price);

// The configuration warning for a live-capable account (allow_live) with
// neither limit set; nothing otherwise.
std::optional<std::string> live_without_limits_warning(const core::AccountConfig& account);

}  // namespace vornix::tui
