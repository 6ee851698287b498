// Findings about a configuration that loads: unknown keys, found by walking
// the TOML document against the names the records read, and hotkey actions
// and numbers that cannot work.

#include "vornix/core/config_check.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <toml++/toml.h>

#include "file_io.hpp"

namespace vornix::core {

namespace {

// The names each table's record reads; a key beside them is unknown. Keep
// these in step with the loader (config_check_test saves a configuration
// with every field set and expects no finding).
constexpr std::array<std::string_view, 6> kTopLevel = {"broker", "account", "tui", "hotkeys", "theme", "watchlist"};
constexpr std::array<std::string_view, 6> kBroker = {"broker_type",     "base_url", "gateway_address",
                                                     "client_id",       "username", "password"};
constexpr std::array<std::string_view, 6> kAccount = {"id",
                                                      "allow_live",
                                                      "max_order_quantity",
                                                      "max_order_value",
                                                      "max_price_distance_pct",
                                                      "duplicate_window_ms"};
constexpr std::array<std::string_view, 5> kTui = {"refresh_ms", "debug_log", "bell_on_fill", "auto_reconnect",
                                                  "hotkey_repeat_ms"};
constexpr std::array<std::string_view, 1> kWatchlist = {"symbols"};
constexpr std::array<std::string_view, 4> kHotkey = {"key", "action", "quantity", "price_offset"};

// A limit hotkey's price offset at or below minus this can give a price of
// 0 or less on prices that are common (shares around 1): see
// hotkey_value_problems.
constexpr double kLowPrice = 1.0;

constexpr std::array<std::string_view, 6> kActions = {"limit_buy",      "limit_sell", "close_half",
                                                      "close_position", "cancel_all", "flatten"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (insert, delete, replace, swap of two neighbours) from a to b,
// letters compared without case.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string number_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc{} ? std::string(text, end) : std::string("?");
}

// A finding with its place in the file, so that the lines come in the
// file's order (a table keeps its keys sorted by name).
struct Finding {
  toml::source_position at;
  std::string text;
};

void unknown_in(const toml::table& table, std::span<const std::string_view> known, const std::string& where,
                std::vector<Finding>& out) {
  for (const auto& [key, node] : table) {
    const std::string_view name = key.str();
    if (std::ranges::find(known, name) != known.end()) continue;
    std::string line = printable(name) + ": unknown key " + where;
    if (const auto near = nearest_name(name, known)) line += "; did you mean " + std::string(*near) + "?";
    out.push_back({key.source().begin, std::move(line)});
  }
}

void unknown_in_table(const toml::table& root, std::string_view name, std::span<const std::string_view> known,
                      std::vector<Finding>& out) {
  if (const toml::table* table = root[name].as_table()) {
    unknown_in(*table, known, "in [" + std::string(name) + "]", out);
  }
}

}  // namespace

std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::optional<std::string_view> nearest_name(std::string_view word, std::span<const std::string_view> known) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (const std::string_view name : known) {
    const std::size_t distance = edit_distance(word, name);
    if (distance > std::max<std::size_t>(1, name.size() / 3)) continue;
    if (!best || distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

std::vector<std::string> unknown_config_keys(std::string_view toml_text) {
  toml::table document;
  try {
    document = toml::parse(toml_text);
  } catch (const std::exception&) {
    return {};
  }
  std::vector<Finding> out;
  unknown_in(document, kTopLevel, "at the top level", out);
  unknown_in_table(document, "broker", kBroker, out);
  unknown_in_table(document, "account", kAccount, out);
  unknown_in_table(document, "tui", kTui, out);
  unknown_in_table(document, "watchlist", kWatchlist, out);
  if (const toml::array* hotkeys = document["hotkeys"].as_array()) {
    for (std::size_t i = 0; i < hotkeys->size(); ++i) {
      const toml::table* hotkey = hotkeys->get(i)->as_table();
      if (hotkey == nullptr) continue;
      std::string where = "in hotkey " + std::to_string(i + 1);
      if (const auto key = (*hotkey)["key"].value<std::string>()) where += " (" + printable(*key) + ")";
      unknown_in(*hotkey, kHotkey, where, out);
    }
  }
  std::ranges::stable_sort(out, [](const Finding& a, const Finding& b) {
    return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
  });
  std::vector<std::string> lines;
  for (Finding& finding : out) lines.push_back(std::move(finding.text));
  return lines;
}

Result<LoadedConfig> load_config_checked(const std::optional<std::filesystem::path>& path) {
  auto config = load_config(path);
  if (!config) return fail(std::move(config.error()));
  LoadedConfig loaded{std::move(*config), {}};
  std::filesystem::path file;
  if (path) {
    file = *path;
  } else if (auto fallback = default_config_path()) {
    file = std::move(*fallback);
  }
  // The file has just been read whole; should it be gone or changed since,
  // the configuration stands as loaded and only its findings are lost.
  if (auto text = read_whole_file(file)) loaded.unknown_keys = unknown_config_keys(*text);
  return loaded;
}

std::vector<std::string> broker_problems(const BrokerConfig& broker) {
  // IBKR needs no URL (the editor saves it empty for IBKR).
  if (broker.broker_type != BrokerType::DxTrade) return {};
  const std::string_view url = broker.base_url;
  const std::string shown = "base_url \"" + printable(url) + "\" in [broker]";
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return {shown + " must start with http:// or https://"};
  }
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
    return {shown + " names no server after the scheme"};
  }
  return {};
}

std::vector<std::string> hotkey_value_problems(const HotkeyBinding& binding, const AccountConfig& limits) {
  std::vector<std::string> problems;
  const bool limit = binding.action == "limit_buy" || binding.action == "limit_sell";
  if (std::ranges::find(kActions, binding.action) == kActions.end()) {
    std::string line = "unknown action \"" + printable(binding.action) +
                       "\" (limit_buy, limit_sell, close_half, close_position, cancel_all or flatten)";
    if (const auto near = nearest_name(binding.action, kActions)) line += "; did you mean " + std::string(*near) + "?";
    problems.push_back(std::move(line));
  }
  // The close actions take their quantity from the position and no offset,
  // so only the limit actions' numbers matter.
  if (limit && binding.quantity) {
    const double quantity = *binding.quantity;
    if (!std::isfinite(quantity)) {
      problems.push_back("quantity " + number_text(quantity) + " is not a finite number");
    } else if (quantity <= 0) {
      problems.push_back("quantity " + number_text(quantity) + " is not positive");
    } else if (quantity != std::trunc(quantity)) {
      problems.push_back("quantity " + number_text(quantity) + " is not a whole number: the label and the status show ×" +
                         number_text(std::trunc(quantity)));
    }
  }
  // Without a quantity the limit actions trade 1; the limit check refuses
  // anything that is not at or below the limit (as the keys' check does).
  const double quantity = binding.quantity.value_or(1.0);
  if (limit && limits.max_order_quantity && std::isfinite(quantity) && quantity > 0 &&
      !(quantity <= *limits.max_order_quantity)) {
    problems.push_back("quantity " + number_text(quantity) + (binding.quantity ? "" : " (the default)") +
                       " is above max_order_quantity " + number_text(*limits.max_order_quantity) +
                       ": every press would be refused");
  }
  if (limit && binding.price_offset && !std::isfinite(*binding.price_offset)) {
    problems.push_back("price_offset " + number_text(*binding.price_offset) + " is not a finite number");
  } else if (limit && binding.price_offset && *binding.price_offset <= -kLowPrice) {
    // The quote is not known here, and any negative offset gives a price of
    // 0 or less on a cheap enough instrument; but an offset of a few ticks
    // (-0.05) is a resting order, not a mistake.
    const std::string base = binding.action == "limit_buy" ? "ask" : "bid";
    problems.push_back("price_offset " + number_text(*binding.price_offset) +
                       " gives a price of 0 or less whenever the " + base + " is " +
                       number_text(-*binding.price_offset) + " or lower");
  }
  return problems;
}

std::vector<std::string> watchlist_problems(const WatchlistConfig& watchlist) {
  std::vector<std::string> problems;
  const auto& symbols = watchlist.symbols;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const std::string& symbol = symbols[i];
    const std::string shown = "watchlist symbol " + std::to_string(i + 1) + " \"" + printable(symbol) + "\"";
    if (symbol.empty()) {
      problems.push_back(shown + " is empty; it is left out");
    } else if (std::ranges::any_of(symbol, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
      problems.push_back(shown + " holds white space or a control character: no broker quotes it");
    } else if (std::find(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(i), symbol) !=
               symbols.begin() + static_cast<std::ptrdiff_t>(i)) {
      problems.push_back(shown + " is listed twice; the second is left out");
    }
  }
  return problems;
}

}  // namespace vornix::core
