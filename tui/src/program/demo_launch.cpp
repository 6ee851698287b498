/*
 * Turns this process into the installed demo script. It finds the programs from its own place on
 * disk, checks that both can be run, hands their paths over in the environment and the options as
 * arguments, and then calls execv. Code after execv runs only when that call failed.
 */
#include "demo_launch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace vornix::tui {

int start_installed_demo(const Cli& cli) {
  std::error_code error;
  // The link resolves to the program file itself, so a symbolic link used to start it does not
  // change where the others are looked for.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::cerr << "vornix-tui: cannot find its own program file: " << error.message() << "\n";
    return 1;
  }
  // VORNIX_DEMO_RUNNER: the runner's place relative to the installed
  // programs' directory, as `cmake --install` lays them out.
  const std::filesystem::path runner = (self.parent_path() / VORNIX_DEMO_RUNNER).lexically_normal();
  const std::filesystem::path broker = self.parent_path() / "vornix-demo";
  if (::access(runner.c_str(), X_OK) != 0 || ::access(broker.c_str(), X_OK) != 0) {
    std::cerr << "vornix-tui: --demo without -c needs an installed vornix (" << runner.string() << " and "
              << broker.string() << "); in a source tree, run scripts/run --demo\n";
    return 1;
  }
  ::setenv("VORNIX_TUI_BINARY", self.c_str(), 1);
  ::setenv("VORNIX_DEMO_BINARY", broker.c_str(), 1);

  std::vector<std::string> args{runner.string(), "--demo"};
  if (cli.keep) args.emplace_back("--keep");
  if (cli.debug_log) {
    args.emplace_back("--debug-log");
    args.push_back(*cli.debug_log);
  }
  // These pointers lead into the strings of args, so args must not change from here to execv.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(runner.c_str(), argv.data());
  std::cerr << "vornix-tui: cannot start " << runner.string() << ": " << std::strerror(errno) << "\n";
  return 1;
}

}  // namespace vornix::tui
