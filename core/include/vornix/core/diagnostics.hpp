#pragma once
// Bracket-tagged diagnostic lines on standard error ("[state] ...", "[ws] ...").
//
// debug_line writes only while VORNIX_DEBUG is set (read once, cached);
// diagnostic_line always writes (the "[order]", "[auth]" and "[ibkr]" lines).
// While the terminal owns the screen, the terminal application may route the
// lines elsewhere with set_diagnostic_sink, so they never garble it.

#include <functional>
#include <string_view>

namespace vornix::core {

// True when VORNIX_DEBUG was set (to valid UTF-8) when first asked.
bool debug_enabled();

void debug_line(std::string_view line);
void diagnostic_line(std::string_view line);

// Receives each line (without its newline) instead of standard error; an
// empty function restores standard error. Thread-safe.
void set_diagnostic_sink(std::function<void(std::string_view)> sink);

}  // namespace vornix::core
