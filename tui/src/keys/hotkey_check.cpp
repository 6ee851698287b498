#include "keys/hotkey_check.hpp"

#include <optional>

#include "keys/builtin_keys.hpp"
#include "keys/hotkeys.hpp"
#include "vornix/core/config_check.hpp"

namespace vornix::tui {

namespace {

// Every press that fires `later` also fires `earlier`, which is tried first:
// a binding matches its own modifiers, and without Shift when it has Shift.
bool covers(const ParsedHotkey& earlier, const ParsedHotkey& later) {
  if (earlier.code != later.code || earlier.ch != later.ch) return false;
  if (earlier.modifiers == later.modifiers) return true;
  term::Modifiers without_shift = earlier.modifiers;
  without_shift.shift = false;
  return earlier.modifiers.shift && !later.modifiers.shift && later.modifiers == without_shift;
}

}  // namespace

std::vector<std::vector<std::string>> hotkey_problems(const std::vector<core::HotkeyBinding>& bindings) {
  std::vector<std::optional<ParsedHotkey>> parsed;
  parsed.reserve(bindings.size());
  for (const auto& binding : bindings) parsed.push_back(parse_hotkey(binding.key));

  std::vector<std::vector<std::string>> problems(bindings.size());
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    std::vector<std::string>& reasons = problems[i];
    if (!parsed[i]) {
      reasons.emplace_back(
          "not a key name: the key must be one printable ASCII character or Enter, Esc, Tab, Backspace, Up, "
          "Down, Left, Right or Space, after Shift+, Alt+ or Ctrl+");
    } else if (const auto builtin = builtin_key_taking(parsed[i]->code, parsed[i]->ch, parsed[i]->modifiers)) {
      reasons.push_back("taken by the built-in key " + *builtin);
    } else {
      for (std::size_t earlier = 0; earlier < i; ++earlier) {
        if (parsed[earlier] && covers(*parsed[earlier], *parsed[i])) {
          reasons.push_back("taken by hotkey " + std::to_string(earlier + 1) + " (" +
                            core::printable(bindings[earlier].key) + "), which comes first");
          break;
        }
      }
    }
    for (auto& reason : core::hotkey_value_problems(bindings[i])) reasons.push_back(std::move(reason));
  }
  return problems;
}

std::vector<std::string> configuration_warnings(const std::vector<std::string>& unknown_keys,
                                                const std::vector<core::HotkeyBinding>& bindings) {
  std::vector<std::string> warnings = unknown_keys;
  const auto problems = hotkey_problems(bindings);
  for (std::size_t i = 0; i < bindings.size(); ++i) {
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
