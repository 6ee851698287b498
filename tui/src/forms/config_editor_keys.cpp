/*
 * Edits the configuration form held in App and turns it back into a saved configuration. Opening
 * fills the form from app.config; config_editor_key then takes one key at a time and acts on the
 * field that form.focus names. No setting changes until Enter, which runs save: it checks the
 * chosen broker's address, updates app.config, writes the file and returns to Normal mode. A
 * failure puts a message in form.error and leaves the editor open.
 */
#include "forms/config_editor_keys.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "keys/text.hpp"
#include "program/debug_log.hpp"
#include "vornix/core/credentials.hpp"

namespace vornix::tui {

namespace {

using Focus = ConfigEditor::Focus;

// The text under the focus, or null on the three toggles; callers test for null, so typing and
// Backspace change no text there.
std::string* text_field(ConfigEditor& form) {
  switch (form.focus) {
    case Focus::Url: return &form.url;
    case Focus::Username: return &form.username;
    case Focus::Password: return &form.password;
    case Focus::Gateway: return &form.gateway;
    case Focus::ClientId: return &form.client_id;
    case Focus::Account: return &form.account;
    case Focus::DebugLog: return &form.debug_log;
    default: return nullptr;
  }
}

// A signed 32-bit number with an optional leading "+" or "-"; nothing for an
// empty, malformed or out-of-range text.
std::optional<std::int32_t> client_id_of(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    // from_chars reads a minus sign itself but not a plus. With the plus dropped, "+7" gives 7,
    // and "+-7" has to be refused here or it would read as -7.
    if (digits.starts_with('-')) return std::nullopt;
  }
  std::int32_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  // Parsing stops at the first character that does not fit, so ptr must reach the end: "12x" is
  // refused although 12 was read. 2147483648 is refused through ec, being one above the range.
  if (digits.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

void type_character(App& app, char32_t ch) {
  ConfigEditor& form = app.config_editor;
  if (form.focus == Focus::Broker || form.focus == Focus::AllowLive || form.focus == Focus::AutoReconnect) {
    if (ch == U' ') toggle_cfg_field(app);
  } else if (form.focus == Focus::ClientId) {
    if (ch >= U'0' && ch <= U'9') form.client_id.push_back(static_cast<char>(ch));
  } else if (std::string* field = text_field(form)) {
    append_utf8(*field, ch);
  }
}

void save(App& app) {
  ConfigEditor& form = app.config_editor;
  core::Config& config = app.config;
  if (form.ibkr) {
    std::string gateway = trim_unicode(form.gateway);
    if (gateway.empty()) {
      form.error = "Gateway address is required";
      return;
    }
    // Both branches return on an error before they touch config. Past that point, saving one
    // broker clears the other's connection settings.
    config.broker.broker_type = core::BrokerType::Ibkr;
    config.broker.gateway_address = std::move(gateway);
    config.broker.client_id = client_id_of(trim_unicode(form.client_id));
    config.broker.base_url.clear();
  } else {
    std::string url = trim_unicode(form.url);
    if (url.empty()) {
      form.error = "URL is required";
      return;
    }
    // The credentials go to the key store exactly as typed; never to the file.
    if (auto stored = core::save_credentials(form.username, form.password); !stored) {
      form.error = "Keyring error: " + stored.error().display();
      return;
    }
    config.broker.broker_type = core::BrokerType::DxTrade;
    config.broker.base_url = std::move(url);
    config.broker.gateway_address.reset();
    config.broker.client_id.reset();
  }
  config.account.id = non_empty(trim_unicode(form.account));
  config.account.allow_live = form.allow_live;
  config.tui.debug_log = non_empty(trim_unicode(form.debug_log));
  config.tui.auto_reconnect = form.auto_reconnect;
  if (config.tui.debug_log) init_debug_log(*config.tui.debug_log);

  // Back to the file in use: the one loaded at start-up (given with -c, else
  // the default path), never the default path in place of another file.
  auto written = config.save(app.config_path.string());
  // config already holds the new values here, so after a failed write they stay in memory and
  // Enter can try the file again.
  if (!written) {
    form.error = "Save error: " + written.error().display();
    return;
  }
  app.mode = Mode::Normal;
  const std::string saved = app.connected() ? "Config saved — reconnect to apply" : "Config saved";
  app.status = *written ? saved + "; " + **written : saved;
}

}  // namespace

void open_config_editor(App& app) {
  app.config_editor = ConfigEditor::from_config(app.config);
  app.mode = Mode::ConfigEditor;
}

void toggle_cfg_field(App& app) {
  ConfigEditor& form = app.config_editor;
  if (form.focus == Focus::Broker) form.ibkr = !form.ibkr;
  if (form.focus == Focus::AllowLive) form.allow_live = !form.allow_live;
  if (form.focus == Focus::AutoReconnect) form.auto_reconnect = !form.auto_reconnect;
}

int next_cfg_focus(int focus, bool ibkr, bool backward) {
  // Indexed by the current focus: forward from 3 gives 6, past the IBKR fields 4 and 5. Only
  // leaving 0 forward and 6 backward depends on the broker, and the returns below handle those
  // two. A new focus number needs an entry in both tables and a wider range check.
  static constexpr int forward_dxtrade[] = {1, 2, 3, 6, 5, 6, 7, 8, 9, 0};
  static constexpr int backward_dxtrade[] = {9, 0, 1, 2, 0, 4, 3, 6, 7, 8};
  if (focus < 0 || focus > Focus::AutoReconnect) return Focus::Broker;
  if (!backward) return (focus == Focus::Broker && ibkr) ? Focus::Gateway : forward_dxtrade[focus];
  return (focus == Focus::Account && ibkr) ? Focus::ClientId : backward_dxtrade[focus];
}

void config_editor_key(App& app, const term::KeyEvent& key) {
  ConfigEditor& form = app.config_editor;
  switch (key.code) {
    case term::KeyCode::Char: type_character(app, key.ch); break;
    case term::KeyCode::Backspace:
      if (std::string* field = text_field(form)) pop_utf8(*field);
      break;
    case term::KeyCode::Left:
    case term::KeyCode::Right: toggle_cfg_field(app); break;
    case term::KeyCode::Tab:
      form.focus = next_cfg_focus(form.focus, form.ibkr, key.modifiers.shift);
      form.error.clear();
      break;
    case term::KeyCode::Enter: save(app); break;
    case term::KeyCode::Esc: app.mode = Mode::Normal; break;
    default: break;
  }
}

}  // namespace vornix::tui
