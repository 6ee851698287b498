/*
 * Builds the label in a fixed modifier order, Ctrl, Alt, Shift, then adds a table name, "Space" or
 * the character itself.
 */
#include "keys/key_label.hpp"

#include "keys/text.hpp"

namespace vornix::tui {

std::string key_label(const term::KeyEvent& key) {
  // Indexed by the numeric value of term::KeyCode, so the entries must keep that enum's order.
  static constexpr const char* kNames[] = {"",       "Enter",    "Esc",    "Tab", "Backspace", "Up", "Down",
                                           "Left",   "Right",    "Home",   "End", "PageUp",    "PageDown",
                                           "Delete", "Insert",   "F1",     "F2",  "F3",        "F4", "F5",
                                           "F6",     "F7",       "F8",     "F9",  "F10",       "F11", "F12"};
  std::string label;
  if (key.modifiers.ctrl) label += "Ctrl+";
  if (key.modifiers.alt) label += "Alt+";
  if (key.modifiers.shift) label += "Shift+";
  if (key.code != term::KeyCode::Char) return label + kNames[static_cast<int>(key.code)];
  // A bare space would leave the label blank or ending in "+".
  if (key.ch == U' ') return label + "Space";
  append_utf8(label, key.ch);
  return label;
}

}  // namespace vornix::tui
