// Drawing on the ncurses backend: colour pairs, cells, and each frame
// collected and written in one go.

#include "terminal_impl.hpp"

#include <term/terminal.hpp>
#include <term/unicode.hpp>

#include "signal_restore.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

namespace term {

namespace {

// Writes all of `bytes` to `fd`: a write may take only part of them, be
// interrupted by a signal, or find a non-blocking descriptor full.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

int Terminal::Impl::color_number(Color c, bool foreground, attr_t& attrs) const {
  if (c == Color::Reset) return default_colors ? -1 : (foreground ? COLOR_WHITE : COLOR_BLACK);
  const int n = static_cast<int>(c) - static_cast<int>(Color::Black);  // 0..15
  if (n < 8 || bright_colors) return n;
  // Eight-colour terminals: the bright half shows as bold of the base colour.
  if (foreground) attrs |= A_BOLD;
  return n - 8;
}

short Terminal::Impl::pair_for(Color fg, Color bg, attr_t& attrs) {
  if (!colors) return 0;
  const int f = color_number(fg, true, attrs);
  const int b = color_number(bg, false, attrs);
  if (f == -1 && b == -1) return 0;
  const int key = (f + 1) * 32 + (b + 1);
  if (auto it = pairs.find(key); it != pairs.end()) return it->second;
  if (next_pair >= COLOR_PAIRS) return 0;  // out of pairs: default colours rather than garbage
  const short pair = next_pair++;
  init_pair(pair, static_cast<short>(f), static_cast<short>(b));
  pairs.emplace(key, pair);
  return pair;
}

void Terminal::Impl::write_cell(int x, int y, const Cell& cell) {
  wchar_t text[CCHARW_MAX + 1] = {};
  std::size_t count = 0;
  std::string_view rest = cell.symbol;
  while (!rest.empty() && count < CCHARW_MAX) {
    const auto step = decode_utf8(rest);
    text[count++] = static_cast<wchar_t>(step.code_point);
    rest.remove_prefix(step.length);
  }
  if (count == 0) text[count++] = L' ';
  attr_t attrs = cell.bold ? A_BOLD : A_NORMAL;
  const short pair = pair_for(cell.fg, cell.bg, attrs);
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  // Writing the bottom-right cell reports ERR (the cursor cannot move past
  // it) although the character is placed; per-cell results are not errors.
  mvwadd_wch(stdscr, y, x, &cc);
}

bool Terminal::Impl::fits_ncurses_buffer(std::size_t cells) const {
  // The most one cell can cost: a cursor movement, the attributes and both
  // colours set anew, and a character of several code points.
  constexpr std::size_t kMostBytesPerCell = 80;
  return cells * kMostBytesPerCell < ncurses_buffer;
}

// ncurses' doupdate, its output collected and written in one go (see
// frame_fd); an update small enough goes straight to the terminal, as the
// one write ncurses makes of it.
bool Terminal::Impl::update_screen(std::size_t cells) {
  if (wnoutrefresh(stdscr) == ERR) return false;
  const int ncurses_fd = ::fileno(out);
  if (fits_ncurses_buffer(cells) || frame_fd < 0 || std::fflush(out) != 0 ||
      ::dup3(frame_fd, ncurses_fd, O_CLOEXEC) < 0) {
    return doupdate() != ERR;
  }
  const bool updated = doupdate() != ERR;
  // Back to the terminal whatever doupdate did; without that every later
  // write, the restore's included, would go to the memory file.
  while (::dup3(terminal_fd, ncurses_fd, O_CLOEXEC) < 0) {
    if (errno != EINTR && errno != EBUSY) return false;
  }
  const bool collected = collect_frame();
  // Rewound whatever happened, so that no frame is ever written twice: only
  // the bytes before the file position are read. The file keeps its pages
  // for the next frame instead of giving them back every time.
  const bool emptied = ::lseek(frame_fd, 0, SEEK_SET) == 0;
  if (!collected || !emptied) return false;
  return write_all(ncurses_fd, frame_bytes) && updated;
}

// Reads what doupdate wrote to the memory file into frame_bytes.
bool Terminal::Impl::collect_frame() {
  const off_t size = ::lseek(frame_fd, 0, SEEK_CUR);
  if (size < 0) return false;
  frame_bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < frame_bytes.size()) {
    const ssize_t n = ::pread(frame_fd, frame_bytes.data() + got, frame_bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Hands ncurses the cells of rows [top, bottom) that differ from the frame
// on the screen (all of them when there is none).
std::size_t Terminal::Impl::write_changed_cells(int top, int bottom) {
  std::size_t written = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < width; ++x) {
      const Cell& cell = current.at(x, y);
      // The right half of a wide character is drawn with its left half.
      if (cell.covered()) continue;
      if (previous_valid && cell == previous.at(x, y)) {
        // A wide character's right half may have changed on its own (it was
        // a character, now it is covered, or the other way round).
        const bool wide = x + 1 < width && current.at(x + 1, y).covered();
        if (!wide || current.at(x + 1, y) == previous.at(x + 1, y)) continue;
      }
      write_cell(x, y, cell);
      ++written;
    }
  }
  return written;
}

Result<void> Terminal::draw(const std::function<void(Buffer&, const Rect&)>& render) {
  Impl& t = *impl_;
  if (!t.active) return fail("the terminal has been restored");
  const auto [w, h] = t.current_size();
  // Continued after a stop: the terminal shows nothing of the last frame.
  if (detail::take_repaint()) t.previous_valid = false;
  t.apply_size(w, h);

  t.current.clear();
  render(t.current, t.current.area());

  const std::size_t cells = t.write_changed_cells(0, t.height);
  if (!t.update_screen(cells)) return fail("cannot write to the terminal");
  std::swap(t.current, t.previous);
  t.previous_valid = true;
  return {};
}

Result<bool> Terminal::draw_part(const Rect& part, const std::function<void(Buffer&, const Rect&)>& render) {
  Impl& t = *impl_;
  if (!t.active) return fail("the terminal has been restored");
  if (!t.previous_valid || t.size_may_have_changed() || detail::repaint_pending()) return false;
  // Whole rows: a wide character is never cut at the part's edge.
  const int top = std::clamp(part.y, 0, t.height);
  const int bottom = std::clamp(part.y + part.height, top, t.height);
  const Rect rows{0, top, t.width, bottom - top};

  t.current.clear(rows);
  render(t.current, part.intersection(rows));

  const std::size_t cells = t.write_changed_cells(top, bottom);
  if (!t.update_screen(cells)) return fail("cannot write to the terminal");
  // The last frame is the one before with these rows replaced.
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < t.width; ++x) t.previous.at(x, y) = t.current.at(x, y);
  }
  return true;
}

}  // namespace term
