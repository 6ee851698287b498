#include <iostream>
#include <utility>

#include "app/app.hpp"
#include "check_config.hpp"
#include "cli.hpp"
#include "demo_launch.hpp"
#include "keys/hotkey_check.hpp"
#include "keys/normal_key.hpp"
#include "quit_signals.hpp"
#include "run_tui.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
  auto cli = vornix::tui::parse_cli(argc, argv);
  if (!cli) return cli.error().status;
  if (cli->check_config) return vornix::tui::check_config(*cli);
  if (cli->demo && !cli->config) return vornix::tui::start_installed_demo(*cli);

  auto startup = vornix::tui::start_up(*cli);
  if (!startup) return startup.error().status;

  // The editor form and the start-up values come with the record.
  vornix::tui::App app(std::move(startup->config), std::move(startup->config_path));
  app.demo = cli->demo;
  app.config_warnings = std::move(startup->warnings);
  if (cli->connect) vornix::tui::connect_key(app);
  // The first screen says so; the help popup (?) lists them.
  if (!app.config_warnings.empty()) app.status = vornix::tui::warnings_status(app.config_warnings.size());
  for (auto& notice : startup->notices) app.status = std::move(notice);
  auto ran = vornix::tui::run_tui(app);
  // Once the terminal is given back, the warnings stay readable.
  vornix::tui::write_warnings(std::cerr, app.config_warnings);
  if (!ran) {
    std::cerr << "TUI error: " << ran.error().message << "\n" << std::flush;
    return 1;
  }
  // Ended by SIGTERM, SIGHUP or SIGINT, after the same shutdown as "q": the
  // process dies of that signal, as its parent expects.
  if (ran->signal != 0) vornix::tui::end_by_signal(ran->signal);
  return 0;
}
