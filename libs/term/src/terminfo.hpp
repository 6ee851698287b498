#pragma once
// Private to the backend: the terminfo database through ncurses' tinfo
// library. Kept apart because <term.h> declares a struct named `term` and a
// macro for every capability name, which would clash with this library.
// Main thread only (tinfo keeps one current description per process).

#include <string>

namespace terminfo {

// Makes the description named `name` (TERM's when null) the one the other
// calls read; false when there is none.
bool load(const char* name);
// Drops the loaded description.
void unload();

// A string capability of the loaded description, or empty without it.
std::string string_capability(const char* name);
// A number capability, or -1 without it.
int number_capability(const char* name);
bool flag_capability(const char* name);

// A parameterised capability's format with up to two parameters filled in.
std::string expand(const std::string& format, int first, int second);

}  // namespace terminfo
