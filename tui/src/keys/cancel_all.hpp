#pragma once
// The cancel_all hotkey action (Shift+K by default): every working order of
// the current account that the orders table shows, after the same key again
// within 5 s: "Cancel all 3 working orders of DU111? Shift+K again to
// confirm". See book_actions.hpp for what follows.

#include <term/key.hpp>

#include "app/app.hpp"
#include "vornix/core/config.hpp"

namespace vornix::tui {

void cancel_all(App& app, const core::HotkeyBinding& binding, const term::KeyEvent& pressed);

}  // namespace vornix::tui
