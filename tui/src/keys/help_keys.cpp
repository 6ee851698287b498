/*
 * Opens, scrolls and closes the help popup through two fields of the App, leaving the mode
 * untouched so that closing returns to it. While closed, it claims only the opening keys.
 */
#include "keys/help_keys.hpp"

#include <algorithm>
#include <cstdint>

namespace vornix::tui {

namespace {

using term::KeyCode;

constexpr std::size_t kPage = 10;

bool opens_help(const App& app, const term::KeyEvent& key) {
  if (key.code == KeyCode::F1) return true;
  const bool question = key.code == KeyCode::Char && key.ch == U'?';
  return question && (app.mode == Mode::Normal || app.mode == Mode::AccountSwitch || app.mode == Mode::MessageLog);
}

bool is_char(const term::KeyEvent& key, char32_t c) { return key.code == KeyCode::Char && key.ch == c; }

}  // namespace

bool help_key(App& app, const term::KeyEvent& key) {
  if (!app.help_open) {
    if (!opens_help(app, key)) return false;
    app.help_open = true;
    app.help_scroll = 0;
    return true;
  }
  // The popup clamps a scroll past its last page when it draws.
  std::size_t& scroll = app.help_scroll;
  if (key.code == KeyCode::Esc || key.code == KeyCode::F1 || is_char(key, U'q') || is_char(key, U'?')) {
    app.help_open = false;
  } else if (key.code == KeyCode::Down || is_char(key, U'j')) {
    ++scroll;
  } else if (key.code == KeyCode::Up || is_char(key, U'k')) {
    // The scroll is unsigned: subtracting at 0 would wrap to a huge value.
    scroll -= scroll > 0 ? 1 : 0;
  } else if (key.code == KeyCode::PageDown || is_char(key, U' ')) {
    scroll += kPage;
  } else if (key.code == KeyCode::PageUp) {
    scroll -= std::min(scroll, kPage);
  } else if (key.code == KeyCode::Home) {
    scroll = 0;
  } else if (key.code == KeyCode::End) {
    // Half the maximum is past any real page yet leaves room for further downward steps before the
    // next draw clamps it.
    scroll = SIZE_MAX / 2;
  }
  return true;
}

}  // namespace vornix::tui
