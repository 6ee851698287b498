#pragma once
// The configuration editor's behaviour: opening it (filled anew from the
// configuration and the credential store), the keys that edit it, and
// saving. A save changes the in-memory configuration, stores the DXtrade
// credentials in the kernel key store (never in the file) and rewrites the
// configuration file it was loaded from (App::config_path; the default path
// when that is empty).

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

// Esc in Normal mode: the form is refilled and the editor opens at focus 0.
void open_config_editor(App& app);

// Flips the broker choice (focus 0) or the live-trading permission (7).
void toggle_cfg_field(App& app);

// Where Tab (backward: Shift+Tab) goes from a focus, visiting only the
// chosen broker's fields: DXtrade 0 1 2 3 6 7 8, IBKR 0 4 5 6 7 8.
int next_cfg_focus(int focus, bool ibkr, bool backward);

// One key press while the editor is open; Enter saves from any field.
void config_editor_key(App& app, const term::KeyEvent& key);

}  // namespace vornix::tui
