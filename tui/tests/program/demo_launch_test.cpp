// `vornix-tui --demo` without -c: the real binary, outside an installation
// (its installed run is tested by packaging/tests/install_test.sh).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_support.hpp"

namespace vornix::tui {
namespace {

// Where the installed demo's pieces are not beside the program (a build
// tree), --demo without -c says what it needs and ends.
TEST(DemoWithoutConfig, OutsideAnInstallationSaysWhatItNeeds) {
  testing::TempDir temp;
  const auto err_path = temp.path() / "stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::execl(VORNIX_TUI_BINARY, VORNIX_TUI_BINARY, "--demo", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
  ASSERT_TRUE(WIFEXITED(wait_status));
  const std::string err = testing::read_file(err_path);
  EXPECT_EQ(WEXITSTATUS(wait_status), 1);
  EXPECT_NE(err.find("--demo without -c needs an installed vornix"), std::string::npos) << err;
  EXPECT_NE(err.find("scripts/run --demo"), std::string::npos) << err;
}
}  // namespace
}  // namespace vornix::tui
