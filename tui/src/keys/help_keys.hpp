#pragma once
// The help popup's keys, tried before the current mode's own. F1 opens it
// in every mode, "?" in the main screen and the account switcher (the forms
// take "?" as text). While it is open it takes every key: Esc, "q", "?" and
// F1 close it (back to the mode it was opened in); ↑↓ jk, PgUp PgDn, Home
// and End scroll.

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

// True when the key was the help's.
bool help_key(App& app, const term::KeyEvent& key);

}  // namespace vornix::tui
