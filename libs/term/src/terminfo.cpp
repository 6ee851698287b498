#include "terminfo.hpp"

#include <string>

// Last: its capability macros (lines, columns, ...) must not reach the
// headers above.
#include <term.h>

namespace terminfo {

bool load(const char* name) {
  int error = 0;
  // No descriptor: nothing is asked of the terminal here.
  return setupterm(name, -1, &error) == 0;
}

void unload() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

std::string string_capability(const char* name) {
  const char* value = tigetstr(name);
  // (char*)-1: not a string capability in this description.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

int number_capability(const char* name) {
  const int value = tigetnum(name);
  return value < 0 ? -1 : value;
}

bool flag_capability(const char* name) { return tigetflag(name) > 0; }

std::string expand(const std::string& format, int first, int second) {
  const char* value = tiparm(format.c_str(), first, second);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace terminfo
