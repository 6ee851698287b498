#pragma once
// The configuration's findings as the terminal reports them: the unknown
// keys the loader found, a broker table that cannot work, and every reason a
// hotkey can never fire (or not as written): its key is not a key name, a
// built-in key takes it, terminals cannot report its Ctrl with its character
// (Ctrl+1), an earlier binding takes it, its action is unknown, its numbers
// cannot work (also against the account's order limits).

#include <cstddef>
#include <string>
#include <vector>

#include "vornix/core/config.hpp"

namespace vornix::tui {

// One list of reasons per binding, in list order; empty when it is fine.
std::vector<std::vector<std::string>> hotkey_problems(const std::vector<core::HotkeyBinding>& bindings,
                                                      const core::AccountConfig& limits);

// The warnings, one line each: the unknown keys, the broker table's, a
// live-capable account without any order limit, the watchlist's, then
// "hotkey {n} ({key}): {reason}" for each reason (n counts from 1).
std::vector<std::string> configuration_warnings(const std::vector<std::string>& unknown_keys,
                                                const core::Config& config);

// "2 configuration warnings — ? for details" (singular for one); empty for none.
std::string warnings_status(std::size_t count);

}  // namespace vornix::tui
