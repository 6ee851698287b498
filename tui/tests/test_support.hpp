#pragma once
// Scratch directories and process-wide settings (environment variables, the
// working directory) that tests change and put back: the tests' shared
// support (vornix/testing/test_support.hpp) under this namespace.

#include "vornix/testing/test_support.hpp"

namespace vornix::tui::testing {

using vornix::testing::read_file;
using vornix::testing::ScopedEnv;
using vornix::testing::ScopedWorkingDir;
using vornix::testing::TempDir;
using vornix::testing::write_file;

}  // namespace vornix::tui::testing
