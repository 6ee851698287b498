#pragma once
// The configuration tests' scratch HOME and whole-file helpers: the tests'
// shared support (vornix/testing/test_support.hpp) under this namespace.

#include "vornix/testing/test_support.hpp"

namespace vornix::core::testing {

using vornix::testing::read_file;
using vornix::testing::ScopedHome;
using vornix::testing::TempDir;
using vornix::testing::write_file;

}  // namespace vornix::core::testing
