// Reading the configuration file into the records. The TOML reader checks the
// syntax; the walk below checks keys, types and ranges and describes each
// fault with the key's dotted name and its place in the file.

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <toml++/toml.h>

#include "file_io.hpp"
#include "utf8.hpp"
#include "vornix/core/config.hpp"

namespace vornix::core {

namespace {

using Fault = std::string;
// `Read` carries either a value or a finished message. The message leaves out the file's name,
// which `load_config` puts in front. Where T is itself an optional, the outer layer tells of a
// fault and the inner one of an absent key, so callers test the outer layer first.
template <typename T>
using Read = std::expected<T, Fault>;

std::string place(const toml::source_region& source) {
  if (source.begin.line == 0) return {};
  return " at line " + std::to_string(source.begin.line) + ", column " + std::to_string(source.begin.column);
}

// Each phrase brings its own article because callers put it straight after "found ". With no
// default label, a compiler can warn when an enumerator is not handled.
std::string_view type_phrase(toml::node_type type) {
  switch (type) {
    case toml::node_type::none: return "nothing";
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
  }
  return "an unknown value";
}

// One table of the document, named by its dotted path for messages.
class TableReader {
 public:
  // The document's root takes an empty name, which `qualified` and `missing` both test for.
  TableReader(const toml::table& table, std::string name) : table_(table), name_(std::move(name)) {}

  // An absent key is a success holding nullptr, not a fault, so callers check `!table` first and
  // `*table == nullptr` second. The pointer leads into the parsed document and is good only while
  // that lives.
  Read<const toml::table*> optional_table(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return nullptr;
    if (!node->is_table()) return std::unexpected(wrong_type(key, *node, "a table"));
    return node->as_table();
  }

  Read<const toml::array*> optional_array(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return nullptr;
    if (!node->is_array()) return std::unexpected(wrong_type(key, *node, "an array"));
    return node->as_array();
  }

  // The text is copied out of the document. A key set to "" counts as present and yields an empty
  // string, not nullopt.
  Read<std::optional<std::string>> optional_string(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return std::nullopt;
    if (!node->is_string()) return std::unexpected(wrong_type(key, *node, "a string"));
    return node->as_string()->get();
  }

  // Adds one fault to `optional_string`: an absent key. An empty string still passes, so `base_url
  // = ""` is accepted here.
  Read<std::string> required_string(std::string_view key) const {
    auto value = optional_string(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(missing(key));
    return std::move(**value);
  }

  Read<std::optional<bool>> optional_bool(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return std::nullopt;
    if (!node->is_boolean()) return std::unexpected(wrong_type(key, *node, "a boolean"));
    return node->as_boolean()->get();
  }

  // Integers are accepted where a number is asked for and become doubles.
  Read<std::optional<double>> optional_number(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return std::nullopt;
    if (node->is_floating_point()) return node->as_floating_point()->get();
    // The conversion is exact up to 2^53 in magnitude; larger integers round to a nearby double,
    // as 9007199254740993 becomes 9007199254740992.
    if (node->is_integer()) return static_cast<double>(node->as_integer()->get());
    return std::unexpected(wrong_type(key, *node, "a number"));
  }

  // An integer that must lie in [low, high]; `range` names that range.
  Read<std::optional<std::int64_t>> optional_integer(std::string_view key, std::int64_t low, std::int64_t high,
                                                     std::string_view range) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return std::nullopt;
    if (!node->is_integer()) return std::unexpected(wrong_type(key, *node, "an integer"));
    const std::int64_t value = node->as_integer()->get();
    // Both ends are allowed. With the 32-bit limits, `client_id = 3000000000` gives
    // "`broker.client_id` = 3000000000 is out of range for a signed 32-bit integer" and then the
    // place.
    if (value < low || value > high) {
      return std::unexpected("`" + qualified(key) + "` = " + std::to_string(value) + " is out of range for " +
                             std::string(range) + place(node->source()));
    }
    return value;
  }

  Fault missing(std::string_view key) const {
    if (name_.empty()) return "missing table `" + std::string(key) + "`";
    return "missing key `" + std::string(key) + "` in `" + name_ + "`" + place(table_.source());
  }

  // For values of the right type that break some other rule. The node is looked up again just for
  // its place, which is dropped when the key is absent.
  Fault invalid_value(std::string_view key, std::string_view explanation) const {
    const toml::node* node = table_.get(key);
    return "invalid value for `" + qualified(key) + "`: " + std::string(explanation) +
           (node != nullptr ? place(node->source()) : std::string());
  }

