/*
 * While replaying_ holds, synchronous writes gather in captured_ until a blank line ends the
 * request; a 101 answer made from its key then goes in front of pending_. Reads of both kinds
 * drain pending_ before they turn to the connection. The asynchronous calls never look at
 * replaying_, so Beast's handshake has to use the synchronous ones, with finish_replay() after it.
 */
#pragma once
// The replay layer under Beast's WebSocket stream: Beast does its own
// handshake, which this layer answers from memory after the real one was
// done on the wire. Internal to the WebSocket client (websocket.cpp), the one
// source file that includes Beast.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "websocket_request.hpp"

namespace vornix::net::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

// Sits between Beast's WebSocket stream and the connection. During Beast's
// handshake it swallows Beast's request and answers it from memory; after
// that, reads first return the bytes that came in behind the real 101 answer,
// then everything goes straight to the connection.
template <typename Next>
class HandshakeReplay {
 public:
  using executor_type = typename Next::executor_type;

  HandshakeReplay(Next next, std::string leftover) : next_(std::move(next)), pending_(std::move(leftover)) {}
  HandshakeReplay(HandshakeReplay&&) = default;

  Next& next_layer() { return next_; }
  const Next& next_layer() const { return next_; }
  executor_type get_executor() { return next_.get_executor(); }
  // Leaves pending_ alone, so early frame bytes are still delivered. Until this is called,
  // synchronous writes never reach the connection.
  void finish_replay() { replaying_ = false; }

  template <typename ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, beast::error_code& ec) {
    if (!replaying_) return next_.write_some(buffers, ec);
    ec = {};
    std::size_t size = asio::buffer_size(buffers);
    captured_ += beast::buffers_to_string(buffers);
    // Searches all that was gathered, so a request split over several writes, even inside the
    // blank line, is still recognised.
    if (captured_.find("\r\n\r\n") != std::string::npos) answer_captured_request();
    return size;
  }
  template <typename ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers) {
    beast::error_code ec;
    auto n = write_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  // When the last byte came from the server (the opening, before any).
  Clock::time_point last_received() const { return last_received_; }

  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
    ec = {};
    if (!pending_.empty()) return take_pending(buffers);
    if (replaying_) {
      // With nothing left in memory the handshake fails here instead of taking bytes from the
      // connection.
      ec = asio::error::eof;
      return 0;
    }
    return received(next_.read_some(buffers, ec));
  }
  template <typename MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    beast::error_code ec;
    auto n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  template <typename MutableBuffers, typename Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    // The handler keeps this, so the layer must stay in place until the read completes.
    return asio::async_initiate<Handler, void(beast::error_code, std::size_t)>(
        [this](auto&& completion, const MutableBuffers& target) {
          if (pending_.empty()) {
            next_.async_read_some(target, [this, completion = std::forward<decltype(completion)>(completion)](
                                              beast::error_code ec, std::size_t n) mutable {
              std::move(completion)(ec, received(n));
            });
            return;
          }
          std::size_t n = take_pending(target);
          // Posted, because an asynchronous operation must not run its handler inside the call
          // that starts it.
          asio::post(next_.get_executor(),
                     beast::bind_front_handler(std::forward<decltype(completion)>(completion),
                                               beast::error_code{}, n));
        },
        handler, buffers);
  }

  template <typename ConstBuffers, typename Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  std::size_t received(std::size_t n) {
    // A read that ends without bytes, such as a failed one, is no sign of life.
    if (n > 0) last_received_ = Clock::now();
    return n;
  }

  // Copies what fits and keeps the rest: with 10 bytes pending and room for 4, it returns 4 and
  // leaves 6 for the next read.
  template <typename MutableBuffers>
  std::size_t take_pending(const MutableBuffers& buffers) {
    std::size_t n = asio::buffer_copy(buffers, asio::buffer(pending_));
    pending_.erase(0, n);
    return n;
  }

  void answer_captured_request() {
    std::string key;
    static constexpr std::string_view kField = "\r\nsec-websocket-key:";
    // Lower-casing keeps every offset, so a place found here is valid in captured_, where the key
    // still has its case.
    std::string lower = captured_;
    std::ranges::transform(lower, lower.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (auto at = lower.find(kField); at != std::string::npos) {
      // With the field found at 50, its 20 characters put the search at 70; after one space a
      // 24-character key runs from 71 to the line break at 95.
      auto begin = captured_.find_first_not_of(' ', at + kField.size());
      key = captured_.substr(begin, captured_.find("\r\n", begin) - begin);
    }
    // The answer must precede the early frame bytes, or Beast would parse those as its handshake
    // response.
    pending_ = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " + accept_for(key) + "\r\n\r\n" + pending_;
    captured_.clear();
  }

  Next next_;
  std::string pending_;
  std::string captured_;
  bool replaying_ = true;
  Clock::time_point last_received_ = Clock::now();
};

// Beast finds this by argument-dependent lookup; the using-declarations add its own overloads as
// candidates for the next layer.
template <typename Next>
void teardown(beast::role_type role, HandshakeReplay<Next>& stream, beast::error_code& ec) {
  using beast::teardown;
  using beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

template <typename Next, typename Handler>
void async_teardown(beast::role_type role, HandshakeReplay<Next>& stream, Handler&& handler) {
  using beast::async_teardown;
  using beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

}  // namespace vornix::net::detail
