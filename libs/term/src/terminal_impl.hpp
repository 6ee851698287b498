#pragma once
// The backend's state behind Terminal, shared by its set-up and tear-down
// (terminal.cpp), its drawing (terminal_draw.cpp), its input
// (terminal_input.cpp) and the terminal's answers to its questions
// (terminal_replies.cpp).

#include <term/frame_writer.hpp>
#include <term/terminal.hpp>
#include <term/terminal_strings.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <termios.h>

namespace term {

// A failed system call's text: what was being done, then errno's message.
inline std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Writes all of `bytes` to `fd`: a write may take only part of them, be
// interrupted by a signal, or find a non-blocking descriptor full.
bool write_all(int fd, std::string_view bytes);

struct Terminal::Impl {
  TerminalOptions options;
  termios saved{};
  bool active = false;
  std::optional<FrameWriter> writer;
  // What gives the terminal back: the synchronized update's end (when one
  // is in use), leaving the alternate screen, the plain look, the cursor.
  std::string leave;
  int width = 0;
  int height = 0;

  Buffer current;
  Buffer previous;
  bool previous_valid = false;
  std::string frame_bytes;  // one frame's bytes, written in one go

  // Synchronized updates: the sequences that open and close one, empty
  // while the terminal is not known to support them. `asked` while the
  // question put at open (see ask_for_sync) has not been answered.
  std::string sync_begin;
  std::string sync_end;
  bool sync_asked = false;

  std::string pending;  // input bytes read but not yet decoded
  int winch_pipe[2] = {-1, -1};
  // What read_event waits on, made once: the input, the resize pipe and the
  // options' wake_fd. One wait per quote at ten quotes a second costs less
  // this way than handing poll() the three descriptors every time.
  int wait_set = -1;
  struct sigaction previous_winch{};

  ~Impl();
  Result<void> setup();
  Result<void> take_screen(const TerminalStrings& strings);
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
  // Writes the bytes that bring rows [top, bottom) of the screen to
  // `current` (everything, when the screen's content is not known); with
  // `keep_in_previous`, `previous` is brought to `current` in those rows
  // on the way.
  bool write_frame(int top, int bottom, bool keep_in_previous);

  // Asks whether the terminal knows synchronized updates, and waits a short
  // while for the answer (terminal_replies.cpp).
  void ask_for_sync();
  // Takes the terminal's answers out of `pending`, wherever they are.
  void take_replies();
  void use_sync(std::string begin, std::string end);
};

}  // namespace term
