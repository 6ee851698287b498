#pragma once
// WebSocket transport of the broker push channels. The opening request is
// sent with exactly the caller's headers; reads wait a bounded time and never
// lose a partly received message; a channel that closed, broke or went
// silent for good is noticed within known limits.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vornix/core/error.hpp"
#include "vornix/net/http.hpp"

namespace vornix::net {

struct WsMessage {
  enum class Kind { Text, Binary, Close };
  Kind kind;
  std::string data;  // a text or a close reason cleaned by unicode::clean_peer_text
};

// A channel with no incoming byte for half the idle limit is pinged; when
// the other half passes without a byte either (not even the pong), the peer
// is taken for gone and reads fail. Well above the push channel's heartbeat.
inline constexpr std::chrono::seconds kWsIdleLimit{30};
// How long the closing handshake may take once a Close frame came in (or a
// protocol failure began one), and for close(): then the connection is cut.
inline constexpr std::chrono::seconds kWsCloseLimit{5};

struct WsLimits {
  std::chrono::seconds open{30};  // the whole opening, redirects included
  std::chrono::seconds idle = kWsIdleLimit;
  std::chrono::seconds close = kWsCloseLimit;
};

class WebSocket {
 public:
  // Opens ws:// or wss:// URL sending exactly `headers` in the given order as
  // the opening request's headers (the caller supplies Host, Cookie, Origin,
  // Connection, Upgrade, Sec-WebSocket-Version, Sec-WebSocket-Key). TCP no-delay;
  // TLS with SNI, peer + host name verified; follows redirects (3xx with
  // Location) within the same origin only.
  // Failures: Error::websocket(<client's description>).
  // A missing Host header is added first; a header name or value that cannot
  // go on the wire fails with "Failed to build WS request: {reason}". The
  // whole opening, redirects included, gives up after 30 seconds. A redirect
  // from wss to ws is refused, and so is one to another origin (scheme, host
  // or port): the request carries the session's Cookie, which is for this
  // server only.
  static core::Result<WebSocket> open(const std::string& url, const Headers& headers);
  // The same with another limit for the whole opening.
  static core::Result<WebSocket> open(const std::string& url, const Headers& headers,
                                      std::chrono::seconds open_timeout);
  // The same with every limit given.
  static core::Result<WebSocket> open(const std::string& url, const Headers& headers,
                                      const WsLimits& limits);
  // An open WebSocket whose server sent `server_bytes` after its 101 answer
  // and then ended the connection; what the client sends is kept nowhere.
  // The framing and reading are those of a real connection: for tests and
  // fuzzing of the framing layer.
  static WebSocket replaying(std::string_view server_bytes, const WsLimits& limits = {});
  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  ~WebSocket();

  // Reads one message, waiting at most `timeout`. Absent
  // (std::nullopt) when the time-out expired; a partially received message is
  // NOT lost — the next read continues it. Pings are answered inside, and a
  // silent peer is pinged (see kWsIdleLimit).
  // A Close from the server is a Close message, also when the server then
  // leaves the connection open: the closing handshake is cut after the close
  // limit. Failures (socket error, protocol error, idle limit passed)
  // -> Error::websocket; the channel is closed after either.
  core::Result<std::optional<WsMessage>> read(std::chrono::milliseconds timeout);
  core::Result<void> send_text(std::string_view text);
  // Close frame without a status code; waits for the server's answer at
  // most the close limit. Never throws.
  void close();

 private:
  struct Impl;
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornix::net
