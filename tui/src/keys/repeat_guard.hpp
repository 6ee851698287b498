#pragma once
// A trading key fires once per press. A terminal reports a key held down as
// the same key again and again, with nothing to tell the repeats from
// presses, so the same trading key again sooner than the configured
// hotkey_repeat_ms after the last one is taken as the key held down: it is
// dropped before anything else sees it (a held key never confirms a
// confirmation either) and counted on the status line:
// "Alt+1 held: 29 repeats ignored".
//
// The trading keys: in the main screen x and every configured hotkey, in the
// order form Enter. Any other key in between ends a hold.

#include <cstddef>
#include <string>

#include <term/key.hpp>

#include "keys/key_press.hpp"

namespace vornix::tui {

struct App;

// The last trading key pressed; held in App::held_key.
struct HeldKey {
  term::KeyEvent key;
  int mode = 0;
  // When it last came, as a press or as a repeat.
  KeyClock::time_point at;
  // "Alt+1", "x", "Enter".
  std::string label;
  std::size_t repeats = 0;
  // The count this guard last put on the status line.
  std::string shown;
};

// Whether the key press is a repeat of a held trading key, and so dropped
// (the status line then counts it).
bool drop_key_repeat(App& app, const term::KeyEvent& key, KeyClock::time_point now);

}  // namespace vornix::tui
