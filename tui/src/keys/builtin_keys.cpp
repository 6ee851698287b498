/*
 * Holds the key tables that the help shows for each mode and finds which built-in key of the main
 * screen takes a given press. mode_keys picks the table for a mode, and builtin_key_taking
 * searches the Normal table alone, the only one whose entries fill `takes`. A match is put into
 * words by key_name and the entry's description. The tables are constant and shared by all
 * callers, so a lookup changes nothing.
 */
#include "keys/builtin_keys.hpp"

#include <algorithm>

namespace vornix::tui {

namespace {

using term::KeyCode;

// ctrl_only stays false here, so the letter matches with or without modifiers; ctrl_letter sets it
// and matches only while Ctrl is held.
TakenKey letter(char32_t c) { return {KeyCode::Char, c}; }
TakenKey ctrl_letter(char32_t c) { return {KeyCode::Char, c, true}; }
// The 0 is a filler: the character is compared only for KeyCode::Char.
TakenKey code(KeyCode c) { return {c, 0}; }

// Letters are taken by their character, whatever modifiers are held (with
// Ctrl or Alt some only say that they do nothing), so a hotkey on one is
// never reached.
const std::vector<KeyHelp>& normal_keys() {
  // Built on the first call and kept until the program ends, which keeps the spans handed out by
  // mode_keys valid. The order counts twice: the help lists the entries this way, and a lookup
  // returns the first match.
  static const std::vector<KeyHelp> keys = {
      {"↓ j", "next row of the focused table", {code(KeyCode::Down), letter(U'j')}},
      {"↑ k", "previous row", {code(KeyCode::Up), letter(U'k')}},
      {"PgDn PgUp", "a page down or up (Home g, End G: the first, the last row)",
       {code(KeyCode::PageDown), code(KeyCode::PageUp), code(KeyCode::Home), letter(U'g'), code(KeyCode::End),
        letter(U'G')}},
      {"Tab", "focus the next table (Shift+Tab: the one before)", {code(KeyCode::Tab)}},
      {"w /", "add a symbol to the watchlist: active at once, saved", {letter(U'w'), letter(U'/')}},
      {"Del", "remove the selected watchlist symbol (saved)", {code(KeyCode::Delete)}},
      {"o", "orders table: working orders only, or all", {letter(U'o')}},
      {"b", "order form, buying", {letter(U'b')}},
      {"s", "order form, selling", {letter(U's')}},
      {"e", "change the selected working order in the order form", {letter(U'e')}},
      {"x", "close the selected position or cancel the selected order", {letter(U'x')}},
      {"a", "account switcher", {letter(U'a')}},
      {"r", "refresh positions and orders", {letter(U'r')}},
      {"c", "connect (while reconnecting: try now)", {letter(U'c')}},
      {"d", "disconnect", {letter(U'd')}},
      {"m", "message log", {letter(U'm')}},
      {"Esc", "configuration editor", {code(KeyCode::Esc)}},
      {"? F1", "this help", {letter(U'?'), code(KeyCode::F1)}},
      {"q", "quit", {letter(U'q')}},
      {"Ctrl+C", "quit, from every screen", {ctrl_letter(U'c')}},
      {"Ctrl+Z", "suspend, from every screen (fg brings it back)", {ctrl_letter(U'z')}},
  };
  return keys;
}

const std::vector<KeyHelp>& order_form_keys() {
  static const std::vector<KeyHelp> keys = {
      {"Tab", "next field (Shift+Tab: previous)"},
      {"← → Space", "toggle side, type (IBKR: also STOP, STOP LIMIT) or time in force"},
      {"Backspace", "delete the last character (a value the form filled in: all of it)"},
      {"Enter", "send the order on the summary line (the form stays open)"},
      {"Esc", "close the form (it keeps its content); drops a question"},
      {"F1", "this help"},
  };
  return keys;
}

const std::vector<KeyHelp>& account_switcher_keys() {
  // This table only describes the keys. account_switch_key tests for moving, Enter and closing on
  // its own, so a change there has to be repeated here.
  static const std::vector<KeyHelp> keys = {
      {"↓ j", "next account"},
      {"↑ k", "previous account"},
      {"Enter", "switch to it (a live account only with allow_live)"},
      {"Esc q", "close"},
      {"? F1", "this help"},
  };
  return keys;
}

const std::vector<KeyHelp>& config_editor_keys() {
  static const std::vector<KeyHelp> keys = {
      {"Tab", "next field (Shift+Tab: previous)"},
      {"← →", "toggle the broker, allow_live or reconnect"},
      {"Backspace", "delete the last character"},
      {"Enter", "save"},
      {"Esc", "close without saving"},
      {"F1", "this help"},
  };
  return keys;
}

std::string key_name(const TakenKey& key) {
  switch (key.code) {
    case KeyCode::Char: {
      // Only characters carry the Ctrl prefix: {Char, 'z', true} reads "Ctrl+z", with the letter
      // in the case it is stored in.
      std::string text = key.ctrl_only ? "Ctrl+" : "";
      text += static_cast<char>(key.ch);  // the built-in letters are ASCII
      return text;
    }
    case KeyCode::Up: return "Up";
    case KeyCode::Down: return "Down";
    case KeyCode::Tab: return "Tab";
    case KeyCode::Esc: return "Esc";
    case KeyCode::F1: return "F1";
    case KeyCode::PageUp: return "PgUp";
    case KeyCode::PageDown: return "PgDn";
    case KeyCode::Home: return "Home";
    case KeyCode::End: return "End";
    case KeyCode::Delete: return "Del";
    // A key code newly used in normal_keys needs a case above, or its hotkey conflict is reported
    // under the name "?".
    default: return "?";
  }
}

const std::vector<KeyHelp>& message_log_keys() {
  static const std::vector<KeyHelp> keys = {
      {"↑ k", "scroll up a line"},
      {"↓ j", "scroll down a line"},
      {"PgUp PgDn", "scroll a page"},
      {"Home End", "the oldest, the newest message"},
      {"Esc q m", "close"},
      {"? F1", "this help"},
  };
  return keys;
}

}  // namespace

std::string_view mode_title(Mode mode) {
  switch (mode) {
    case Mode::Normal: return "main screen";
    case Mode::OrderEntry: return "order form";
    case Mode::AccountSwitch: return "account switcher";
    case Mode::ConfigEditor: return "configuration editor";
    case Mode::MessageLog: return "message log";
  }
  // Reached only by a value outside the cases above; mode_keys falls back to the main screen too,
  // so title and key list still agree.
  return "main screen";
}

// The span does not own its entries: it points into one of the static tables, so callers may keep
// it but not change it.
std::span<const KeyHelp> mode_keys(Mode mode) {
  switch (mode) {
    case Mode::Normal: return normal_keys();
    case Mode::OrderEntry: return order_form_keys();
    case Mode::AccountSwitch: return account_switcher_keys();
    case Mode::ConfigEditor: return config_editor_keys();
    case Mode::MessageLog: return message_log_keys();
  }
  return normal_keys();
}

// Walks the Normal table and stops at the first key that fits. Plain "z" finds only the entry that
// needs Ctrl and so is free, while Ctrl with "z" gives "Ctrl+z (suspend, …)".
std::optional<std::string> builtin_key_taking(term::KeyCode key_code, char32_t ch, term::Modifiers modifiers) {
  for (const KeyHelp& entry : normal_keys()) {
    for (const TakenKey& taken : entry.takes) {
      // Characters are compared exactly, so "k" is taken while "K" stays free for a hotkey. For
      // other key codes `ch` is ignored.
      if (taken.code != key_code || (key_code == KeyCode::Char && taken.ch != ch)) continue;
      if (taken.ctrl_only && !modifiers.ctrl) continue;
      // Names the key that matched, not the entry's whole label: PageUp gives "PgUp (…)" although
      // the help shows "PgDn PgUp" for that entry.
      return key_name(taken) + " (" + std::string(entry.what) + ")";
    }
  }
  return std::nullopt;
}

}  // namespace vornix::tui
