#pragma once
// The configuration check from the command line, and the warnings' form.

#include <ostream>
#include <string>
#include <vector>

#include "cli.hpp"

namespace vornix::tui {

// "Config warning: {warning}", one line each.
void write_warnings(std::ostream& out, const std::vector<std::string>& warnings);

// vornix-tui --check-config [-c FILE]: loads the configuration as start-up
// does, but moves and rewrites nothing; prints the warnings on standard
// output ("No configuration warnings" without any) and returns the exit
// status: 0 without warnings, 1 with any. A file that does not load is
// reported as at start-up ("Config error: …" on standard error, status 1).
int check_config(const Cli& cli);

}  // namespace vornix::tui
