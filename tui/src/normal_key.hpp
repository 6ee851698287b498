#pragma once
// Key presses in Normal mode (no popup open).

#include <term/key.hpp>

#include "app.hpp"

namespace vornix::tui {

// Handles one key press; returns true when the program must quit ("q").
// Letters are recognised by their character alone, whatever modifiers are
// held, so Ctrl+c acts like c.
//   "c": connect, unless connected or connecting;
//   "d": disconnect when connected or connecting;
//   "q": quit.
bool normal_key(App& app, const term::KeyEvent& key);

}  // namespace vornix::tui
