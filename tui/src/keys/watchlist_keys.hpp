#pragma once
// The watchlist's keys: typing a symbol in (w or /) and adding it, removing
// the selected symbol (Del). A change is saved at once through the
// configuration's saver, which rewrites the whole file as the editor's save
// does; the status says what happened and whether it was saved.

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

// w or /: the watchlist's last line takes the keys typed from now on.
void start_watchlist_entry(App& app);

// While a symbol is typed in (App::watchlist_entry), every key comes here:
// characters are typed (upper-cased; not spaces), Backspace takes the last
// back, Esc drops the entry, Enter adds the symbol (see add_watch_symbol);
// other keys do nothing.
void watchlist_entry_key(App& app, const term::KeyEvent& key);

// Adds the symbol (trimmed, upper-cased) at the end of the watchlist, unless
// it is there already, and saves; either way the watchlist takes the focus
// with the symbol selected, which makes it the active symbol at once.
// "Watching TSLA", "TSLA is on the watchlist already"; an empty symbol adds
// nothing.
void add_watch_symbol(App& app, std::string_view typed);

// Del with the watchlist focused: the selected symbol goes and the change is
// saved; the row below (or the new last) is selected. "Removed TSLA from the
// watchlist"; "No watchlist symbol selected — use ↑↓ to select".
void remove_watch_symbol(App& app);

}  // namespace vornix::tui
