#pragma once
// The configuration tests' scratch HOME and whole-file helpers: the tests'
// shared support (vornix/testing/test_support.hpp) under this namespace.

#include <sys/resource.h>

#include <csignal>

#include "vornix/testing/test_support.hpp"

namespace vornix::core::testing {

// While alive, no file of this process may grow past `bytes`: a write past
// it fails with "File too large", as one on a full disk fails (SIGXFSZ is
// ignored meanwhile).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit small = old_limit_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int);
};

using vornix::testing::read_file;
using vornix::testing::ScopedHome;
using vornix::testing::TempDir;
using vornix::testing::write_file;

}  // namespace vornix::core::testing
