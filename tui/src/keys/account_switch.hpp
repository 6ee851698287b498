#pragma once
// The account switcher popup (mode AccountSwitch): opening it with "a" and
// its keys. Live accounts are refused unless the session was connected with
// allow_live (App::session_allow_live).

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

// "a" in Normal mode: "Not connected", "No accounts available", or the
// switcher opens with its cursor on the current account (0 when that is not
// listed; unchanged when there is none).
void open_account_switch(App& app);

// One key press while the switcher is open: Esc/"q" close it, Up/"k" and
// Down/"j" move the cursor with wrap-around, Enter switches to the account
// under the cursor.
void account_switch_key(App& app, const term::KeyEvent& key);

}  // namespace vornix::tui
