/*
 * Maps a key press to an action on the focused table or the watchlist and tells the caller whether
 * the key was used up. A symbol being typed gets the key first; otherwise book_key handles the
 * named keys and hands characters to letter. False means that nothing was changed and the key is
 * still open to other handlers.
 */
#include "keys/book_keys.hpp"

#include "keys/table_keys.hpp"
#include "keys/watchlist_keys.hpp"

namespace vornix::tui {

namespace {

void toggle_working_orders(App& app) {
  app.working_orders_only = !app.working_orders_only;
  app.status = app.working_orders_only ? "Working orders only — o shows all" : "All orders";
}

bool letter(App& app, char32_t ch) {
  switch (ch) {
    case U'g': select_first(app); return true;
    case U'G': select_last(app); return true;
    case U'o': toggle_working_orders(app); return true;
    case U'w':
    case U'/': start_watchlist_entry(app); return true;
    case U'x':
      // Nothing on the watchlist can be closed or cancelled: x sends nothing.
      if (!app.watchlist_focused) return false;
      // The key counts as handled although nothing is sent; false would let the caller go on to
      // its own meaning of x.
      app.status = "x closes a position or cancels an order — Tab to them; Del removes a watchlist symbol";
      return true;
    default: return false;
  }
}

}  // namespace

bool book_key(App& app, const term::KeyEvent& key) {
  // Tested before the switch, so that "g", "o" or "x" inside a symbol reaches the entry and does
  // not act as a command.
  if (app.watchlist_entry) {
    watchlist_entry_key(app, key);
    return true;
  }
  switch (key.code) {
    case term::KeyCode::PageDown: select_page_down(app); return true;
    case term::KeyCode::PageUp: select_page_up(app); return true;
    case term::KeyCode::Home: select_first(app); return true;
    case term::KeyCode::End: select_last(app); return true;
    case term::KeyCode::Delete:
      if (app.watchlist_focused) {
        remove_watch_symbol(app);
      } else {
        app.status = "Del removes a watchlist symbol — Tab to the watchlist first";
      }
      return true;
    case term::KeyCode::Tab:
      // Plain Tab is left to the caller; only the backward step is taken here.
      if (!key.modifiers.shift) return false;
      switch_focus(app, true);
      return true;
    // Only the character is passed on, so held modifiers make no difference to these letters.
    case term::KeyCode::Char: return letter(app, key.ch);
    default: return false;
  }
}

}  // namespace vornix::tui
