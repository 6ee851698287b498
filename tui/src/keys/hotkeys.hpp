#pragma once
// Configurable hotkeys: the key-name syntax of the configuration's hotkey
// list, matching a key press against it, and the actions, which place limit
// orders at the quote plus an offset, close the active symbol's position, or
// act on the whole book (cancel_all, flatten).
//
// Key-name syntax: pieces joined by "+"; the last names the key, the ones
// before it modifiers ("Shift", "Alt", "Ctrl", exact; other modifier pieces
// are ignored). The key is one printable ASCII character (case-sensitive)
// or one of Enter, Esc, Tab, Backspace, Up, Down, Left, Right, Space.
// Anything else (also an empty key piece, as in "Ctrl++") makes the binding
// unusable: it never matches.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <term/key.hpp>

#include "app/app.hpp"
#include "vornix/core/config.hpp"

namespace vornix::tui {

struct ParsedHotkey {
  term::KeyCode code = term::KeyCode::Char;
  char32_t ch = 0;  // Char keys only
  term::Modifiers modifiers{};
  bool operator==(const ParsedHotkey&) const = default;
};

// The key a binding's text names, or nothing when the binding is unusable.
std::optional<ParsedHotkey> parse_hotkey(std::string_view text);

// Same key (and character), and the binding's modifiers equal the pressed
// ones or the pressed ones plus Shift: terminals report "!" without Shift,
// so "Shift+!" must match it, while a plain "!" binding matches only an
// unmodified press.
bool hotkey_matches(const ParsedHotkey& hotkey, const term::KeyEvent& key);

// The first binding, in list order, that matches the key press.
const core::HotkeyBinding* find_hotkey(const std::vector<core::HotkeyBinding>& bindings,
                                       const term::KeyEvent& key);

// The limit price for the symbol from the quote map: for a buy the ask, else
// the last; for a sell the bid, else the last; plus the offset when given
// (also for sells). Nothing without a quote or without a base price.
std::optional<double> get_limit_price(const App& app, const std::string& symbol, bool buy,
                                      std::optional<double> offset);

// A price taken from a quote that no longer moves could be far from the
// market: the keys that price from a quote refuse while the data is stale,
// with the status "Quote for {symbol} is stale — reconnecting" (true).
bool refuse_stale_quote(App& app, const std::string& symbol);

// Runs the binding's action on the active symbol, reporting in the status
// line (and the debug log before each request). `pressed` is the key that
// fired it, which confirms a close above an order limit when pressed again.
void run_hotkey(App& app, const core::HotkeyBinding& binding, const term::KeyEvent& pressed);

// A key press that no Normal-mode key took: while connected, the first
// matching binding runs. Not connected, nothing happens.
void try_hotkeys(App& app, const term::KeyEvent& key);

}  // namespace vornix::tui
