// vornix-demo as a program: it prints the address it listens on (a free port
// for --port 0, the given one otherwise), refuses a bad command line, and
// ends by itself once the process that started it is gone.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "e2e/e2e_support.hpp"

namespace vornix::demo {
namespace {

namespace e2e = vornix::tui::testing::e2e;

// Runs a shell command and returns its whole standard output.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk{};
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
    ::pclose(pipe);
  }
  return out;
}

// Gone, or a zombie that nobody has reaped yet (its parent is gone).
bool alive(pid_t pid) {
  const std::string stat = tui::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(DemoProgram, PrintsItsAddressAndEndsWithItsParent) {
  // A parent shell that starts the demo, notes its process id and waits; the
  // test then kills the parent outright.
  tui::testing::TempDir dir;
  const std::string out_file = (dir.path() / "demo.out").string();
  const std::string pid_file = (dir.path() / "demo.pid").string();
  const std::string script = std::string(VORNIX_DEMO_BINARY) + " --port 0 --seed 3 > " + out_file +
                             " & echo $! > " + pid_file + "; exec sleep 120";
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Whatever happens below, the parent does not outlive the test.
  struct EndAtExit {
    pid_t pid;
    ~EndAtExit() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } parent_guard{parent};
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

  ASSERT_EQ(::kill(parent, SIGKILL), 0);
  ::waitpid(parent, nullptr, 0);
  parent_guard.pid = 0;
  EXPECT_TRUE(e2e::eventually([&] { return !alive(demo); }, std::chrono::seconds(30)))
      << "vornix-demo " << demo << " outlived its parent";
  if (alive(demo)) ::kill(demo, SIGKILL);
}

TEST(DemoProgram, ListensOnTheGivenPortAndRefusesABadCommandLine) {
  // A port that is free now: the demo's own choice, released again.
  const std::string first = output_of("timeout 20 " + std::string(VORNIX_DEMO_BINARY) +
                                      " --port 0 & pid=$!; sleep 2; kill $pid; wait $pid");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(first, match, std::regex(R"(127\.0\.0\.1:([0-9]+))"))) << first;
  const std::string port = match[1];
  const std::string second = output_of("timeout 20 " + std::string(VORNIX_DEMO_BINARY) + " --port " + port +
                                       " & pid=$!; sleep 2; kill $pid; wait $pid");
  EXPECT_NE(second.find("vornix-demo listening on http://127.0.0.1:" + port + "\n"), std::string::npos) << second;

  EXPECT_NE(std::system((std::string(VORNIX_DEMO_BINARY) + " --port 70000 >/dev/null 2>&1").c_str()), 0);
  EXPECT_NE(std::system((std::string(VORNIX_DEMO_BINARY) + " --bogus >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
}  // namespace vornix::demo
