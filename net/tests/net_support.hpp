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

#include "vornix/testing/test_support.hpp"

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

// A loopback listener that never accepts and never answers. With
// Stall::Answer a connection is made (the kernel queues it) and then hears
// nothing; with Stall::Connect the one place in its queue is already taken,
// so a connect is never answered at all.
class StalledListener {
 public:
  enum class Stall { Answer, Connect };

  explicit StalledListener(Stall stall) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, stall == Stall::Connect ? 0 : 16) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    if (stall == Stall::Connect) {
      filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot fill the listener's queue");
    }
  }
  ~StalledListener() {
    if (filler_ >= 0) ::close(filler_);
    ::close(listener_);
  }
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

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

#include <random>

#include "vornix/net/http.hpp"

namespace vornix::net::test {

// A fresh Sec-WebSocket-Key: Base64 of 16 random bytes.
inline std::string websocket_key() {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::random_device random;
  unsigned char bytes[18] = {};
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(random());
  std::string out;
  for (int i = 0; i < 18; i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(v >> shift) & 63]);
  }
  out.resize(22);
  return out + "==";
}

// The opening request headers of the push channel, for a server at authority.
inline Headers upgrade_headers(const std::string& authority, const std::string& origin) {
  return {
      {"Host", authority},
      {"Cookie", "JSESSIONID=abc; DXTFID=x"},
      {"Origin", origin},
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", websocket_key()},
  };
}

}  // namespace vornix::net::test
