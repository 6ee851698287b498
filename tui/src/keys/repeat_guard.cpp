#include "keys/repeat_guard.hpp"

#include <optional>

#include <fmt/format.h>

#include "app/app.hpp"
#include "keys/builtin_keys.hpp"
#include "keys/hotkeys.hpp"

namespace vornix::tui {

namespace {

// The name of the trading key this press is, or nothing when it is no
// trading key in the current mode.
std::optional<std::string> trading_key_label(const App& app, const term::KeyEvent& key) {
  if (app.mode == Mode::OrderEntry) {
    if (key.code == term::KeyCode::Enter) return "Enter";
    return std::nullopt;
  }
  // While a symbol is typed into the watchlist every key is text.
  if (app.mode != Mode::Normal || app.watchlist_entry) return std::nullopt;
  if (key.code == term::KeyCode::Char && key.ch == U'x' && !key.modifiers.ctrl && !key.modifiers.alt) return "x";
  // Hotkeys, as they fire: while connected or connecting, and not on a
  // built-in key.
  if ((!app.connected() && !app.connecting) || builtin_key_taking(key.code, key.ch, key.modifiers)) {
    return std::nullopt;
  }
  if (const core::HotkeyBinding* binding = find_hotkey(app.config.hotkeys, key)) return binding->key;
  return std::nullopt;
}

}  // namespace

bool drop_key_repeat(App& app, const term::KeyEvent& key, KeyClock::time_point now) {
  auto label = trading_key_label(app, key);
  if (!label) {
    app.held_key.reset();
    return false;
  }
  std::optional<HeldKey>& held = app.held_key;
  const std::chrono::milliseconds window(app.config.tui.hotkey_repeat_ms);
  const bool soon_after = held && now >= held->at && now - held->at < window;
  if (!soon_after || held->key != key || held->mode != static_cast<int>(app.mode)) {
    held = HeldKey{
        .key = key, .mode = static_cast<int>(app.mode), .at = now, .label = std::move(*label), .repeats = 0, .shown = {}};
    return false;
  }
  held->at = now;
  ++held->repeats;
  std::string count = fmt::format("{} held: {} {} ignored", held->label, held->repeats,
                                  held->repeats == 1 ? "repeat" : "repeats");
  // A count that goes up is one line of the message log, not one per repeat.
  if (!held->shown.empty() && app.status.text() == held->shown) {
    app.status.replace(count);
  } else {
    app.status = count;
  }
  held->shown = std::move(count);
  return true;
}

}  // namespace vornix::tui
