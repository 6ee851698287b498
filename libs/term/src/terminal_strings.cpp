/*
 * Copies a terminal's control sequences out of its terminfo description into plain strings that
 * outlive it. TerminalStrings::load makes the description current, reads each capability with its
 * padding taken out, and unloads it again. Cursor movements take numbers, so their formats become
 * ParameterizedString objects, which parse the common shape once and then write the digits
 * themselves. A format of any other shape goes through terminfo::expand at each use.
 */
#include <term/terminal_strings.hpp>

#include "terminfo.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace term {

namespace {

// Takes terminfo's padding ("$<5>", "$<2*/>") out of a sequence.
std::string without_padding(std::string text) {
  // The search resumes at the place of the cut, as the text behind it has moved up: "a$<5>b" loses
  // four bytes at 1 and becomes "ab".
  for (auto at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
    const auto end = text.find('>', at + 2);
    if (end == std::string::npos) break;
    const std::string_view inside = std::string_view(text).substr(at + 2, end - at - 2);
    const bool padding = !inside.empty() && inside.find_first_not_of("0123456789.*/") == std::string_view::npos;
    // Not a delay, so it stays. Stepping over "$<" keeps the next search from finding it again for
    // ever.
    if (!padding) {
      at += 2;
      continue;
    }
    text.erase(at, end + 1 - at);
  }
  return text;
}

std::string capability(const char* name) { return without_padding(terminfo::string_capability(name)); }

void append_number(std::string& out, int value) {
  // Sixteen bytes hold any 32-bit int, sign included (11 at most), so the conversion cannot run
  // out of room.
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
  out.append(digits, end);
}

}  // namespace

ParameterizedString::ParameterizedString(std::string format) : format_(std::move(format)) {
  // ESC [ then %i (both parameters one-based), %p1%d, perhaps ;%p2%d, and
  // one final byte.
  std::string_view rest = format_;
  // Eats the piece only when it matches, so an optional piece can be tried and the parse goes on
  // from the same place.
  const auto take = [&](std::string_view piece) {
    if (rest.substr(0, piece.size()) != piece) return false;
    rest.remove_prefix(piece.size());
    return true;
  };
  if (!take("\x1b[")) return;
  offset_ = take("%i") ? 1 : 0;
  if (!take("%p1%d")) return;
  parameters_ = take(";%p2%d") ? 2 : 1;
  // Exactly one byte may be left, and it must be able to end a CSI sequence; anything more needs
  // terminfo's own interpreter.
  if (rest.size() != 1 || rest[0] < 0x40 || rest[0] > 0x7E) return;
  final_ = rest[0];
  // Set last: offset_ and parameters_ may already be filled in when a later piece fails to match,
  // and append_to uses them only when this is true. "ESC [ %i%p1%d;%p2%d H" gives offset 1, two
  // parameters and final H, so append_to(4, 9) writes ESC [5;10H.
  direct_ = true;
}

void ParameterizedString::append_to(std::string& out, int first, int second) const {
  if (!direct_) {
    // Padding that depends on a parameter shows its digits only once expanded, so it is taken out
    // here and not before.
    out += without_padding(terminfo::expand(format_, first, second));
    return;
  }
  out += "\x1b[";
  append_number(out, first + offset_);
  if (parameters_ == 2) {
    out += ';';
    append_number(out, second + offset_);
  }
  out += final_;
}

Result<TerminalStrings> TerminalStrings::load(const char* name) {
  if (!terminfo::load(name)) {
    // A null name means TERM was looked up, so the message shows TERM's value, or nothing when it
    // is unset.
    const char* shown = name != nullptr ? name : std::getenv("TERM");
    return fail(std::string("unknown terminal type \"") + (shown != nullptr ? shown : "") + "\"");
  }
  TerminalStrings s;
  s.enter_screen = capability("smcup");
  s.leave_screen = capability("rmcup");
  s.hide_cursor = capability("civis");
  s.show_cursor = capability("cnorm");
  s.clear_screen = capability("clear");
  s.exit_attributes = capability("sgr0");
  s.bold = capability("bold");
  s.original_colors = capability("op");
  // Kept raw: these are formats, and padding is removed after each expansion.
  const std::string setaf = terminfo::string_capability("setaf");
  const std::string setab = terminfo::string_capability("setab");
  // A missing number comes back as -1 and fails the test for 8 below; 256 is cut to 16. Both lists
  // therefore end up empty or of equal length, 8 to 16.
  const int colors = std::min(terminfo::number_capability("colors"), 16);
  if (!setaf.empty() && !setab.empty() && colors >= 8) {
    for (int c = 0; c < colors; ++c) {
      s.foreground.push_back(without_padding(terminfo::expand(setaf, c, 0)));
      s.background.push_back(without_padding(terminfo::expand(setab, c, 0)));
    }
  }
  // Padding goes before the parse, or a trailing "$<5>" would leave more than the final byte and
  // force the slow way.
  s.cursor_address = ParameterizedString(capability("cup"));
  s.column_address = ParameterizedString(capability("hpa"));
  s.row_address = ParameterizedString(capability("vpa"));
  s.parm_right = ParameterizedString(capability("cuf"));
  s.parm_left = ParameterizedString(capability("cub"));
  s.cursor_right = capability("cuf1");
  s.cursor_left = capability("cub1");
  s.cursor_up = capability("cuu1");
  s.cursor_down = capability("cud1");
  s.carriage_return = capability("cr");
  // With am the cursor wraps after the last column; xenl holds that wrap back until the next
  // character, so the corner can be written without scrolling.
  s.bottom_right_scrolls = terminfo::flag_capability("am") && !terminfo::flag_capability("xenl");
  // One format serves both ends: parameter 1 begins a synchronized update, 2 ends it. Without it
  // both strings keep their initial value.
  if (const std::string sync = terminfo::string_capability("Sync"); !sync.empty()) {
    s.sync_begin = without_padding(terminfo::expand(sync, 1, 0));
    s.sync_end = without_padding(terminfo::expand(sync, 2, 0));
  }
  // Only after the last read, since the calls above all need the loaded description.
  terminfo::unload();
  return s;
}

}  // namespace term
