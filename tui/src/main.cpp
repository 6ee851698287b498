#include <iostream>

#include "cli.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
  auto cli = vornix::tui::parse_cli(argc, argv);
  if (!cli) return cli.error().status;

  auto startup = vornix::tui::start_up(*cli);
  if (!startup) return startup.error().status;

  // The terminal loop takes over from here once it exists.
  std::cout << "Configuration loaded from " << startup->config_path.string() << "\n";
  return 0;
}
