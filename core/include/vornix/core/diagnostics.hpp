#pragma once
// Bracket-tagged diagnostic lines on standard error ("[state] ...", "[ws] ...").
//
// debug_line writes only while VORNIX_DEBUG is set (read once, cached);
// diagnostic_line always writes (the "[order]", "[auth]" and "[ibkr]" lines).
// While the terminal owns the screen, the terminal application may route the
// lines elsewhere with set_diagnostic_sink, so they never garble it.
//
// The lines carry server text (response bodies, frame parts). When standard
// error is a terminal, its control characters would act there (move the
// cursor, retitle the window, clear the screen), so every line that reaches
// a terminal goes through escape_controls; a file or a pipe receives the
// text unchanged.

#include <functional>
#include <string>
#include <string_view>

namespace vornix::core {

// True when VORNIX_DEBUG was set (to valid UTF-8) when first asked.
bool debug_enabled();

void debug_line(std::string_view line);
void diagnostic_line(std::string_view line);

// Receives each line (without its newline) instead of standard error; an
// empty function restores standard error. Thread-safe.
void set_diagnostic_sink(std::function<void(std::string_view)> sink);

// Writes one line and a line feed to standard error and flushes: as it is
// when standard error is a file or a pipe, through escape_controls when it
// is a terminal. Every diagnostic line that reaches standard error, at once
// or held back by a sink and written later, goes this way.
void write_stderr_line(std::string_view line);

// The text with its control characters in a visible form: C0 controls
// other than line feed and tab, and DEL, as "\x1b"; C1 controls (U+0080 to
// U+009F) as "\u009b"; bytes that are not valid UTF-8 as "\xff". Line
// feed, tab and all other valid UTF-8 text pass unchanged.
std::string escape_controls(std::string_view text);

}  // namespace vornix::core
