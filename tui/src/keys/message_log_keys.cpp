/*
 * Handles keys for the message log popup. All scrolling goes through one offset in the app,
 * counted in lines back from the newest message, so 0 is the end and larger values are older.
 * Opening resets it, and closing changes only the mode.
 */
#include "keys/message_log_keys.hpp"

#include <cstddef>

namespace vornix::tui {

namespace {

constexpr std::size_t kPage = 10;
// Home scrolls "all the way up": the popup stops at the first line.
constexpr std::size_t kTop = static_cast<std::size_t>(-1) / 2;

void scroll_up(App& app, std::size_t lines) {
  // Comparing with kTop - lines before adding keeps the sum from passing kTop or wrapping: at
  // kTop, one more step up stays at kTop.
  app.message_log_scroll = app.message_log_scroll > kTop - lines ? kTop : app.message_log_scroll + lines;
}

void scroll_down(App& app, std::size_t lines) {
  // The offset is unsigned, so subtracting 10 from 4 would wrap to a huge value; it becomes 0
  // instead.
  app.message_log_scroll = app.message_log_scroll > lines ? app.message_log_scroll - lines : 0;
}

}  // namespace

void open_message_log(App& app) {
  app.message_log_scroll = 0;
  app.mode = Mode::MessageLog;
}

void message_log_key(App& app, const term::KeyEvent& key) {
  using term::KeyCode;
  switch (key.code) {
    case KeyCode::Esc: app.mode = Mode::Normal; return;
    case KeyCode::Up: scroll_up(app, 1); return;
    case KeyCode::Down: scroll_down(app, 1); return;
    case KeyCode::PageUp: scroll_up(app, kPage); return;
    case KeyCode::PageDown: scroll_down(app, kPage); return;
    case KeyCode::Home: app.message_log_scroll = kTop; return;
    case KeyCode::End: app.message_log_scroll = 0; return;
    case KeyCode::Char:
      if (key.ch == U'q' || key.ch == U'm') app.mode = Mode::Normal;
      if (key.ch == U'k') scroll_up(app, 1);
      if (key.ch == U'j') scroll_down(app, 1);
      return;
    default: return;
  }
}

}  // namespace vornix::tui
