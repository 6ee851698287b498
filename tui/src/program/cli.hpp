#pragma once
// The command line of vornix-tui: `-c/--config CONFIG` and
// `--debug-log DEBUG_LOG`, `--connect` (connect at start-up, as the c key
// does), `--demo` (with -c: mark the screen as the demo broker's, as
// scripts/run starts it; without -c: start the installed demo), `--keep`
// (the demo's files stay after it ends), `--check-config` (report the
// configuration's warnings and end), plus -h/--help and -V/--version. No
// positional arguments.

#include <expected>
#include <optional>
#include <string>

namespace vornix::tui {

inline constexpr const char* kProgramName = "vornix-tui";
inline constexpr const char* kVersion = "0.9.9 (550e10f7)";

struct Cli {
  std::optional<std::string> config;     // path of the configuration file
  std::optional<std::string> debug_log;  // overrides the configuration's tui.debug_log
  bool connect = false;                  // connect at start-up
  bool demo = false;                     // the broker is the local demo broker
  bool keep = false;                     // the demo started without -c keeps its files
  bool check_config = false;             // report the configuration's warnings and end
};

// The program ends here with this status: 0 after help or version was
// printed (standard output), 2 after a command line that does not parse was
// reported with a usage line (standard error).
struct CliExit {
  int status;
};

std::expected<Cli, CliExit> parse_cli(int argc, const char* const* argv);

}  // namespace vornix::tui
