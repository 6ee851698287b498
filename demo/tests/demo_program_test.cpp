// vornix-demo as a program: it prints the address it listens on (a free port
// for --port 0, the given one otherwise), refuses a bad command line, ends
// on SIGTERM, and ends by itself once the process that started it is gone.
//
// Every child here is started directly and signalled alone, and every wait
// on it is bounded (see child_process.hpp).

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "vornix/testing/child_process.hpp"

namespace vornix::demo {
namespace {

namespace e2e = vornix::tui::testing::e2e;
using vornix::testing::ChildProcess;

// Gone, or a zombie that nobody has reaped yet (its parent is gone).
bool alive(pid_t pid) {
  const std::string stat = tui::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string describe(const std::optional<int>& status) {
  if (!status) return "still running";
  if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
  return "status " + std::to_string(*status);
}

TEST(DemoProgram, PrintsItsAddressAndEndsWithItsParent) {
  // A parent shell that starts the demo, notes its process id and waits; the
  // test then kills the parent outright.
  tui::testing::TempDir dir;
  const std::string out_file = (dir.path() / "demo.out").string();
  const std::string pid_file = (dir.path() / "demo.pid").string();
  const std::string script = std::string(VORNIX_DEMO_BINARY) + " --port 0 --seed 3 > " + out_file +
                             " & echo $! > " + pid_file + "; exec sleep 120";
  ChildProcess parent({"/bin/sh", "-c", script}, dir.path() / "parent.out");
  ASSERT_EQ(parent.error(), "");
  pid_t demo = 0;
  ASSERT_TRUE(e2e::eventually([&] {
    return std::sscanf(tui::testing::read_file(pid_file).c_str(), "%d", &demo) == 1;
  }, std::chrono::seconds(30))) << "the parent shell never started the demo";

  std::string address;
  ASSERT_TRUE(e2e::eventually([&] {
    address = tui::testing::read_file(out_file);
    return address.find('\n') != std::string::npos;
  }, std::chrono::seconds(30)))
      << address;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(address, match, std::regex(R"(^vornix-demo listening on http://127\.0\.0\.1:([0-9]+)\n)")))
      << address;
  EXPECT_NE(std::stoi(match[1]), 0);
  EXPECT_TRUE(alive(demo));

  const auto parent_end = parent.end(SIGKILL);
  ASSERT_TRUE(parent_end) << "the parent shell did not end on SIGKILL";
  EXPECT_TRUE(e2e::eventually([&] { return !alive(demo); }, std::chrono::seconds(30)))
      << "vornix-demo " << demo << " outlived its parent";
  if (alive(demo)) ::kill(demo, SIGKILL);
}

TEST(DemoProgram, ListensOnTheGivenPortAndRefusesABadCommandLine) {
  tui::testing::TempDir dir;
  // Runs the demo until it says where it listens, then ends it with SIGTERM;
  // gives its output.
  const auto listen_and_end = [&](const std::string& port) {
    const auto out = dir.path() / ("demo-" + port + ".out");
    ChildProcess demo({VORNIX_DEMO_BINARY, "--port", port}, out);
    EXPECT_EQ(demo.error(), "");
    std::string said;
    EXPECT_TRUE(e2e::eventually([&] {
      said = tui::testing::read_file(out);
      return said.find('\n') != std::string::npos;
    }, std::chrono::seconds(30))) << said;
    const auto status = demo.end(SIGTERM);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << describe(status) << " after SIGTERM\n" << tui::testing::read_file(out);
    return said;
  };

  // A port that is free now: the demo's own choice, released again.
  const std::string first = listen_and_end("0");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(first, match, std::regex(R"(127\.0\.0\.1:([0-9]+))"))) << first;
  const std::string port = match[1];
  const std::string second = listen_and_end(port);
  EXPECT_NE(second.find("vornix-demo listening on http://127.0.0.1:" + port + "\n"), std::string::npos) << second;

  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--port", "70000"},
                                                    std::vector<std::string>{"--bogus"}}) {
    SCOPED_TRACE(arguments.front());
    std::vector<std::string> argv{VORNIX_DEMO_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess refused(argv, dir.path() / "refused.out");
    ASSERT_EQ(refused.error(), "");
    const auto status = refused.wait(vornix::testing::kChildExitPatience);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << describe(status);
  }
}

}  // namespace
}  // namespace vornix::demo
