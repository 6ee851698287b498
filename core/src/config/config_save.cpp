// Writing the configuration file. The document is emitted line by line so
// that tables and keys keep the documented order (a TOML table object would
// sort them); toml++ formats each string so that escaping follows TOML.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>

#include <toml++/toml.h>

#include "file_io.hpp"
#include "utf8.hpp"
#include "vornix/core/config.hpp"

namespace vornix::core {

namespace {

using Fault = std::string;

// Collects the file's text in call order. A key belongs to the header written last, so callers
// must finish one table before opening the next. Values that can fail return a fault and append
// nothing in that case.
class DocumentWriter {
 public:
  void table(std::string_view header) {
    blank_line();
    text_ += "[" + std::string(header) + "]\n";
  }
  // Each call opens a new element of the array, so the header is repeated for every binding.
  void array_table(std::string_view header) {
    blank_line();
    text_ += "[[" + std::string(header) + "]]\n";
  }

  // Strings must be UTF-8: the reader refuses anything else, so writing other
  // bytes would leave a file that can no longer be loaded.
  std::expected<void, Fault> string(std::string_view key, const std::string& value, std::string_view name) {
    auto formatted = string_value(value, name);
    if (!formatted) return std::unexpected(formatted.error());
    line(key, *formatted);
    return {};
  }
  // The value as a TOML string, quoted and escaped.
  static std::expected<std::string, Fault> string_value(const std::string& value, std::string_view name) {
    // `name` is the full dotted name for the message, while `key` in `string` is the bare one that
    // goes into the file.
    if (!is_valid_utf8(value)) return std::unexpected("`" + std::string(name) + "` is not valid UTF-8");
    std::ostringstream formatted;
    // The formatter only refers to the value it is given, so the temporary must be streamed within
    // this same expression. The single flag keeps non-ASCII text readable. Multi-line strings are
    // not enabled, so a newline is escaped and the value stays on one line, as `line` needs.
    formatted << toml::toml_formatter{toml::value<std::string>(value), toml::format_flags::allow_unicode_strings};
    return formatted.str();
  }
  void integer(std::string_view key, std::int64_t value) { line(key, std::to_string(value)); }
  // TOML integers stop at the largest signed 64-bit value.
  std::expected<void, Fault> unsigned_integer(std::string_view key, std::uint64_t value, std::string_view name) {
    // Tested while still unsigned, before the cast. 9223372036854775807 passes;
    // 9223372036854775808 is refused, as the cast would turn it negative.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected("`" + std::string(name) + "` = " + std::to_string(value) +
                             " is out of range: TOML integers stop at " +
                             std::to_string(std::numeric_limits<std::int64_t>::max()));
    }
    integer(key, static_cast<std::int64_t>(value));
    return {};
  }
  void boolean(std::string_view key, bool value) { line(key, value ? "true" : "false"); }
  // Shortest text that reads back as the same double, always a TOML float.
  void floating(std::string_view key, double value) {
    // nan and inf are handled ahead of the general path, because neither "nan" nor "inf" contains
    // a dot or an "e" and the code below would turn them into "nan.0" and "inf.0".
    if (std::isnan(value)) return line(key, "nan");
    if (std::isinf(value)) return line(key, value < 0 ? "-inf" : "inf");
    // The shortest form of a double takes at most 24 characters, so the buffer has room to spare.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // An integer-looking result needs a fraction to be a TOML float: 5 comes out as "5" and is
    // written "5.0", while "0.25" and "1e+30" stay as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    line(key, text);
  }
  // The value goes in unchecked and unescaped, so the caller must pass finished TOML.
  void raw(std::string_view key, std::string_view value) { line(key, value); }

  // Moves the text out, so it must be the last call on the writer.
  std::string take() { return std::move(text_); }

 private:
  void line(std::string_view key, std::string_view value) {
    text_ += key;
    text_ += " = ";
    text_ += value;
    text_ += '\n';
  }
  // Separates tables, but keeps the file from starting with an empty line when no top-level key
  // came first.
  void blank_line() {
    if (!text_.empty()) text_ += '\n';
  }

  std::string text_;
};

