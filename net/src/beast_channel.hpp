#pragma once
// The framing layer of an open WebSocket: Beast's stream over the replay
// layer, with the keep-alive that pings a silent server and gives it up.
// Internal to the WebSocket client (websocket.cpp), the one source file that
// includes Beast.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "handshake_replay.hpp"
#include "vornix/net/websocket.hpp"

namespace vornix::net::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

// The read buffer kept between messages; a larger one is given back.
inline constexpr std::size_t kKeptReadBuffer = 64 * 1024;

template <typename Socket>
void close_connection(Socket& socket) {
  beast::error_code ignored;
  socket.close(ignored);
}
void close_connection(beast::test::stream& memory) { memory.close(); }

struct ReadOutcome {
  beast::error_code error;
  bool text = true;
  std::string data;
  std::string close_reason;
};

// The framing layer, one implementation per transport (TCP or TLS).
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void start_read(std::function<void(ReadOutcome)> done) = 0;
  virtual void start_write(std::shared_ptr<std::string> text, std::function<void(beast::error_code)> done) = 0;
  virtual void start_close(std::function<void(beast::error_code)> done) = 0;
  virtual void drop() = 0;  // closes the socket at once
  // True once a closing handshake has begun or the connection has ended.
  virtual bool closing() const = 0;
  // True once the idle limit passed without a byte from the server.
  virtual bool idle_expired() const = 0;
};

template <typename Next>
class BeastChannel final : public Channel {
 public:
  explicit BeastChannel(HandshakeReplay<Next> stream) : ws_(std::move(stream)), keep_alive_(ws_.get_executor()) {
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close) close_received_ = true;
    });
  }

  beast::error_code take_over(const Endpoint& endpoint, const WsLimits& limits) {
    beast::error_code ec;
    ws_.handshake(endpoint.authority, endpoint.target, ec);
    ws_.next_layer().finish_replay();
    // Beast's handshake limit also bounds close(). A silent peer is the
    // keep-alive's: Beast's own idle limit would set its timer anew at every
    // message, which is most of what a quote costs to read.
    ws_.set_option(websocket::stream_base::timeout{limits.close, websocket::stream_base::none(), false});
    idle_limit_ = limits.idle;
    if (!ec) keep_alive(Clock::now());
    return ec;
  }

  void start_read(std::function<void(ReadOutcome)> done) override {
    ws_.async_read(buffer_, [this, done = std::move(done)](beast::error_code ec, std::size_t) {
      ReadOutcome outcome;
      // Once the server's close frame is in, a failure of the closing
      // handshake's last steps still means the server closed.
      if (ec && close_received_) ec = websocket::error::closed;
      outcome.error = ec;
      if (ec == websocket::error::closed) {
        outcome.close_reason = std::string(ws_.reason().reason.c_str());
      } else if (!ec) {
        outcome.text = ws_.got_text();
        outcome.data = beast::buffers_to_string(buffer_.data());
      }
      buffer_.consume(buffer_.size());
      // A large message (a list of thousands of orders) would otherwise leave
      // the buffer at its size for as long as the connection lasts.
      if (buffer_.capacity() > kKeptReadBuffer) buffer_.shrink_to_fit();
      done(std::move(outcome));
    });
  }

  void start_write(std::shared_ptr<std::string> text, std::function<void(beast::error_code)> done) override {
    ws_.text(true);
    ws_.async_write(asio::buffer(*text), [text, done = std::move(done)](beast::error_code ec, std::size_t) {
      done(ec);
    });
  }

  void start_close(std::function<void(beast::error_code)> done) override {
    stop_keep_alive();
    // Beast allows no close while a ping is out: it follows the ping.
    if (ping_out_) {
      close_after_ping_ = std::move(done);
      return;
    }
    // A default close_reason has no code: the close frame carries no status.
    ws_.async_close(websocket::close_reason{}, std::move(done));
  }

  void drop() override {
    stop_keep_alive();
    close_connection(beast::get_lowest_layer(ws_));
  }

  bool closing() const override { return !ws_.is_open(); }
  bool idle_expired() const override { return idle_expired_; }

 private:
  // Wakes at half the idle limit after the last byte from the server: then
  // the peer is pinged, and at the full limit (no byte, not even the pong)
  // the connection is cut, which fails the pending read. The timer is set
  // only when it goes off, not at every message. `now` is when it went off.
  void keep_alive(Clock::time_point now) {
    const Clock::time_point heard = ws_.next_layer().last_received();
    const auto idle = std::chrono::duration_cast<Clock::duration>(idle_limit_);
    if (now - heard >= idle) {
      idle_expired_ = true;
      drop();
      return;
    }
    Clock::time_point next = heard + idle / 2;
    if (now >= next) {
      if (pinged_at_ < heard) ping(now);
      next = heard + idle;
    }
    keep_alive_.expires_at(next);
    keep_alive_.async_wait([this](beast::error_code ec) {
      // Stopped (a close, a drop; a cancel does not stop a wake-up that is
      // already due) or a closing handshake under way: the close limit
      // bounds what is left.
      if (!ec && !keep_alive_stopped_ && ws_.is_open()) keep_alive(Clock::now());
    });
  }

  void stop_keep_alive() {
    keep_alive_stopped_ = true;
    keep_alive_.cancel();
  }

  void ping(Clock::time_point now) {
    pinged_at_ = now;
    if (ping_out_) return;
    ping_out_ = true;
    ws_.async_ping(websocket::ping_data{}, [this](beast::error_code) {
      ping_out_ = false;
      if (close_after_ping_) ws_.async_close(websocket::close_reason{}, std::exchange(close_after_ping_, nullptr));
    });
  }

  websocket::stream<HandshakeReplay<Next>> ws_;
  beast::flat_buffer buffer_;
  bool close_received_ = false;
  asio::steady_timer keep_alive_;
  std::chrono::seconds idle_limit_{kWsIdleLimit};
  Clock::time_point pinged_at_{};
  bool keep_alive_stopped_ = false;
  bool ping_out_ = false;
  bool idle_expired_ = false;
  std::function<void(beast::error_code)> close_after_ping_;
};

}  // namespace vornix::net::detail
