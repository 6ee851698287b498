#pragma once
// The two keys a shell user expects of every program, in every screen:
// Ctrl+C quits (as q does in the main screen) and Ctrl+Z suspends (the
// terminal given back, the job stopped; fg brings the screen back). In raw
// mode the terminal sends them as keys, not as signals.

#include <optional>

#include <term/key.hpp>

namespace vornix::tui {

enum class ShellKey { Quit, Suspend };

std::optional<ShellKey> shell_control_key(const term::KeyEvent& key);

// Stops the whole process group with SIGTSTP, as the terminal's suspend key
// would in cooked mode: the stop handler gives the terminal back and takes
// it again once the job is continued. Returns once continued.
void suspend_job();

}  // namespace vornix::tui
