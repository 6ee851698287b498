#pragma once
// A key press named the way the configuration and the help name keys:
// "Ctrl+x", "Alt+1", "Shift+Tab", "Enter", "Space".

#include <string>

#include <term/key.hpp>

namespace vornix::tui {

std::string key_label(const term::KeyEvent& key);

}  // namespace vornix::tui
