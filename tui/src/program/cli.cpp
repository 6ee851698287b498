/*
 * Parses the command line with CLI11 into local variables, then copies them into a Cli once
 * parsing has succeeded. Help, version and errors leave through the same exception path and come
 * back as a CliExit, so the caller gets either complete options or a status to end with.
 */
#include "cli.hpp"

#include <CLI/CLI.hpp>

#include <iostream>

namespace vornix::tui {

namespace {

constexpr int kUsageErrorStatus = 2;

std::string failure_with_usage(const CLI::App* app, const CLI::Error& error) {
  return std::string("error: ") + error.what() + "\n\nUsage: " + app->get_name() +
         " [OPTIONS]\n\nFor more information, try --help.\n";
}

}  // namespace

std::expected<Cli, CliExit> parse_cli(int argc, const char* const* argv) {
  CLI::App app{"Vornix Trader TUI", kProgramName};
  app.set_help_flag("-h,--help", "Print help");
  app.set_version_flag("-V,--version", std::string(kProgramName) + " " + kVersion,
                       "Print version");
  // Used by app.exit below when it reports an error; help and version texts do not pass through
  // it.
  app.failure_message(failure_with_usage);

  // CLI11 keeps references to these locals and fills them during parse, so they must live until
  // then.
  std::string config;
  std::string debug_log;
  CLI::Option* config_option =
      app.add_option("-c,--config", config, "Path to config file")->type_name("CONFIG");
  CLI::Option* debug_log_option =
      app.add_option("--debug-log", debug_log,
                     "Write debug logs to this file (overrides config tui.debug_log)")
          ->type_name("DEBUG_LOG");

  bool connect = false;
  bool demo = false;
  app.add_flag("--connect", connect, "Connect to the configured broker at start-up, as the c key does");
  app.add_flag("--demo", demo,
               "Without -c: start the demo (vornix-demo installed beside this program) and connect to it; "
               "with -c: mark the screen as the demo broker's (scripts/run sets it)");
  bool keep = false;
  app.add_flag("--keep", keep, "With --demo and no -c: keep the demo's files (its order journal) after it ends");
  bool check_config = false;
  app.add_flag("--check-config", check_config,
               "Print the configuration's warnings; exit 1 when there is any (or the file does not load), else 0");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 prints help, version and errors itself; its own exit codes differ
    // by error kind, the program's do not.
    const int code = app.exit(error);
    // Help and version are thrown too, but with code 0, which is kept; an unknown option has a
    // nonzero code and becomes 2.
    return std::unexpected(CliExit{code == 0 ? 0 : kUsageErrorStatus});
  }

  Cli cli;
  // The count tells an option that was not given from its empty default string, so the field stays
  // unset.
  if (config_option->count() > 0) cli.config = config;
  if (debug_log_option->count() > 0) cli.debug_log = debug_log;
  cli.connect = connect;
  cli.demo = demo;
  cli.keep = keep;
  cli.check_config = check_config;
  return cli;
}

}  // namespace vornix::tui
