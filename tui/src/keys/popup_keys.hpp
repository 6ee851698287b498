#pragma once
// Key presses while a popup is open, handed to the popup of the current
// mode: the order entry form, the account switcher, the configuration
// editor or the message log. In Normal mode it does nothing (normal_key takes those).

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

void popup_key(App& app, const term::KeyEvent& key);

}  // namespace vornix::tui
