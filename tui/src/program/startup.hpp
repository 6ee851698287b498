#pragma once
// Start-up before the terminal is touched: load the configuration, move any
// credentials from it into the credential store, open the debug log.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.hpp"
#include "vornix/core/config.hpp"

namespace vornix::tui {

struct Startup {
  core::Config config;               // after the credential migration
  std::filesystem::path config_path; // where the configuration was loaded from
  std::vector<std::string> warnings; // the configuration check's findings
  std::vector<std::string> notices;  // what start-up did to the file, for the status line
};

// A configuration that cannot be loaded is reported on standard error as
// "Config error: {error}" and gives the exit status 1.
std::expected<Startup, CliExit> start_up(const Cli& cli);

}  // namespace vornix::tui
