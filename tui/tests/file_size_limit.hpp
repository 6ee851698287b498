#pragma once
// A full disk without a mount: the files of this process may not grow past
// a limit (RLIMIT_FSIZE) for the scope.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

namespace vornix::tui::testing {

// Files of this process may grow no further than `limit` bytes, as on a full
// disk: a write past it fails with EFBIG (the signal that would otherwise end
// the process is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{limit, saved_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_handler_ = SIG_DFL;
};

}  // namespace vornix::tui::testing
