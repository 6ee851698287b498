#pragma once
// Key presses in Normal mode (no popup open).

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

// Handles one key press; returns true when the program must quit ("q").
// Letters are recognised by their character; with Ctrl or Alt held only the
// ones that move or show act (j, k, g, G, o, w, m, r, q; ? opens the help), while b, s,
// x, a, c and d do nothing and say so (Ctrl+C quits before any mode's keys,
// see handle_key).
//   the book's keys first (keys/book_keys.hpp: paging, "o", the watchlist);
//   Down/"j", Up/"k": move in the focused table, wrapping around;
//   Tab: focus the next table;  Esc: open the configuration editor;
//   "a": account switcher;  "b"/"s": order entry for a buy/sell;
//   "c": connect, unless connected or connecting;
//   "d": disconnect when connected or connecting;
//   "r": refresh;  "x": close the selected position or cancel the selected
//   order;  "q": quit;
//   any other key: the configured hotkeys, while connected.
bool normal_key(App& app, const term::KeyEvent& key);

// What "c" does: starts a connect with the status "Connecting to …", or says
// that a session is already there.
void connect_key(App& app);

}  // namespace vornix::tui