// The first value that cannot be written ends the rendering and the partial text is dropped, so
// the caller gets a whole document or none.
std::expected<std::string, Fault> render(const Config& config) {
  DocumentWriter out;
  // Top-level keys must come ahead of the first table.
  if (config.theme) {
    if (auto ok = out.string("theme", *config.theme, "theme"); !ok) return std::unexpected(ok.error());
  }
  // Leaving the key out would make `read_hotkeys` bring back the defaults, so an empty list is
  // written explicitly. It must stay above [broker], or it would be read as `broker.hotkeys`.
  if (config.hotkeys.empty()) out.raw("hotkeys", "[]");

  const BrokerConfig& broker = config.broker;
  out.table("broker");
  // Written without escaping, which holds for plain names. `read_broker` takes only "dxtrade" and
  // "ibkr", so a new broker type needs its name added there as well.
  out.raw("broker_type", "\"" + std::string(to_string(broker.broker_type)) + "\"");
  if (auto ok = out.string("base_url", broker.base_url, "broker.base_url"); !ok) return std::unexpected(ok.error());
  if (broker.gateway_address) {
    if (auto ok = out.string("gateway_address", *broker.gateway_address, "broker.gateway_address"); !ok) {
      return std::unexpected(ok.error());
    }
  }
  // `username` and `password` are not written here, although `read_broker` accepts both.
  if (broker.client_id) out.integer("client_id", *broker.client_id);

  out.table("account");
  if (config.account.id) {
    if (auto ok = out.string("id", *config.account.id, "account.id"); !ok) return std::unexpected(ok.error());
  }
  out.boolean("allow_live", config.account.allow_live);
  // An unset limit is left out, which reads back as no limit. Limits given as integers come back
  // as floats: `100` is saved as `100.0`.
  if (config.account.max_order_quantity) out.floating("max_order_quantity", *config.account.max_order_quantity);
  if (config.account.max_order_value) out.floating("max_order_value", *config.account.max_order_value);
  out.floating("max_price_distance_pct", config.account.max_price_distance_pct);
  const std::uint64_t window = config.account.duplicate_window_ms;
  if (auto ok = out.unsigned_integer("duplicate_window_ms", window, "account.duplicate_window_ms"); !ok) {
    return std::unexpected(ok.error());
  }

  out.table("tui");
  if (auto ok = out.unsigned_integer("refresh_ms", config.tui.refresh_ms, "tui.refresh_ms"); !ok) {
    return std::unexpected(ok.error());
  }
  if (config.tui.debug_log) {
    if (auto ok = out.string("debug_log", *config.tui.debug_log, "tui.debug_log"); !ok) {
      return std::unexpected(ok.error());
    }
  }
  out.boolean("bell_on_fill", config.tui.bell_on_fill);
  out.boolean("auto_reconnect", config.tui.auto_reconnect);
  if (auto ok = out.unsigned_integer("hotkey_repeat_ms", config.tui.hotkey_repeat_ms, "tui.hotkey_repeat_ms"); !ok) {
    return std::unexpected(ok.error());
  }

  // An empty list needs no table, since `read_watchlist` returns an empty list for a missing one.
  if (!config.watchlist.symbols.empty()) {
    out.table("watchlist");
    std::string list = "[";
    for (std::size_t i = 0; i < config.watchlist.symbols.size(); ++i) {
      const std::string name = "watchlist.symbols[" + std::to_string(i) + "]";
      auto symbol = out.string_value(config.watchlist.symbols[i], name);
      if (!symbol) return std::unexpected(symbol.error());
      // The separator goes before every element but the first, so two symbols give `["A", "B"]`.
      list += (i == 0 ? "" : ", ") + *symbol;
    }
    out.raw("symbols", list + "]");
  }

  // Adds nothing for an empty list, so the [[hotkeys]] tables and the `hotkeys = []` line above
  // never meet in one file; TOML forbids the two together.
  for (std::size_t i = 0; i < config.hotkeys.size(); ++i) {
    const HotkeyBinding& binding = config.hotkeys[i];
    const std::string name = "hotkeys[" + std::to_string(i) + "]";
    out.array_table("hotkeys");
    if (auto ok = out.string("key", binding.key, name + ".key"); !ok) return std::unexpected(ok.error());
    if (auto ok = out.string("action", binding.action, name + ".action"); !ok) return std::unexpected(ok.error());
    if (binding.quantity) out.floating("quantity", *binding.quantity);
    if (binding.price_offset) out.floating("price_offset", *binding.price_offset);
  }
  return out.take();
}

}  // namespace

Result<std::optional<std::string>> Config::save(const std::optional<std::string>& path) const {
  std::filesystem::path file;
  // An empty string counts as no path and falls back to the default.
  if (path && !path->empty()) {
    file = *path;
  } else {
    auto fallback = default_config_path();
    if (!fallback) return fail(std::move(fallback.error()));
    file = std::move(*fallback);
  }

  // A bare file name has an empty parent, for which there is nothing to create. Directories that
  // already exist are no error.
  const std::filesystem::path directory = file.parent_path();
  if (!directory.empty()) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
      return fail(Error::config("Failed to create config directory " + directory.string() + ": " + error.message()));
    }
  }

  std::expected<std::string, Fault> document;
  // Exceptions from formatting become the same kind of failure as a returned fault. Rendering
  // finishes before the file is opened for writing, so a value that cannot be written leaves an
  // existing file as it was.
  try {
    document = render(*this);
  } catch (const std::exception& error) {
    document = std::unexpected(std::string(error.what()));
  }
  if (!document) return fail(Error::config("Failed to serialize config: " + document.error()));

  auto written = write_whole_file(file, *document);
  if (!written) return fail(Error::config("Failed to write " + file.string() + ": " + written.error()));
  // Hands on whatever optional text `write_whole_file` returned with its success.
  return std::move(*written);
}

}  // namespace vornix::core
