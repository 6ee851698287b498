/*
 * Holds the built-in answers for configuration: broker names, the per-user file path used when the
 * caller gives none, and the starting key bindings.
 */
#include "vornix/core/config.hpp"

#include <cstdlib>

#include "utf8.hpp"

namespace vornix::core {

std::string_view to_string(BrokerType type) {
  switch (type) {
    case BrokerType::DxTrade: return "dxtrade";
    case BrokerType::Ibkr: return "ibkr";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "dxtrade";
}

std::string_view display_name(BrokerType type) {
  switch (type) {
    case BrokerType::DxTrade: return "dxTrade";
    case BrokerType::Ibkr: return "IBKR";
  }
  return "dxTrade";
}

Result<std::filesystem::path> default_config_path() {
  const char* home = std::getenv("HOME");
  // The null test comes first because getenv gives null for an unset variable.
  if (home == nullptr || !is_valid_utf8(home)) return fail(Error::config("Cannot determine home directory"));
  return std::filesystem::path(home) / ".config" / "vornix" / "config.toml";
}

std::vector<HotkeyBinding> default_hotkeys() {
  // Action names must match kActions in config_check.cpp. The sell offset is added to the bid, so
  // 0.05 on a bid of 10.00 asks 10.05; the close actions size themselves from the position.
  return {
      {.key = "Shift+!", .action = "limit_buy", .quantity = 1.0, .price_offset = std::nullopt},
      {.key = "Shift+@", .action = "limit_buy", .quantity = 2.0, .price_offset = std::nullopt},
      {.key = "Alt+1", .action = "limit_sell", .quantity = 1.0, .price_offset = 0.05},
      {.key = "Alt+2", .action = "limit_sell", .quantity = 2.0, .price_offset = 0.05},
      {.key = "Shift+C", .action = "close_half", .quantity = std::nullopt, .price_offset = std::nullopt},
      {.key = "Shift+X", .action = "close_position", .quantity = std::nullopt, .price_offset = std::nullopt},
      {.key = "Shift+K", .action = "cancel_all", .quantity = std::nullopt, .price_offset = std::nullopt},
      {.key = "Shift+F", .action = "flatten", .quantity = std::nullopt, .price_offset = std::nullopt},
  };
}

}  // namespace vornix::core
