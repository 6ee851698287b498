// The client against a bare TWS peer on 127.0.0.1 that writes its bytes in
// odd pieces: frames arriving together with the handshake reply, and every
// byte in a read of its own.

#include <tws/client.hpp>
#include <tws/wire.hpp>

#include "tws_test_support.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

using namespace std::chrono_literals;
using tws::testing::payload_of;

namespace {

// One connection, served by `script` on its own thread.
class BarePeer {
 public:
  explicit BarePeer(std::function<void(int fd)> script) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      script(fd);
      ::close(fd);
    });
  }
  ~BarePeer() {
    finish();
    ::close(listen_fd_);
  }
  // Waits for the script to end (it ends when the client closes).
  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Reads exactly n bytes (bounded by a time limit); empty on failure.
std::string read_exactly(int fd, std::size_t n) {
  std::string out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return {};
    char buffer[4096];
    const auto got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
    if (got <= 0) return {};
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

// One client frame's payload.
std::string read_frame(int fd) {
  const auto prefix = read_exactly(fd, 4);
  if (prefix.size() != 4) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(prefix.data());
  const std::size_t length = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
  return read_exactly(fd, length);
}

void write_all(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

void write_byte_by_byte(int fd, const std::string& bytes) {
  for (char c : bytes) {
    ::send(fd, &c, 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(50us);
  }
}

const std::string reply = tws::frame(payload_of({"193", "20250102 09:30:01 EST"}));
const std::string next_id = tws::frame(payload_of({"9", "1", "77"}));
const std::string accounts = tws::frame(payload_of({"15", "1", "DU1,DU2"}));

}  // namespace

TEST(TwsLoopback, FramesThatComeWithTheHandshakeReplyAreNotLost) {
  std::string handshake, start_api;
  BarePeer peer([&](int fd) {
    handshake = read_exactly(fd, tws::handshake_bytes().size());
    write_all(fd, reply + next_id + accounts);  // one segment
    start_api = read_frame(fd);
    read_exactly(fd, 1);  // until the client closes
  });
  auto client = tws::Client::connect(peer.address(), 3);
  ASSERT_TRUE(client.has_value()) << client.error().message;
  EXPECT_EQ((*client)->next_order_id(), 77);
  client->reset();
  peer.finish();
  EXPECT_EQ(handshake, tws::handshake_bytes());
  EXPECT_EQ(tws::split_fields(start_api), (std::vector<std::string>{"71", "2", "3", ""}));
}

TEST(TwsLoopback, EveryByteInAReadOfItsOwn) {
  std::string request;
  BarePeer peer([&](int fd) {
    read_exactly(fd, tws::handshake_bytes().size());
    write_byte_by_byte(fd, reply);
    read_frame(fd);  // startApi
    write_byte_by_byte(fd, next_id + accounts);
    request = read_frame(fd);  // reqManagedAccts
    write_byte_by_byte(fd, tws::frame(payload_of({"15", "1", "DU9,DU8"})));
    read_exactly(fd, 1);
  });
  auto client = tws::Client::connect(peer.address(), 3);
  ASSERT_TRUE(client.has_value()) << client.error().message;
  auto list = (*client)->managed_accounts(5s);
  ASSERT_TRUE(list.has_value()) << list.error().message;
  EXPECT_EQ(*list, (std::vector<std::string>{"DU9", "DU8"}));
  client->reset();
  peer.finish();
  EXPECT_EQ(tws::split_fields(request), (std::vector<std::string>{"17", "1"}));
}

TEST(TwsLoopback, AHugeLengthPrefixDuringTheHandshakeIsRefusedWithoutBufferingIt) {
  BarePeer peer([&](int fd) {
    read_exactly(fd, tws::handshake_bytes().size());
    write_all(fd, std::string("\x7f\xff\xff\xff", 4) + "193");
    read_exactly(fd, 1);
  });
  auto client = tws::Client::connect(peer.address(), 3);
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().kind, tws::Error::Kind::Refused);
  EXPECT_NE(client.error().message.find("maximum"), std::string::npos) << client.error().message;
}
