/*
 * Opens the push channel and reads it for a limited time, building the first application state
 * from what arrives. handshake() parses each text frame, passes its messages to apply_message()
 * and returns the state, the tracking id and the socket. An error is returned only when the
 * headers cannot be built or the socket cannot be opened.
 */
#include <chrono>

#include "vornix/dxtrade/frame.hpp"
#include "vornix/dxtrade/ws.hpp"

namespace vornix::dxtrade::ws {

void apply_message(core::AppState& state, types::DxTradeMessage message) {
  for (auto& event : types::into_broker_events(std::move(message))) state.apply(std::move(event));
}

core::Result<Handshake> handshake(const std::string& base_url, const std::string& cookie_header,
                                  const Timings& timings, const HandshakeObserver& observer) {
  auto headers = opening_headers(base_url, cookie_header);
  if (!headers) return core::fail(std::move(headers.error()));
  auto socket = net::WebSocket::open(channel_url(base_url), *headers,
                                     net::WsLimits{.open = timings.channel_open_timeout,
                                                   .idle = timings.channel_idle_limit,
                                                   .close = timings.channel_close_limit});
  if (!socket) return core::fail(std::move(socket.error()));

  Handshake result{.state = core::AppState(), .tracking_id = {}, .socket = std::move(*socket)};
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + timings.initial_window;
  // The server pushes the account list early; once it has come, a short
  // extension collects the metrics, positions and orders that follow it.
  bool extending = false;
  // The deadline is checked only between reads, so the loop can overrun it by the length of one
  // read.
  while (Clock::now() <= deadline) {
    auto read = result.socket.read(timings.handshake_read_timeout);
    if (!read) break;          // the handshake keeps what it has
    if (!*read) continue;      // time-out: the deadline decides
    auto& message = **read;
    if (message.kind == net::WsMessage::Kind::Close) break;
    if (message.kind != net::WsMessage::Kind::Text) continue;

    auto frame = types::parse_atmosphere_frame(message.data);
    // Before the extension the latest tracking id wins; during it an id is taken only if none is
    // held yet.
    if (frame.tracking_id && (!extending || result.tracking_id.empty())) {
      result.tracking_id = std::move(*frame.tracking_id);
    }
    bool accounts_seen = false;
    for (auto& decoded : frame.messages) {
      // Must come before apply_message(), which moves the message away.
      accounts_seen = accounts_seen || std::holds_alternative<types::message::Accounts>(decoded);
      apply_message(result.state, std::move(decoded));
    }
    if (accounts_seen && !extending) {
      extending = true;
      // The new deadline replaces the old one and counts from now: with a 10 s window and a 2 s
      // extension, accounts seen at 3 s end the reading at 5 s.
      deadline = Clock::now() + timings.extension_window;
    }
    if (observer && !frame.messages.empty()) observer(result.state, deadline);
  }
  result.state.status = "Connected";
  result.state.connected = true;
  return result;
}

}  // namespace vornix::dxtrade::ws
