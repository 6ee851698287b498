#pragma once
// The key press being handled: which key, and when it came. The guards
// against a held key and a repeated order measure from its time, and a
// question asked on it is answered by the same key again.

#include <chrono>

#include <term/key.hpp>

namespace vornix::tui {

using KeyClock = std::chrono::steady_clock;

struct KeyPress {
  term::KeyEvent key;
  KeyClock::time_point at{};
};

}  // namespace vornix::tui
