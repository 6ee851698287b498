#include <term/key.hpp>
#include <term/unicode.hpp>

#include <cctype>

namespace term {

namespace {

constexpr char kEsc = '\x1b';

DecodeStep got(KeyEvent key, std::size_t used) { return DecodeStep{key, used, false}; }
DecodeStep swallowed(std::size_t used) { return DecodeStep{std::nullopt, used, false}; }
DecodeStep need_more() { return DecodeStep{std::nullopt, 0, true}; }

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
Modifiers modifiers_from_parameter(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return Modifiers{(bits & 1) != 0, (bits & 4) != 0, (bits & 2) != 0 || (bits & 8) != 0};
}

// A single byte that is not the start of an escape or UTF-8 sequence.
KeyEvent key_from_byte(unsigned char b) {
  switch (b) {
    case '\r':
    case '\n':
      return KeyEvent::key(KeyCode::Enter);
    case '\t':
      return KeyEvent::key(KeyCode::Tab);
    case 0x7F:
    case 0x08:
      return KeyEvent::key(KeyCode::Backspace);
    case 0x00:
      return KeyEvent::character(U' ', Modifiers{.ctrl = true});
    default:
      break;
  }
  if (b >= 0x01 && b <= 0x1A) return KeyEvent::character(U'a' + (b - 0x01), Modifiers{.ctrl = true});
  if (b >= 0x1C && b <= 0x1F) return KeyEvent::character(U'\\' + (b - 0x1C), Modifiers{.ctrl = true});
  return KeyEvent::character(b);
}

std::optional<KeyCode> key_from_tilde_number(int n) {
  switch (n) {
    case 1: case 7: return KeyCode::Home;
    case 2: return KeyCode::Insert;
    case 3: return KeyCode::Delete;
    case 4: case 8: return KeyCode::End;
    case 5: return KeyCode::PageUp;
    case 6: return KeyCode::PageDown;
    case 11: return KeyCode::F1;
    case 12: return KeyCode::F2;
    case 13: return KeyCode::F3;
    case 14: return KeyCode::F4;
    case 15: return KeyCode::F5;
    case 17: return KeyCode::F6;
    case 18: return KeyCode::F7;
    case 19: return KeyCode::F8;
    case 20: return KeyCode::F9;
    case 21: return KeyCode::F10;
    case 23: return KeyCode::F11;
    case 24: return KeyCode::F12;
    default: return std::nullopt;
  }
}

// Final letters shared by CSI and SS3: arrows, Home/End, F1-F4.
std::optional<KeyCode> key_from_final_letter(char final) {
  switch (final) {
    case 'A': return KeyCode::Up;
    case 'B': return KeyCode::Down;
    case 'C': return KeyCode::Right;
    case 'D': return KeyCode::Left;
    case 'H': return KeyCode::Home;
    case 'F': return KeyCode::End;
    case 'P': return KeyCode::F1;
    case 'Q': return KeyCode::F2;
    case 'R': return KeyCode::F3;
    case 'S': return KeyCode::F4;
    default: return std::nullopt;
  }
}

// A code point named by CSI u or modifyOtherKeys, with its modifiers.
KeyEvent key_from_code_point(int code, Modifiers mods) {
  switch (code) {
    case 13: return KeyEvent::key(KeyCode::Enter, mods);
    case 9: return KeyEvent::key(KeyCode::Tab, mods);
    case 27: return KeyEvent::key(KeyCode::Esc, mods);
    case 127: case 8: return KeyEvent::key(KeyCode::Backspace, mods);
    default: return KeyEvent::character(static_cast<char32_t>(code), mods);
  }
}

std::vector<int> split_parameters(std::string_view text) {
  std::vector<int> out{0};
  for (char c : text) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9' && out.back() < 100000) {
      out.back() = out.back() * 10 + (c - '0');
    }
  }
  return out;
}

// bytes starts with ESC '['. Parameters and intermediates are bytes 0x20-0x3F,
// the final byte is 0x40-0x7E (ECMA-48).
DecodeStep decode_csi(std::string_view bytes) {
  std::size_t i = 2;
  // The Linux console's F1-F5: ESC [ [ A..E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() < 4) return need_more();
    const char f = bytes[3];
    if (f >= 'A' && f <= 'E') return got(KeyEvent::key(static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (f - 'A'))), 4);
    return swallowed(4);
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 && static_cast<unsigned char>(bytes[i]) <= 0x3F) ++i;
  if (i >= bytes.size()) {
    // No key is this long: an endless run of parameters is noise, dropped as
    // far as it has come, so that waiting for its end cannot hold input
    // without bound.
    return bytes.size() < kLongestKeySequence ? need_more() : swallowed(bytes.size());
  }
  const auto final_byte = static_cast<unsigned char>(bytes[i]);
  const std::size_t used = i + 1;
  if (final_byte < 0x40 || final_byte > 0x7E) return swallowed(i);  // broken: drop what came before
  const std::string_view parameter_text = bytes.substr(2, i - 2);
  if (!parameter_text.empty() && (parameter_text[0] == '<' || parameter_text[0] == '?' || parameter_text[0] == '>')) {
    return swallowed(used);  // mouse reports and terminal replies: not keys
  }
  const auto params = split_parameters(parameter_text);
  const char final = static_cast<char>(final_byte);

  if (final == 'Z') return got(KeyEvent::key(KeyCode::Tab, Modifiers{.shift = true}), used);
  if (auto code = key_from_final_letter(final)) {
    const Modifiers mods = params.size() >= 2 ? modifiers_from_parameter(params[1]) : Modifiers{};
    return got(KeyEvent::key(*code, mods), used);
  }
  if (final == '~') {
    const Modifiers mods = params.size() >= 2 ? modifiers_from_parameter(params[1]) : Modifiers{};
    if (params[0] == 27 && params.size() >= 3) return got(key_from_code_point(params[2], mods), used);  // modifyOtherKeys
    if (auto code = key_from_tilde_number(params[0])) return got(KeyEvent::key(*code, mods), used);
    return swallowed(used);
  }
  if (final == 'u' && params[0] > 0) {
    const Modifiers mods = params.size() >= 2 ? modifiers_from_parameter(params[1]) : Modifiers{};
    return got(key_from_code_point(params[0], mods), used);
  }
  return swallowed(used);
}

