#pragma once
// A pseudo-terminal and a scoped redirection of standard error, for tests of
// what the program writes to standard error when it is a terminal.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vornix::tui {

// A pseudo-terminal: `screen` is the terminal side a program draws on.
struct Pty {
  int master = -1;
  int screen = -1;
  Pty() { EXPECT_EQ(::openpty(&master, &screen, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    ::close(master);
    ::close(screen);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // What reached the terminal so far.
  std::string output() const {
    std::string text;
    char chunk[512];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1) {
      const ssize_t n = ::read(master, chunk, sizeof(chunk));
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
  }
};

// Points standard error at another descriptor for the scope.
class StderrTo {
 public:
  explicit StderrTo(int fd) : saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    ::dup2(fd, STDERR_FILENO);
  }
  ~StderrTo() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrTo(const StderrTo&) = delete;
  StderrTo& operator=(const StderrTo&) = delete;

 private:
  int saved_;
};

}  // namespace vornix::tui
