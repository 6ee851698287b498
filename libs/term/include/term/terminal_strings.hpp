#pragma once
// The few control sequences the screen writes, read once from the terminal's
// terminfo description: taking and giving back the screen, clearing it, the
// cursor movements, the looks (bold, the sixteen colours) and synchronized
// updates. Nothing else of terminfo (or of curses) is used.

#include <term/error.hpp>

#include <string>
#include <vector>

namespace term {

// A capability with numeric parameters (a cursor movement). The common
// ECMA-48 forms ("ESC [ 12 ; 40 H", "ESC [ 5 C") are written directly; any
// other goes through terminfo's own expansion (tiparm).
class ParameterizedString {
 public:
  ParameterizedString() = default;
  explicit ParameterizedString(std::string format);

  bool empty() const { return format_.empty(); }
  // Appends the sequence for these parameters (cursor_address takes row
  // and column, the others one number).
  void append_to(std::string& out, int first, int second = 0) const;

 private:
  std::string format_;
  // The direct form: ESC [ first [; second] final, each plus `offset_`.
  bool direct_ = false;
  int parameters_ = 0;
  int offset_ = 0;
  char final_ = 0;
};

struct TerminalStrings {
  // The description named `name` (TERM's when null). Fails with
  // "unknown terminal type" when there is none. Padding (terminfo's "$<5>"
  // delays) is taken out: terminals that need it are long gone.
  static Result<TerminalStrings> load(const char* name);

  std::string enter_screen;     // smcup: the alternate screen, empty when it has none
  std::string leave_screen;     // rmcup
  std::string hide_cursor;      // civis
  std::string show_cursor;      // cnorm
  std::string clear_screen;     // clear: home and erase everything
  std::string exit_attributes;  // sgr0: plain look, colours included
  std::string bold;
  std::string original_colors;  // op: both colours back to the terminal's own
  // setaf / setab for colour 0 to 15 (or 0 to 7 on an eight-colour
  // terminal); empty without colours.
  std::vector<std::string> foreground;
  std::vector<std::string> background;

  ParameterizedString cursor_address;  // cup: row, column; required
  ParameterizedString column_address;  // hpa
  ParameterizedString row_address;     // vpa
  ParameterizedString parm_right;      // cuf
  ParameterizedString parm_left;       // cub
  std::string cursor_right;            // cuf1
  std::string cursor_left;             // cub1
  std::string cursor_up;               // cuu1
  std::string cursor_down;             // cud1 (never at the bottom row, where it would scroll)
  std::string carriage_return;         // cr

  // Writing the bottom-right cell scrolls the screen (auto margins without
  // the delayed wrap of xterm and its kin): that cell is never written.
  bool bottom_right_scrolls = false;

  // The description's Sync (DEC private mode 2026 on most terminals) for
  // the start and the end of an update; empty when it has none.
  std::string sync_begin;
  std::string sync_end;
};

// Synchronized updates as DEC private mode 2026, for a terminal that said
// it knows the mode when asked (see terminal.hpp).
inline constexpr const char* kSyncBegin = "\x1b[?2026h";
inline constexpr const char* kSyncEnd = "\x1b[?2026l";

}  // namespace term
