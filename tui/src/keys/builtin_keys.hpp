#pragma once
// The terminal's own keys, mode by mode, as the help popup lists them. In
// the main screen (Normal mode) they come before the configured hotkeys, so
// a hotkey on one of them never fires: the configuration check asks here.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

// A key the terminal takes: a key code, and the character for
// KeyCode::Char; whatever modifiers are held, or only with Ctrl.
struct TakenKey {
  term::KeyCode code = term::KeyCode::Char;
  char32_t ch = 0;
  bool ctrl_only = false;
};

struct KeyHelp {
  std::string_view keys;  // as the help shows them: "↓ j"
  std::string_view what;  // "next row"
  // The presses this entry takes in Normal mode (the other modes' entries
  // leave it empty: hotkeys only fire in Normal mode).
  std::vector<TakenKey> takes{};
};

// "main screen", "order form", "account switcher", "configuration editor",
// "message log".
std::string_view mode_title(Mode mode);

// The keys of a mode, in the order the help lists them.
std::span<const KeyHelp> mode_keys(Mode mode);

// "q (quit)" when a built-in key of Normal mode takes this key code (and
// character) with these modifiers; nothing when the key is free for
// hotkeys.
std::optional<std::string> builtin_key_taking(term::KeyCode code, char32_t ch, term::Modifiers modifiers = {});

}  // namespace vornix::tui
