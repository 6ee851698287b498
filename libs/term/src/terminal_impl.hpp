#pragma once
// The ncurses backend's state behind Terminal, shared by its set-up and
// tear-down (terminal.cpp), its drawing (terminal_draw.cpp) and its input
// (terminal_input.cpp).

#include <term/terminal.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <string>

#include <termios.h>

// curses' function-like macros (clear(), erase(), ...) would rewrite member
// calls of the same names; <term.h> is left out because its struct term
// clashes with this library's namespace (tigetstr comes from curses.h).
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace term {

// A failed system call's text: what was being done, then errno's message.
inline std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct Terminal::Impl {
  TerminalOptions options;
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  termios saved{};
  bool active = false;
  bool own_alternate_screen = false;  // entered by us: the description has no smcup
  // One frame, one write: ncurses writes a large frame in several pieces
  // (each time its buffer is full), and a terminal emulator may show the
  // screen between two of them. While doupdate runs, the descriptor ncurses
  // writes to (fileno(out), our own duplicate of the terminal) is pointed at this
  // memory file; afterwards it points at the terminal again (`terminal_fd`,
  // a second duplicate kept for that) and the collected bytes go out in one
  // write. -1 when no memory file could be made: frames go out as ncurses
  // writes them.
  int frame_fd = -1;
  int terminal_fd = -1;
  std::string frame_bytes;
  // The size of ncurses' output buffer: (LINES + 2) x (COLS + 6) bytes of
  // the size the terminal had at open; a resize does not change it.
  std::size_t ncurses_buffer = 0;
  int width = 0;
  int height = 0;

  Buffer current;
  Buffer previous;
  bool previous_valid = false;

  std::string pending;  // input bytes read but not yet decoded
  int winch_pipe[2] = {-1, -1};
  // What read_event waits on, made once: the input, the resize pipe and the
  // options' wake_fd. One wait per quote at ten quotes a second costs less
  // this way than handing poll() the three descriptors every time.
  int wait_set = -1;
  struct sigaction previous_winch{};

  bool colors = false;
  bool bright_colors = false;   // 16 colours available
  bool default_colors = false;  // use_default_colors succeeded
  std::map<int, short> pairs;   // (fg, bg) key -> colour pair number
  short next_pair = 1;

  ~Impl();
  Result<void> setup();
  Result<void> teardown();
  std::pair<int, int> query_size() const;
  // query_size when a SIGWINCH came since the last look, else the size the
  // last frame had.
  std::pair<int, int> current_size();
  // A SIGWINCH came that current_size() has not yet answered.
  bool size_may_have_changed() const;
  Result<std::size_t> read_input();
  bool input_arrives_within(int ms);
  Result<void> make_wait_set();
  void apply_size(int w, int h);
  void write_cell(int x, int y, const Cell& cell);
  // Returns how many cells it handed ncurses.
  std::size_t write_changed_cells(int top, int bottom);
  // ncurses' doupdate for an update of `cells` changed cells.
  bool update_screen(std::size_t cells);
  // Whether ncurses' output for that many cells surely fits its output
  // buffer: ncurses then writes the update in one go itself.
  bool fits_ncurses_buffer(std::size_t cells) const;
  bool collect_frame();
  short pair_for(Color fg, Color bg, attr_t& attrs);
  int color_number(Color c, bool foreground, attr_t& attrs) const;
};

}  // namespace term
