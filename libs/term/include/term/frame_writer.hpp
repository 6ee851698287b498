#pragma once
// A frame as the bytes a terminal needs to show it.
//
// update() compares the frame on the screen with the next one and writes
// only the cells that differ, each with its look. Between two of them it
// moves the cursor the cheapest way the terminal offers: an absolute
// address, a move along the row or down one row, or, when that is shorter
// and they need no change of look, the unchanged cells in between written
// again. The look is set only where it differs from the last cell written.
// A wide character is written with its left cell (the terminal fills both);
// writing over either half of one blanks the other, on the terminal as in
// the Buffer. redraw() starts from a cleared screen and writes every cell
// that is not blank.
//
// The writer knows, from one frame to the next, where the cursor is and
// which look is in force: the bytes of a frame assume that the terminal got
// every byte of the frames before (redraw() assumes nothing). After a cell
// in the last column the cursor's place is taken as unknown (terminals
// differ on where the next character goes).
//
// The bytes are appended to a string the caller owns and writes in one go;
// a frame costs at most a few dozen bytes a cell.

#include <term/buffer.hpp>
#include <term/terminal_strings.hpp>

#include <string>

namespace term {

class FrameWriter {
 public:
  explicit FrameWriter(TerminalStrings strings);

  // The bytes that turn rows [top, bottom) of the screen, which shows
  // `shown`, into those of `next` (both of one size).
  void update(const Buffer& shown, const Buffer& next, std::string& out, int top, int bottom);
  void update(const Buffer& shown, const Buffer& next, std::string& out) {
    update(shown, next, out, 0, next.height());
  }

  // The same, and `shown` made to hold `next`'s rows [top, bottom): only
  // the cells that differ are copied, as they are found.
  void update_in_place(Buffer& shown, const Buffer& next, std::string& out, int top, int bottom);

  // The bytes that draw all of `next`, whatever the screen shows.
  void redraw(const Buffer& next, std::string& out);

  const TerminalStrings& strings() const { return strings_; }

 private:
  // A cell's look as the terminal takes it: colour numbers (-1: the
  // terminal's own colour) and bold.
  struct Pen {
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool operator==(const Pen&) const = default;
  };

  template <typename Unchanged>
  void write_cells(const Buffer& next, int top, int bottom, std::string& out, const Unchanged& unchanged);
  void write_cell(const Buffer& next, int x, int y, bool wide, std::string& out);
  void move_to(const Buffer& next, int x, int y, std::string& out);
  // The unchanged cells from the cursor to column x of the cursor's row,
  // written again, when all of them have the look in force and they take
  // fewer than `limit` bytes.
  bool rewrite_up_to(const Buffer& next, int x, std::size_t limit);
  void set_pen(const Pen& to, std::string& out);
  Pen pen_of(const Cell& cell) const;
  int color_number(Color c, bool& bold) const;

  TerminalStrings strings_;
  bool cursor_known_ = false;
  int cursor_x_ = 0;
  int cursor_y_ = 0;
  bool pen_known_ = false;
  Pen pen_;
  std::string best_;       // the cheapest movement found so far
  std::string candidate_;  // the one being weighed
};

}  // namespace term
