/*
 * Recognises Ctrl+C and Ctrl+Z by their lower-case character, and suspends by signalling process
 * group 0, which is the caller's own group.
 */
#include "keys/shell_keys.hpp"

#include <csignal>

namespace vornix::tui {

std::optional<ShellKey> shell_control_key(const term::KeyEvent& key) {
  if (key.code != term::KeyCode::Char || !key.modifiers.ctrl) return std::nullopt;
  if (key.ch == U'c') return ShellKey::Quit;
  if (key.ch == U'z') return ShellKey::Suspend;
  return std::nullopt;
}

void suspend_job() { ::kill(0, SIGTSTP); }

}  // namespace vornix::tui
