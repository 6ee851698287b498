#pragma once
// The TOML configuration file: loaded once at start-up with defaults for
// absent keys, rewritten whole on save. Every failure is Error::Config.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vornix/core/error.hpp"

namespace vornix::core {

enum class BrokerType { DxTrade, Ibkr };

struct BrokerConfig {
  BrokerType broker_type = BrokerType::DxTrade;
  std::string base_url;
  std::optional<std::string> gateway_address;
  std::optional<std::int32_t> client_id;
  // Input only: moved to the credential store at start-up, never written.
  std::optional<std::string> username;
  std::optional<std::string> password;
  bool operator==(const BrokerConfig&) const = default;
};

struct AccountConfig {
  std::optional<std::string> id;
  bool allow_live = false;
  // Fat-finger limits: an order whose quantity, or whose quantity × price,
  // is above the limit is refused before it is sent. Absent: no limit.
  std::optional<double> max_order_quantity;
  std::optional<double> max_order_value;
  // A limit price this many percent or more through the quote (a buy above
  // the ask, a sell below the bid) waits for a second press before it goes.
  double max_price_distance_pct = 5.0;
  // An order just like one sent this many milliseconds before (same account,
  // symbol, side, quantity, type and price) waits for a second press; 0: never.
  std::uint64_t duplicate_window_ms = 1000;
  bool operator==(const AccountConfig&) const = default;
};

struct TuiConfig {
  std::uint64_t refresh_ms = 100;
  std::optional<std::string> debug_log;
  // The terminal bell rings on every fill of an order of the current account.
  bool bell_on_fill = true;
  // A session whose stream ends by itself is connected again with the same
  // configuration.
  bool auto_reconnect = true;
  // A trading key pressed again sooner than this after itself is the key
  // held down: the repeat is dropped, not sent. 0: every press counts.
  std::uint64_t hotkey_repeat_ms = 300;
  bool operator==(const TuiConfig&) const = default;
};

struct HotkeyBinding {
  std::string key;     // key-name syntax, e.g. "Shift+!" or "Alt+1"
  std::string action;  // "limit_buy", "limit_sell", "close_half", "close_position", "cancel_all", "flatten"
  std::optional<double> quantity;
  std::optional<double> price_offset;
  bool operator==(const HotkeyBinding&) const = default;
};

// The symbols the watchlist shows, in its order.
struct WatchlistConfig {
  std::vector<std::string> symbols;
  bool operator==(const WatchlistConfig&) const = default;
};

struct Config {
  BrokerConfig broker;
  AccountConfig account;
  TuiConfig tui;
  std::vector<HotkeyBinding> hotkeys;
  std::optional<std::string> theme;
  WatchlistConfig watchlist;

  // Writes the whole file from the records (never username or password) to
  // the given path, or to default_config_path() when absent or empty. The
  // file is left private to its owner (0600); the value is the notice
  // "{path} is now private (mode 0600; it was 0644)" when it let others in.
  Result<std::optional<std::string>> save(const std::optional<std::string>& path) const;

  bool operator==(const Config&) const = default;
};

// "dxtrade" / "ibkr" as written in the file.
std::string_view to_string(BrokerType type);
// "dxTrade" / "IBKR" as shown on screen.
std::string_view display_name(BrokerType type);

// $HOME/.config/vornix/config.toml, or "Cannot determine home directory".
Result<std::filesystem::path> default_config_path();

std::vector<HotkeyBinding> default_hotkeys();

// Loads the given file, or the default path when absent.
Result<Config> load_config(const std::optional<std::filesystem::path>& path);

}  // namespace vornix::core
