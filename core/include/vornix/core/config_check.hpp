#pragma once
// What a configuration file that loads may still get wrong. Nothing here
// stops a load: each finding is one line of text, a warning for the user.
//
//   - keys that no record names (most likely misspelt), with the nearest
//     known name: "allow_lve: unknown key in [account]; did you mean allow_live?";
//   - a DXtrade base_url without its scheme;
//   - a hotkey whose action is unknown or whose numbers cannot work;
//   - a watchlist symbol that is empty, holds white space or comes twice.
//
// Whether a hotkey's key can ever be pressed depends on the terminal's own
// keys, so the terminal checks that part (and numbers the hotkey lines).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vornix/core/config.hpp"
#include "vornix/core/error.hpp"

namespace vornix::core {

struct LoadedConfig {
  Config config;
  // One line per key that no record names, in the file's order.
  std::vector<std::string> unknown_keys;
};

// load_config, with its errors unchanged, plus the unknown keys of the file.
Result<LoadedConfig> load_config_checked(const std::optional<std::filesystem::path>& path);

// Unknown keys of a TOML text that load_config accepts (for tests and for
// load_config_checked); an unreadable text gives none.
std::vector<std::string> unknown_config_keys(std::string_view toml_text);

// Why one binding's action or numbers cannot work as written, each reason
// one phrase ("quantity -3 is not positive"); empty when nothing is wrong.
// With the account's order limits: a quantity that every press would be
// refused for, and a price offset that can give a price of 0 or less (an
// offset of -1 or lower: the quote is not known here).
std::vector<std::string> hotkey_value_problems(const HotkeyBinding& binding, const AccountConfig& limits);

// Why the broker table cannot work as written: for DXtrade, a base_url that
// does not start with http:// or https:// and a server name.
std::vector<std::string> broker_problems(const BrokerConfig& broker);

// Why watchlist symbols cannot work as written, one line each, naming the
// symbol by its place (from 1): an empty one, one with white space or a
// control character, one listed again.
std::vector<std::string> watchlist_problems(const WatchlistConfig& watchlist);

// The name among `known` that `word` most likely misspells, compared without
// regard to case: at most one edit per three letters of the name (at least
// one) away. Nothing when no name is that near.
std::optional<std::string_view> nearest_name(std::string_view word, std::span<const std::string_view> known);

// The text with control characters shown as \xNN, so that a file's bytes
// cannot act on the terminal that shows a warning.
std::string printable(std::string_view text);

}  // namespace vornix::core