// bytes starts with ESC 'O'.
DecodeStep decode_ss3(std::string_view bytes) {
  if (bytes.size() < 3) return need_more();
  if (auto code = key_from_final_letter(bytes[2])) return got(KeyEvent::key(*code), 3);
  if (bytes[2] == 'M') return got(KeyEvent::key(KeyCode::Enter), 3);  // keypad Enter
  return swallowed(3);
}

// One key without an ESC prefix: a control byte, printable ASCII or UTF-8.
DecodeStep decode_plain(std::string_view bytes, bool input_ended) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return got(key_from_byte(lead), 1);
  const std::size_t length = utf8_sequence_length(lead);
  if (length == 0) return swallowed(1);
  if (bytes.size() < length) {
    // Only wait when what is there so far is a valid start.
    for (std::size_t k = 1; k < bytes.size(); ++k) {
      if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) return swallowed(1);
    }
    return input_ended ? swallowed(bytes.size()) : need_more();
  }
  const auto step = decode_utf8(bytes);
  if (step.code_point == 0xFFFD && step.length == 1) return swallowed(1);
  return got(KeyEvent::character(step.code_point), step.length);
}

DecodeStep with_alt(DecodeStep step) {
  if (step.key) step.key->modifiers.alt = true;
  return step;
}

// bytes starts with ESC '[' or ESC 'O'.
DecodeStep decode_sequence(std::string_view bytes, bool input_ended) {
  const DecodeStep step = bytes[1] == '[' ? decode_csi(bytes) : decode_ss3(bytes);
  if (!step.need_more || !input_ended) return step;
  // The sequence never finished: it was Alt plus the key after ESC.
  DecodeStep alt = with_alt(decode_plain(bytes.substr(1), true));
  alt.used += 1;
  return alt;
}

bool starts_sequence(char c) { return c == '[' || c == 'O'; }

}  // namespace

// One ESC is the Alt prefix, and it applies once: ESC ESC is Alt+Esc, and
// ESC ESC followed by a CSI or SS3 sequence is Alt plus that sequence's key.
// A third ESC begins the next key, so a run of ESC bytes decodes pair by
// pair, without recursion and without looking further than one key ahead.
DecodeStep decode_key(std::string_view bytes, bool input_ended) {
  if (bytes.empty()) return DecodeStep{};
  if (bytes[0] != kEsc) return decode_plain(bytes, input_ended);

  if (bytes.size() == 1) return input_ended ? got(KeyEvent::key(KeyCode::Esc), 1) : need_more();
  if (starts_sequence(bytes[1])) return decode_sequence(bytes, input_ended);
  if (bytes[1] == kEsc) {
    const std::string_view second = bytes.substr(1);
    if (second.size() == 1) {
      return input_ended ? got(KeyEvent::key(KeyCode::Esc, Modifiers{.alt = true}), 2) : need_more();
    }
    if (!starts_sequence(second[1])) return got(KeyEvent::key(KeyCode::Esc, Modifiers{.alt = true}), 2);
    DecodeStep inner = decode_sequence(second, input_ended);
    if (inner.need_more) return inner;
    inner = with_alt(inner);
    inner.used += 1;
    return inner;
  }
  DecodeStep alt = with_alt(decode_plain(bytes.substr(1), input_ended));
  if (alt.need_more) return alt;
  alt.used += 1;
  return alt;
}

std::vector<KeyEvent> decode_keys(std::string_view bytes) {
  std::vector<KeyEvent> keys;
  while (!bytes.empty()) {
    const DecodeStep step = decode_key(bytes, true);
    if (step.key) keys.push_back(*step.key);
    if (step.used == 0) break;  // cannot happen with input_ended; guards the loop
    bytes.remove_prefix(step.used);
  }
  return keys;
}

std::string describe(const KeyEvent& key) {
  static constexpr const char* kNames[] = {"Char", "Enter", "Esc", "Tab", "Backspace", "Up", "Down",
                                           "Left", "Right", "Home", "End", "PageUp", "PageDown",
                                           "Delete", "Insert", "F1", "F2", "F3", "F4", "F5", "F6",
                                           "F7", "F8", "F9", "F10", "F11", "F12"};
  std::string out;
  if (key.modifiers.ctrl) out += "Ctrl+";
  if (key.modifiers.alt) out += "Alt+";
  if (key.modifiers.shift) out += "Shift+";
  out += kNames[static_cast<int>(key.code)];
  if (key.code == KeyCode::Char) {
    out += "('";
    append_utf8(out, key.ch);
    out += "')";
  }
  if (key.kind == KeyKind::Release) out += " release";
  if (key.kind == KeyKind::Repeat) out += " repeat";
  return out;
}

}  // namespace term
