#pragma once
// `vornix-tui --demo` without -c, on an installed vornix: the demo exactly as
// scripts/run starts it from a source tree (the same script, installed as
// libexec/vornix/run), with this program and the vornix-demo beside it.

#include "cli.hpp"

namespace vornix::tui {

// Replaces the process with the demo's runner: `run --demo [--keep]
// [--debug-log FILE]`, which starts vornix-demo on a free port of
// 127.0.0.1, gives it a keyring, a configuration and a HOME of its own in a
// temporary directory, runs this program connected to it and removes all of
// it at the end (unless --keep). Returns only when the runner cannot be
// started: the reason is on standard error, the result is the exit status 1.
int start_installed_demo(const Cli& cli);

}  // namespace vornix::tui
