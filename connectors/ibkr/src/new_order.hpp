#pragma once
// What the orders, changes and cancels this connector sends have in common.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tws/messages.hpp>

namespace vornix::ibkr {

// BUY when the side is exactly "BUY", else SELL; the quantity; GTC or IOC
// when the time in force is exactly that, else DAY; the account.
tws::Order new_order(const std::string& side, double quantity, const std::string& time_in_force,
                     std::string account);

// An order id as the terminal names it: an optional sign and one or more
// decimal digits, within 32 bits; nothing else.
std::optional<std::int32_t> parse_order_id(std::string_view text);

}  // namespace vornix::ibkr
