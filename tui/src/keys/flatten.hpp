#pragma once
// The flatten hotkey action (Shift+F by default): cancels every working
// order of the current account, then closes each of its positions, after
// the same key again within 5 s. The first press names what it will do and
// what the positions are worth at the quotes: "Flatten DU111: close 4
// positions (≈ 51,230.00) and cancel 3 orders? Shift+F again", with the
// order limits the closes pass, "LIVE" in red on a live account. See
// book_actions.hpp for what follows.

#include <term/key.hpp>

#include "app/app.hpp"
#include "vornix/core/config.hpp"

namespace vornix::tui {

void flatten(App& app, const core::HotkeyBinding& binding, const term::KeyEvent& pressed);

}  // namespace vornix::tui