  // Gives "theme" at the root, "broker.client_id" in a table and "hotkeys[2].key" in an array
  // element.
  std::string qualified(std::string_view key) const {
    return name_.empty() ? std::string(key) : name_ + "." + std::string(key);
  }

 private:
  Fault wrong_type(std::string_view key, const toml::node& node, std::string_view expected) const {
    return "`" + qualified(key) + "` must be " + std::string(expected) + ", found " +
           std::string(type_phrase(node.type())) + place(node.source());
  }

  // Held by reference, so the table must outlive the reader. Here the tables all belong to the
  // document in `parse_config`, which stays alive until `read_config` returns.
  const toml::table& table_;
  std::string name_;
};

// The one table that has to be present; the readers of the others return their defaults when
// theirs is absent.
Read<BrokerConfig> read_broker(const TableReader& root) {
  auto table = root.optional_table("broker");
  if (!table) return std::unexpected(table.error());
  if (*table == nullptr) return std::unexpected(root.missing("broker"));
  const TableReader broker(**table, "broker");

  BrokerConfig result;
  auto type = broker.optional_string("broker_type");
  if (!type) return std::unexpected(type.error());
  // Without the key, `broker_type` keeps the value BrokerConfig starts with. The names are
  // compared exactly, so "IBKR" is refused rather than taken for "ibkr".
  if (*type) {
    if (**type == "dxtrade") {
      result.broker_type = BrokerType::DxTrade;
    } else if (**type == "ibkr") {
      result.broker_type = BrokerType::Ibkr;
    } else {
      return std::unexpected(
          broker.invalid_value("broker_type", "unknown broker type \"" + **type + "\", expected \"dxtrade\" or \"ibkr\""));
    }
  }
  // Needed whatever the broker type, so a file for "ibkr" must have it as well.
  auto base_url = broker.required_string("base_url");
  if (!base_url) return std::unexpected(base_url.error());
  result.base_url = std::move(*base_url);

  auto gateway = broker.optional_string("gateway_address");
  if (!gateway) return std::unexpected(gateway.error());
  result.gateway_address = std::move(*gateway);

  // The limits passed here are what make the narrowing cast below lossless; widening them would
  // let the cast change the value.
  auto client_id = broker.optional_integer("client_id", std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max(), "a signed 32-bit integer");
  if (!client_id) return std::unexpected(client_id.error());
  if (*client_id) result.client_id = static_cast<std::int32_t>(**client_id);

  // Absent credentials leave the fields empty and are no fault. An empty string stays distinct
  // from an absent key.
  auto username = broker.optional_string("username");
  if (!username) return std::unexpected(username.error());
  result.username = std::move(*username);
  auto password = broker.optional_string("password");
  if (!password) return std::unexpected(password.error());
  result.password = std::move(*password);
  return result;
}

Read<AccountConfig> read_account(const TableReader& root) {
  AccountConfig result;
  auto table = root.optional_table("account");
  if (!table) return std::unexpected(table.error());
  // Without the table the record goes back as AccountConfig initialises it, and the `value_or`
  // below is not reached.
  if (*table == nullptr) return result;
  const TableReader account(**table, "account");

  auto id = account.optional_string("id");
  if (!id) return std::unexpected(id.error());
  result.id = std::move(*id);
  auto allow_live = account.optional_bool("allow_live");
  if (!allow_live) return std::unexpected(allow_live.error());
  // Inside an [account] table, live trading needs an explicit `allow_live = true`; leaving the key
  // out gives false.
  result.allow_live = allow_live->value_or(false);
  // The two limits share one rule, so the loop pairs each key with a pointer to its field and
  // writes through it. An absent key stores an empty optional, meaning no limit.
  for (const auto& [key, limit] : {std::pair{"max_order_quantity", &result.max_order_quantity},
                                   std::pair{"max_order_value", &result.max_order_value}}) {
    auto value = account.optional_number(key);
    if (!value) return std::unexpected(value.error());
    // A limit that could never be met, or that no order could be compared
    // with, is a mistake in the file, not "no limit".
    if (*value && !(**value > 0 && std::isfinite(**value))) {
      return std::unexpected(account.invalid_value(key, "must be a positive number"));
    }
    *limit = *value;
  }
  // Unlike the two limits above, this field is a plain double. Leaving the key out keeps the
  // default from AccountConfig and does not switch the limit off.
  auto distance = account.optional_number("max_price_distance_pct");
  if (!distance) return std::unexpected(distance.error());
  if (*distance) {
    // TOML can spell nan and inf, so both must be caught. Every comparison with nan is false,
    // hence nan fails `> 0`; inf passes that and is stopped by `isfinite`. Rewriting the test as
    // `<= 0` would let nan through.
    if (!(**distance > 0 && std::isfinite(**distance))) {
      return std::unexpected(account.invalid_value("max_price_distance_pct", "must be a positive number"));
    }
    result.max_price_distance_pct = **distance;
  }
  // Zero is accepted. The upper bound is the largest integer TOML holds, so in practice only
  // negative values are refused, and the cast to unsigned cannot change the number.
  auto window = account.optional_integer("duplicate_window_ms", 0, std::numeric_limits<std::int64_t>::max(),
                                         "an unsigned 64-bit integer");
  if (!window) return std::unexpected(window.error());
  if (*window) result.duplicate_window_ms = static_cast<std::uint64_t>(**window);
  return result;
}

Read<TuiConfig> read_tui(const TableReader& root) {
  TuiConfig result;
  auto table = root.optional_table("tui");
  if (!table) return std::unexpected(table.error());
  // As with the account, no table means the defaults TuiConfig starts with.
  if (*table == nullptr) return result;
  const TableReader tui(**table, "tui");

  // TOML integers stop at the largest signed 64-bit value, so every
  // non-negative one fits the unsigned field.
  auto refresh = tui.optional_integer("refresh_ms", 0, std::numeric_limits<std::int64_t>::max(),
                                      "an unsigned 64-bit integer");
  if (!refresh) return std::unexpected(refresh.error());
  if (*refresh) result.refresh_ms = static_cast<std::uint64_t>(**refresh);
  auto debug_log = tui.optional_string("debug_log");
  if (!debug_log) return std::unexpected(debug_log.error());
  result.debug_log = std::move(*debug_log);
  auto bell = tui.optional_bool("bell_on_fill");
  if (!bell) return std::unexpected(bell.error());
  // Both switches, this one and `auto_reconnect`, count as on when the key is left out, the
  // opposite of `allow_live`.
  result.bell_on_fill = bell->value_or(true);
  auto auto_reconnect = tui.optional_bool("auto_reconnect");
  if (!auto_reconnect) return std::unexpected(auto_reconnect.error());
  result.auto_reconnect = auto_reconnect->value_or(true);
  auto repeat = tui.optional_integer("hotkey_repeat_ms", 0, std::numeric_limits<std::int64_t>::max(),
                                     "an unsigned 64-bit integer");
  if (!repeat) return std::unexpected(repeat.error());
  if (*repeat) result.hotkey_repeat_ms = static_cast<std::uint64_t>(**repeat);
  return result;
}

// Array elements have no key to look up, so the node comes in directly with a ready name such as
// "hotkeys[0]", and its type is tested here instead of in `optional_table`.
Read<HotkeyBinding> read_hotkey(const toml::node& node, const std::string& name) {
  if (!node.is_table()) {
    return std::unexpected("`" + name + "` must be a table, found " + std::string(type_phrase(node.type())) +
                           place(node.source()));
  }
  const TableReader hotkey(*node.as_table(), name);
  HotkeyBinding result;
  auto key = hotkey.required_string("key");
  if (!key) return std::unexpected(key.error());
  result.key = std::move(*key);
  // `key` and `action` need only be strings at this point; whether they name a real key or action
  // is not looked at.
  auto action = hotkey.required_string("action");
  if (!action) return std::unexpected(action.error());
  result.action = std::move(*action);
  // Both numbers may be absent and carry no range check, so a negative `price_offset` is kept as
  // written.
  auto quantity = hotkey.optional_number("quantity");
  if (!quantity) return std::unexpected(quantity.error());
  result.quantity = *quantity;
  auto offset = hotkey.optional_number("price_offset");
  if (!offset) return std::unexpected(offset.error());
  result.price_offset = *offset;
  return result;
}

// A missing list takes the defaults; an empty one stays empty.
Read<std::vector<HotkeyBinding>> read_hotkeys(const TableReader& root) {
  auto array = root.optional_array("hotkeys");
  if (!array) return std::unexpected(array.error());
  if (*array == nullptr) return default_hotkeys();
  std::vector<HotkeyBinding> result;
  result.reserve((*array)->size());
  for (std::size_t i = 0; i < (*array)->size(); ++i) {
    // The index stays below the size, so `get` does not return null. It counts from 0 in messages
    // too: the second [[hotkeys]] entry is "hotkeys[1]".
    auto binding = read_hotkey(*(*array)->get(i), "hotkeys[" + std::to_string(i) + "]");
    // One bad binding refuses the whole list; the ones read before it are dropped.
    if (!binding) return std::unexpected(binding.error());
    result.push_back(std::move(*binding));
  }
  return result;
}

// Every element a string; whether the symbols make sense is the check's
// business (config_check.hpp), not a reason to refuse the file.
Read<WatchlistConfig> read_watchlist(const TableReader& root) {
  WatchlistConfig result;
  auto table = root.optional_table("watchlist");
  if (!table) return std::unexpected(table.error());
  if (*table == nullptr) return result;
  const TableReader watchlist(**table, "watchlist");
  auto symbols = watchlist.optional_array("symbols");
  if (!symbols) return std::unexpected(symbols.error());
  // A missing table, a missing `symbols` key and an empty array all end in the same empty list.
  if (*symbols == nullptr) return result;
  for (std::size_t i = 0; i < (*symbols)->size(); ++i) {
    const toml::node& node = *(*symbols)->get(i);
    if (!node.is_string()) {
      return std::unexpected("`watchlist.symbols[" + std::to_string(i) + "]` must be a string, found " +
                             std::string(type_phrase(node.type())) + place(node.source()));
    }
    // Symbols are kept in file order, duplicates and empty strings included.
    result.symbols.push_back(node.as_string()->get());
  }
  return result;
}

// Stops at the first fault, so the order of the calls decides which one the user sees when there
// are several. Keys that no reader asks for are passed over without a message.
Read<Config> read_config(const toml::table& document) {
  const TableReader root(document, "");
  Config config;
  auto broker = read_broker(root);
  if (!broker) return std::unexpected(broker.error());
  config.broker = std::move(*broker);
  auto account = read_account(root);
  if (!account) return std::unexpected(account.error());
  config.account = std::move(*account);
  auto tui = read_tui(root);
  if (!tui) return std::unexpected(tui.error());
  config.tui = std::move(*tui);
  auto hotkeys = read_hotkeys(root);
  if (!hotkeys) return std::unexpected(hotkeys.error());
  config.hotkeys = std::move(*hotkeys);
  // `theme` is a key of the root, so in the file it has to stand ahead of the first table header;
  // below [tui] it would be `tui.theme`, which is not read.
  auto theme = root.optional_string("theme");
  if (!theme) return std::unexpected(theme.error());
  config.theme = std::move(*theme);
  auto watchlist = read_watchlist(root);
  if (!watchlist) return std::unexpected(watchlist.error());
  config.watchlist = std::move(*watchlist);
  return config;
}

// The document is local to this function. That works because the readers copy each value into the
// Config and leave no pointer into the tree behind.
Read<Config> parse_config(std::string_view text, const std::string& path) {
  try {
    const toml::table document = toml::parse(text, std::string_view(path));
    return read_config(document);
  } catch (const toml::parse_error& error) {
    // This handler must stay first: `toml::parse_error` derives from `std::runtime_error`, and the
    // general handler would take it and lose the place.
    return std::unexpected(std::string(error.description()) + place(error.source()));
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace

Result<Config> load_config(const std::optional<std::filesystem::path>& path) {
  std::filesystem::path file;
  // A given path is used as it is; the default is worked out only when none was given, and failing
  // to find one ends the load.
  if (path) {
    file = *path;
  } else {
    auto fallback = default_config_path();
    if (!fallback) return fail(std::move(fallback.error()));
    file = std::move(*fallback);
  }
  const std::string shown = file.string();

  struct stat metadata {};
  // Tested ahead of the read so that an absent file gets the hint about the example file and not a
  // bare read error.
  if (::stat(file.c_str(), &metadata) != 0) {
    return fail(Error::config("Config file not found: " + shown + ". Copy config.example.toml to " + shown));
  }

  auto text = read_whole_file(file);
  if (!text) return fail(Error::config("Failed to read " + shown + ": " + text.error()));
  // Checked before parsing, so bad bytes are reported as a read failure and not as a syntax fault.
  if (!is_valid_utf8(*text)) {
    return fail(Error::config("Failed to read " + shown + ": stream did not contain valid UTF-8"));
  }

  auto config = parse_config(*text, shown);
  if (!config) return fail(Error::config("Failed to parse " + shown + ": " + config.error()));
  return std::move(*config);
}

}  // namespace vornix::core
