/*
 * Routes a key press to the handler of the open popup, chosen by the app's mode alone.
 */
#include "keys/popup_keys.hpp"

#include "forms/config_editor_keys.hpp"
#include "forms/order_entry_keys.hpp"
#include "keys/account_switch.hpp"
#include "keys/message_log_keys.hpp"

namespace vornix::tui {

void popup_key(App& app, const term::KeyEvent& key) {
  switch (app.mode) {
    case Mode::OrderEntry: order_entry_key(app, key); break;
    case Mode::AccountSwitch: account_switch_key(app, key); break;
    case Mode::ConfigEditor: config_editor_key(app, key); break;
    case Mode::MessageLog: message_log_key(app, key); break;
    // Listed instead of a default, so compilers can warn when a new mode lacks a case.
    case Mode::Normal: break;
  }
}

}  // namespace vornix::tui
