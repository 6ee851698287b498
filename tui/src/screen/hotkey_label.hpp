#pragma once
// The symbol bar's label of one hotkey binding: "{key}:{label}", the key
// with "Shift+", "Alt+" and "Ctrl+" shortened to "S-", "M-" and "C-", the
// label "buy×{n}", "sell×{n}" ({n}: the quantity cut toward zero, 1 without
// one), "½close", "close", or the action's own text for any other action.

#include <string>

#include "vornix/core/config.hpp"

namespace vornix::tui {

std::string hotkey_label(const core::HotkeyBinding& binding);

}  // namespace vornix::tui
