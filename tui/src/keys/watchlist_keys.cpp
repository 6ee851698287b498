/*
 * Edits the configured watchlist from the keyboard. While app.watchlist_entry holds a string, even
 * an empty one, a symbol is being typed; start_watchlist_entry must have set it before
 * watchlist_entry_key runs, which uses it without a test. Adding and removing both change the list
 * in memory, save the configuration, then move the selection and set the status.
 */
#include "keys/watchlist_keys.hpp"

#include <algorithm>
#include <string>

#include "app/selection.hpp"
#include "keys/answers.hpp"
#include "keys/table_keys.hpp"
#include "keys/text.hpp"

namespace vornix::tui {

namespace {

// Longer than any symbol a broker lists; the line shows it whole.
constexpr std::size_t kMostSymbolBytes = 32;

// "" when saved; "; {notice}" when the save had one; " — not saved: …" when
// it failed (the watchlist stays changed for this run).
std::string save_watchlist(App& app) {
  auto saved = app.config.save(app.config_path.string());
  if (!saved) return " — not saved: " + error_text(saved.error());
  // Two layers: the outer one says whether the save worked, the inner one whether it came with a
  // notice.
  return *saved ? "; " + **saved : "";
}

void focus_watchlist_row(App& app, std::size_t row) {
  app.orders_focused = false;
  app.watchlist_focused = true;
  select_focused_row(app, row);
}

}  // namespace

void start_watchlist_entry(App& app) { app.watchlist_entry = std::string(); }

void watchlist_entry_key(App& app, const term::KeyEvent& key) {
  std::string& text = *app.watchlist_entry;
  switch (key.code) {
    case term::KeyCode::Esc: app.watchlist_entry.reset(); return;
    case term::KeyCode::Enter: {
      // text refers to the string inside app.watchlist_entry, so its content is moved out before
      // the reset destroys it.
      const std::string typed = std::move(text);
      app.watchlist_entry.reset();
      add_watch_symbol(app, typed);
      return;
    }
    case term::KeyCode::Backspace: pop_utf8(text); return;
    case term::KeyCode::Char:
      // The comparison with a space drops control characters as well; 0x7F is the delete
      // character.
      if (key.modifiers.ctrl || key.modifiers.alt || key.ch <= U' ' || key.ch == 0x7F) return;
      // Counted in bytes, not characters, and before the new one is added: at 31 bytes a
      // three-byte character still goes in.
      if (text.size() >= kMostSymbolBytes) return;
      append_utf8(text, key.ch);
      text = to_upper_unicode(text);
      return;
    default: return;
  }
}

void add_watch_symbol(App& app, std::string_view typed) {
  const std::string symbol = to_upper_unicode(trim_unicode(typed));
  if (symbol.empty()) return;
  auto& symbols = app.config.watchlist.symbols;
  const auto found = std::ranges::find(symbols, symbol);
  // The comparison uses the trimmed, upper-cased form, so typing "tsla" finds a listed "TSLA" and
  // only moves the selection, with no save.
  if (found != symbols.end()) {
    focus_watchlist_row(app, static_cast<std::size_t>(found - symbols.begin()));
    app.status = symbol + " is on the watchlist already";
    return;
  }
  symbols.push_back(symbol);
  const std::string saved = save_watchlist(app);
  focus_watchlist_row(app, symbols.size() - 1);
  app.status = "Watching " + symbol + saved;
}

void remove_watch_symbol(App& app) {
  const auto symbol = selected_watch_symbol(app);
  if (!symbol) {
    app.status = "No watchlist symbol selected — use ↑↓ to select";
    return;
  }
  auto& symbols = app.config.watchlist.symbols;
  const auto found = std::ranges::find(symbols, *symbol);
  const auto row = static_cast<std::size_t>(found - symbols.begin());
  symbols.erase(found);
  const std::string saved = save_watchlist(app);
  // After the erase the same index is the row below. Removing row 2 of 3 leaves 2 rows, and min(2,
  // 1) selects the new last one.
  if (!symbols.empty()) select_focused_row(app, std::min(row, symbols.size() - 1));
  app.status = "Removed " + *symbol + " from the watchlist" + saved;
}

}  // namespace vornix::tui
