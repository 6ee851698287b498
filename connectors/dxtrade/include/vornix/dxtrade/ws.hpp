#pragma once
// The DXtrade push channel: an Atmosphere WebSocket on /client/connector.
// The handshake opens it the way the web client does and builds the initial
// AppState from the burst the server pushes right away; afterwards the
// DxTradeStreamer's reader thread turns every pushed message into events.
// The channel is receive-only: requests go over REST.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "vornix/core/broker.hpp"
#include "vornix/core/error.hpp"
#include "vornix/core/state.hpp"
#include "vornix/dxtrade/messages.hpp"
#include "vornix/dxtrade/timings.hpp"
#include "vornix/net/http.hpp"
#include "vornix/net/websocket.hpp"

namespace vornix::dxtrade::ws {

// "{ws base}/client/connector?X-Atmosphere-tracking-id=0&..." where the base is
// the base URL with https:// -> wss:// and http:// -> ws://.
std::string channel_url(std::string_view base_url);

// Host and port as configured: the text after the first "://" up to the next
// "/" (without a scheme, the text up to the first "/").
std::string host_header(std::string_view base_url);

// The opening request's headers in order: Host, Cookie, Origin, Connection,
// Upgrade, Sec-WebSocket-Version, Sec-WebSocket-Key (fresh random key); no
// User-Agent. Fails with Error::websocket("Failed to build WS request: ...")
// when a value cannot travel in a header (control characters).
core::Result<net::Headers> opening_headers(std::string_view base_url,
                                           std::string_view cookie_header);

struct Handshake {
  core::AppState state;     // built from the initial burst, marked connected
  std::string tracking_id;  // empty when the server announced none
  net::WebSocket socket;    // open
};

// Sees the state after every text message of the initial burst that held
// a message, with the end of the window then running.
using HandshakeObserver =
    std::function<void(const core::AppState& state, std::chrono::steady_clock::time_point window_end)>;

// Opens the channel and reads the initial burst: up to timings.initial_window,
// ended early by an ACCOUNTS message plus timings.extension_window, by a Close
// or by a read failure (the handshake then succeeds with what it has). During
// the extension a tracking id is taken only when none is known yet.
core::Result<Handshake> handshake(const std::string& base_url, const std::string& cookie_header,
                                  const Timings& timings = {}, const HandshakeObserver& observer = {});

// Converts one message into its events and applies each, in order.
void apply_message(core::AppState& state, types::DxTradeMessage message);

}  // namespace vornix::dxtrade::ws

namespace vornix::dxtrade {

// Owns the open push channel until start() moves it into the reader thread.
class DxTradeStreamer final : public core::BrokerStreamer {
 public:
  DxTradeStreamer(net::WebSocket socket, std::chrono::seconds read_timeout);

  // Starts one detached reader thread and returns the receiving end of its
  // event channel; never fails. The thread sends a Heartbeat after every
  // read_timeout of silence and the events of every text message; it closes
  // the socket and ends when the server closes, a read fails, or a send fails
  // because the receiver is gone.
  core::Result<core::EventReceiver> start() override;

 private:
  std::optional<net::WebSocket> socket_;
  std::chrono::seconds read_timeout_;
};

}  // namespace vornix::dxtrade
