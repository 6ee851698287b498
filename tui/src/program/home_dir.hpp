#pragma once
// The home directory as the terminal application's files see it: the value
// of HOME, or "." (the working directory) when HOME is unset or is not valid
// UTF-8 text.

#include <string>

namespace vornix::tui {

std::string home_or_working_dir();

}  // namespace vornix::tui
