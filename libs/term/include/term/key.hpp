#pragma once
// Key events and the pure decoder from terminal input bytes to key events.
//
// What the decoder reports (xterm-style input, as sent by xterm, VTE,
// tmux, screen, kitty, the Linux console):
//   - printable text as Char(c) with its code point (UTF-8 decoded); an
//     upper-case letter is Char('A') with no Shift: a plain byte stream does
//     not say whether Shift or Caps Lock made it. Shift is reported only
//     where the terminal encodes it (modifier parameters of CSI sequences,
//     CSI u, modifyOtherKeys) and for Shift+Tab;
//   - CR and LF as Enter, TAB as Tab, DEL and BS as Backspace;
//   - other control bytes as the letter with Ctrl: 0x01..0x1A -> Char('a'..'z')
//     with Ctrl, 0x00 -> Char(' ') with Ctrl, 0x1C..0x1F -> Char('\\', ']',
//     '^', '_') with Ctrl;
//   - ESC followed by a key as that key with Alt; ESC alone (nothing after it
//     within the escape delay) as Esc; the Alt prefix applies once: ESC ESC
//     is Alt+Esc, ESC ESC plus a CSI/SS3 sequence is that key with Alt, and
//     a further ESC begins the next key (a run of ESC bytes is Alt+Esc pair
//     by pair);
//   - CSI/SS3 sequences as arrows, Home/End, PageUp/PageDown, Insert,
//     Delete, F1-F12 with the sequence's modifiers; CSI Z (back-tab) as Tab
//     with Shift;
//   - unknown sequences are swallowed whole and give no key; a CSI sequence
//     still unfinished after kLongestKeySequence bytes is noise and is
//     dropped as far as it has come.
// The decoder never recurses and never asks for more input once more than
// kLongestKeySequence bytes are waiting, so a reader that buffers only
// while it is asked for more holds a bounded amount of input, whatever
// arrives.
// Every event from a terminal is a Press: terminals do not report releases
// or repeats in this encoding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace term {

enum class KeyCode : std::uint8_t {
  Char,
  Enter,
  Esc,
  Tab,
  Backspace,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Delete,
  Insert,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;

  bool none() const { return !shift && !ctrl && !alt; }
  bool operator==(const Modifiers&) const = default;
};

enum class KeyKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
  KeyCode code = KeyCode::Char;
  char32_t ch = 0;  // the character, for KeyCode::Char only
  Modifiers modifiers{};
  KeyKind kind = KeyKind::Press;

  static KeyEvent character(char32_t c, Modifiers m = {}) { return KeyEvent{KeyCode::Char, c, m, KeyKind::Press}; }
  static KeyEvent key(KeyCode code, Modifiers m = {}) { return KeyEvent{code, 0, m, KeyKind::Press}; }

  bool operator==(const KeyEvent&) const = default;
};

// "Ctrl+Alt+Char('x')", "Shift+Tab", "F5": for test messages and debug logs.
std::string describe(const KeyEvent& key);

// The most bytes the decoder waits for to complete one key: with more than
// this waiting, decode_key always decides (a key, or bytes dropped).
inline constexpr std::size_t kLongestKeySequence = 256;

// One decoding step over the bytes read so far.
//   key:       the key decoded from the front, if any;
//   used:      how many bytes of the front it took (a swallowed unknown
//              sequence uses bytes and gives no key);
//   need_more: the front is the start of a sequence that more bytes may
//              complete (used is then 0). With `input_ended` true the
//              decoder never asks for more: a lone ESC becomes Esc, ESC plus
//              an unfinished sequence becomes the first key after ESC with
//              Alt, a truncated UTF-8 sequence is dropped.
struct DecodeStep {
  std::optional<KeyEvent> key;
  std::size_t used = 0;
  bool need_more = false;
};
DecodeStep decode_key(std::string_view bytes, bool input_ended);

// Every key in `bytes`, taken as complete input.
std::vector<KeyEvent> decode_keys(std::string_view bytes);

}  // namespace term
