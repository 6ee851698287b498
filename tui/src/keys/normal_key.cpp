#include "normal_key.hpp"

#include <optional>
#include <string>
#include <utility>

#include "forms/config_editor_keys.hpp"
#include "forms/order_entry_keys.hpp"
#include "keys/account_switch.hpp"
#include "keys/book_keys.hpp"
#include "keys/broker_keys.hpp"
#include "keys/builtin_keys.hpp"
#include "keys/hotkeys.hpp"
#include "keys/key_label.hpp"
#include "keys/message_log_keys.hpp"
#include "keys/modify.hpp"
#include "keys/table_keys.hpp"
#include "keys/trading_gate.hpp"
#include "session/reconnect.hpp"
#include "session/session.hpp"

namespace vornix::tui {

void connect_key(App& app) {
  if (app.reconnecting) {
    reconnect_now(app);
    return;
  }
  // A session whose stream has ended is let go: "c" connects again at once.
  if (app.connected() && app.stream_closed) do_disconnect(app);
  if (app.connected() || app.connecting) {
    app.status = "Already connected — press d to disconnect";
    return;
  }
  app.connecting = true;
  app.status = "Connecting to " + std::string(core::display_name(app.config.broker.broker_type)) + "…";
  start_connect(app);
}

namespace {

void disconnect_key(App& app) {
  if (app.connected() || app.connecting || app.reconnecting) {
    do_disconnect(app);
  } else {
    app.status = "Not connected";
  }
}

// The letter keys; false when the character is not one of them.
bool letter_key(App& app, char32_t ch, bool& quit) {
  switch (ch) {
    case U'j': select_next(app); return true;
    case U'k': select_previous(app); return true;
    case U'a': open_account_switch(app); return true;
    case U'b': open_order_entry(app, OrderSide::Buy); return true;
    case U's': open_order_entry(app, OrderSide::Sell); return true;
    case U'e': open_modify(app); return true;
    case U'c': connect_key(app); return true;
    case U'd': disconnect_key(app); return true;
    case U'r':
      if (app.connected()) {
        refresh(app);
      } else {
        app.status = "Not connected";
      }
      return true;
    case U'x':
      if (auto refusal = trading_refusal(app)) {
        app.status = std::move(*refusal);
      } else {
        close_or_cancel(app);
      }
      return true;
    case U'm': open_message_log(app); return true;
    case U'q': quit = true; return true;
    default: return false;
  }
}

// With Ctrl or Alt held, the letters that trade, connect or open the account
// switcher do nothing (Ctrl+X is a nano user's "exit", Alt+b an Esc typed a
// moment before b); the ones that move or show act as without.
std::optional<std::string> modified_letter_refusal(const term::KeyEvent& key) {
  if (key.code != term::KeyCode::Char || (!key.modifiers.ctrl && !key.modifiers.alt)) return std::nullopt;
  switch (key.ch) {
    case U'a': case U'b': case U's': case U'e': case U'x': case U'c': case U'd':
      return key_label(key) + " does nothing: b, s, e, x, a, c and d act only without Ctrl or Alt";
    default: return std::nullopt;
  }
}

// The keys that trade or ask the broker: refused while reconnecting, with the
// reason, instead of the plain "Not connected".
bool trading_key(const App& app, const term::KeyEvent& key) {
  if (key.code == term::KeyCode::Char) {
    switch (key.ch) {
      case U'a': case U'b': case U's': case U'e': case U'x': case U'r': return true;
      default: break;
    }
  }
  return find_hotkey(app.config.hotkeys, key) != nullptr && !builtin_key_taking(key.code, key.ch, key.modifiers);
}

}  // namespace

bool normal_key(App& app, const term::KeyEvent& key) {
  // A symbol being typed into the watchlist takes every key.
  if (book_key(app, key)) return false;
  if (auto refusal = modified_letter_refusal(key)) {
    app.status = std::move(*refusal);
    return false;
  }
  if (app.reconnecting && trading_key(app, key)) {
    app.status = "Not connected — reconnecting";
    return false;
  }
  switch (key.code) {
    case term::KeyCode::Down: select_next(app); return false;
    case term::KeyCode::Up: select_previous(app); return false;
    case term::KeyCode::Tab: switch_focus(app); return false;
    case term::KeyCode::Esc: open_config_editor(app); return false;
    case term::KeyCode::Char: {
      bool quit = false;
      if (letter_key(app, key.ch, quit)) return quit;
      break;
    }
    default: break;
  }
  try_hotkeys(app, key);
  return false;
}

}  // namespace vornix::tui
