/*
 * Runs the configuration check as a load followed by a warnings pass, turning either kind of
 * trouble into exit status 1.
 */
#include "check_config.hpp"

#include <filesystem>
#include <iostream>
#include <optional>

#include "keys/hotkey_check.hpp"
#include "vornix/core/config_check.hpp"

namespace vornix::tui {

void write_warnings(std::ostream& out, const std::vector<std::string>& warnings) {
  for (const auto& warning : warnings) out << "Config warning: " << warning << "\n";
  out << std::flush;
}

int check_config(const Cli& cli) {
  std::optional<std::filesystem::path> given;
  // Without -c the path stays empty, which leaves the choice of file to the loader.
  if (cli.config) given = std::filesystem::path(*cli.config);
  auto loaded = core::load_config_checked(given);
  if (!loaded) {
    std::cerr << "Config error: " << loaded.error().display() << "\n" << std::flush;
    return 1;
  }
  // Unknown keys are passed separately because the loaded config has no place for them.
  const auto warnings = configuration_warnings(loaded->unknown_keys, loaded->config);
  if (warnings.empty()) {
    std::cout << "No configuration warnings\n" << std::flush;
    return 0;
  }
  write_warnings(std::cout, warnings);
  return 1;
}

}  // namespace vornix::tui
