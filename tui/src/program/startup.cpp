#include "startup.hpp"

#include <iostream>

#include "debug_log.hpp"
#include "keys/hotkey_check.hpp"
#include "vornix/core/config_check.hpp"
#include "vornix/core/credentials.hpp"

namespace vornix::tui {

namespace {

constexpr int kConfigErrorStatus = 1;

}  // namespace

std::expected<Startup, CliExit> start_up(const Cli& cli) {
  std::optional<std::filesystem::path> given;
  if (cli.config) given = std::filesystem::path(*cli.config);

  core::Result<core::LoadedConfig> loaded = core::load_config_checked(given);
  if (!loaded) {
    std::cerr << "Config error: " << loaded.error().display() << "\n" << std::flush;
    return std::unexpected(CliExit{kConfigErrorStatus});
  }

  Startup startup{std::move(loaded->config), {}, {}, {}};
  startup.warnings = configuration_warnings(loaded->unknown_keys, startup.config);
  if (given) {
    startup.config_path = *given;
  } else if (auto default_path = core::default_config_path()) {
    startup.config_path = std::move(*default_path);
  }
  // Without a known path there is no file to rewrite, so nothing to migrate.
  if (!startup.config_path.empty()) {
    auto migration = core::migrate_credentials(startup.config, startup.config_path);
    if (!migration.moved.empty()) startup.notices.push_back(std::move(migration.moved));
    if (!migration.problem.empty()) {
      // A password left in the file is also a warning: listed by ? and on
      // standard error at the end.
      startup.notices.push_back(migration.problem);
      startup.warnings.push_back(std::move(migration.problem));
    }
  }

  // The command line's log wins; the configured one is then not even opened.
  if (cli.debug_log) {
    init_debug_log(*cli.debug_log);
  } else if (startup.config.tui.debug_log) {
    init_debug_log(*startup.config.tui.debug_log);
  }
  return startup;
}

}  // namespace vornix::tui
