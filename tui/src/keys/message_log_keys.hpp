#pragma once
// The message log popup ("m" in Normal mode): every status message of the
// session with its local time, newest at the bottom, scrolled with the
// arrows, j/k, PageUp/PageDown, Home/End; Esc, "q" or "m" closes it.

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

// Opens the popup at its end (the newest message).
void open_message_log(App& app);

void message_log_key(App& app, const term::KeyEvent& key);

}  // namespace vornix::tui
