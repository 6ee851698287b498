#pragma once
// A plain TCP client for the fake TWS's own tests: it writes exact bytes and
// reads frames back, knowing nothing of the client library. Every read has a
// time limit.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vornix/testing/tws_frames.hpp"

namespace vornix::testing {

// Turns the protocol document's notation into bytes: each "\0" (backslash,
// zero) becomes one NUL byte.
inline std::string wire(std::string_view notation) {
  std::string out;
  for (std::size_t i = 0; i < notation.size(); ++i) {
    if (notation[i] == '\\' && i + 1 < notation.size() && notation[i + 1] == '0') {
      out.push_back('\0');
      ++i;
    } else {
      out.push_back(notation[i]);
    }
  }
  return out;
}

// A 4-byte big-endian length prefix, then the payload.
inline std::string with_length(std::string_view payload) {
  std::string out(4, '\0');
  auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * (3 - i))) & 0xff);
  return out + std::string(payload);
}

// "00 00 00 1a 31 ..." (spaces and line breaks ignored) as bytes.
inline std::string from_hex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

class RawTwsClient {
 public:
  explicit RawTwsClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect to the fake TWS");
  }
  ~RawTwsClient() { close(); }
  RawTwsClient(const RawTwsClient&) = delete;
  RawTwsClient& operator=(const RawTwsClient&) = delete;

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send to the fake TWS failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send_fields(const TwsFields& fields) { send(tws_frames::frame(fields)); }

  // One whole frame, length prefix included; nothing on time-out or end of stream.
  std::optional<std::string> read_frame_bytes(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (buffer_.size() >= 4) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[i]);
        if (buffer_.size() >= 4 + length) {
          auto frame = buffer_.substr(0, 4 + length);
          buffer_.erase(0, 4 + length);
          return frame;
        }
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }

  std::optional<TwsFields> read_frame(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto frame = read_frame_bytes(limit);
    if (!frame) return std::nullopt;
    return tws_frames::split(std::string_view(*frame).substr(4));
  }

  // Everything until the server closes; closed is false after the time limit.
  struct Rest {
    std::string bytes;
    bool closed = false;
  };
  Rest read_to_end(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fill(deadline)) {
    }
    Rest rest{buffer_, eof_};
    buffer_.clear();
    return rest;
  }

  // The handshake of the document's example and startApi; reads the reply
  // and the frames that make the session ready (count of them).
  std::vector<TwsFields> start(int client_id = 0, std::size_t ready_frames = 5) {
    send(tws_frames::handshake("v100..193"));
    std::vector<TwsFields> frames;
    auto reply = read_frame();
    if (!reply) return frames;
    send_fields({"71", "2", std::to_string(client_id), ""});
    for (std::size_t i = 0; i < ready_frames; ++i) {
      auto frame = read_frame();
      if (!frame) break;
      frames.push_back(*frame);
    }
    return frames;
  }

 private:
  // Reads more bytes before the deadline; false on time-out or end of stream.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    if (eof_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

}  // namespace vornix::testing
