/*
 * Finds hotkeys that cannot work as written and gathers them with the other configuration findings
 * into one list of warning lines. hotkey_problems parses the bindings first, then tests each key
 * against the built-in keys, the terminal's abilities and the bindings before it.
 * configuration_warnings puts the binding's number and key in front of each reason. The test for
 * earlier bindings mirrors hotkey_matches and the first-match search in find_hotkey, so a change
 * to either matching rule has to be made here too.
 */
#include "keys/hotkey_check.hpp"

#include <optional>
#include <string>

#include <term/key.hpp>

#include "keys/builtin_keys.hpp"
#include "keys/hotkeys.hpp"
#include "keys/order_limits.hpp"
#include "vornix/core/config_check.hpp"

namespace vornix::tui {

namespace {

// Every press that fires `later` also fires `earlier`, which is tried first:
// a binding matches its own modifiers, and without Shift when it has Shift.
bool covers(const ParsedHotkey& earlier, const ParsedHotkey& later) {
  if (earlier.code != later.code || earlier.ch != later.ch) return false;
  if (earlier.modifiers == later.modifiers) return true;
  // An earlier Shift+F also fires on an F reported without Shift, so a later plain F is never
  // reached. The other way round both work: an earlier F does not match a press that carries
  // Shift.
  term::Modifiers without_shift = earlier.modifiers;
  without_shift.shift = false;
  return earlier.modifiers.shift && !later.modifiers.shift && later.modifiers == without_shift;
}

// Terminals report Ctrl with a character only as a control byte, so only
// the characters some control byte decodes to (a to z, Space, \ ] ^ _) can
// arrive with Ctrl. For the others they send the character alone, another
// key (Ctrl+2 is Ctrl+Space, Ctrl+8 Backspace) or nothing.
bool terminals_report_ctrl_with(char32_t ch) {
  // Asks the key decoder itself about each single byte instead of keeping a list, so the answer
  // follows what the decoder really yields. A byte that does not decode to exactly one key is no
  // match.
  for (int byte = 0; byte <= 0x7F; ++byte) {
    const auto keys = term::decode_keys(std::string(1, static_cast<char>(byte)));
    if (keys.size() == 1 && keys.front() == term::KeyEvent::character(ch, term::Modifiers{.ctrl = true})) return true;
  }
  return false;
}

}  // namespace

std::vector<std::vector<std::string>> hotkey_problems(const std::vector<core::HotkeyBinding>& bindings,
                                                      const core::AccountConfig& limits) {
  std::vector<std::optional<ParsedHotkey>> parsed;
  parsed.reserve(bindings.size());
  for (const auto& binding : bindings) parsed.push_back(parse_hotkey(binding.key));

  std::vector<std::vector<std::string>> problems(bindings.size());
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    std::vector<std::string>& reasons = problems[i];
    // The key tests form one chain, so a binding gets at most one reason about its key. A key that
    // does not parse must be caught first, since the later branches read parsed[i].
    if (!parsed[i]) {
      reasons.emplace_back(
          "not a key name: the key must be one printable ASCII character or Enter, Esc, Tab, Backspace, Up, "
          "Down, Left, Right or Space, after Shift+, Alt+ or Ctrl+");
    } else if (const auto builtin = builtin_key_taking(parsed[i]->code, parsed[i]->ch, parsed[i]->modifiers)) {
      reasons.push_back("taken by the built-in key " + *builtin);
    } else if (parsed[i]->modifiers.ctrl && parsed[i]->code == term::KeyCode::Char &&
               !terminals_report_ctrl_with(parsed[i]->ch)) {
      // Space is spelled out because a bare blank would not show in the message. The cast keeps
      // the character, as parse_hotkey accepts only 0x20 to 0x7E.
      const std::string key = parsed[i]->ch == U' ' ? "Space" : std::string(1, static_cast<char>(parsed[i]->ch));
      reasons.push_back("terminals cannot report Ctrl and " + key + " together (they send " + key +
                        " alone, another key or nothing), so it never fires");
    } else {
      // Only the first earlier binding that covers this one is named, because that is the one
      // find_hotkey would return. Bindings that do not parse are passed over, as they are there.
      for (std::size_t earlier = 0; earlier < i; ++earlier) {
        if (parsed[earlier] && covers(*parsed[earlier], *parsed[i])) {
          reasons.push_back("taken by hotkey " + std::to_string(earlier + 1) + " (" +
                            core::printable(bindings[earlier].key) + "), which comes first");
          break;
        }
      }
    }
    // Runs whatever the key tests found, so one binding can have a key reason and value reasons
    // together.
    for (auto& reason : core::hotkey_value_problems(bindings[i], limits)) reasons.push_back(std::move(reason));
  }
  return problems;
}

std::vector<std::string> configuration_warnings(const std::vector<std::string>& unknown_keys,
                                                const core::Config& config) {
  std::vector<std::string> warnings = unknown_keys;
  for (auto& problem : core::broker_problems(config.broker)) warnings.push_back(std::move(problem));
  if (auto live = live_without_limits_warning(config.account)) warnings.push_back(std::move(*live));
  for (auto& problem : core::watchlist_problems(config.watchlist)) warnings.push_back(std::move(problem));
  const std::vector<core::HotkeyBinding>& bindings = config.hotkeys;
  const auto problems = hotkey_problems(bindings, config.account);
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    // One line for each reason, so a hotkey with two reasons adds two to the count given to the
    // trader.
    for (const auto& reason : problems[i]) {
      warnings.push_back("hotkey " + std::to_string(i + 1) + " (" + core::printable(bindings[i].key) +
                         "): " + reason);
    }
  }
  return warnings;
}

std::string warnings_status(std::size_t count) {
  if (count == 0) return {};
  return std::to_string(count) + (count == 1 ? " configuration warning" : " configuration warnings") +
         " — ? for details";
}

}  // namespace vornix::tui
