#pragma once
// Shared by the transport tests: a port nobody listens on, and coded bodies
// made with the system's compressors.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "vornix/testing/scoped_env.hpp"

namespace vornix::net::test {

// A loopback port that was free a moment ago and has no listener.
inline std::uint16_t dead_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// text compressed by `command` (e.g. "gzip -c", "zstd -c -q").
inline std::string compressed(const std::string& command, const std::string& text) {
  vornix::testing::TempDir dir;
  auto file = dir.write("plain.txt", text);
  std::string shell = command + " < '" + file.string() + "'";
  FILE* pipe = ::popen(shell.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed");
  return out;
}

}  // namespace vornix::net::test
