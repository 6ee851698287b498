#pragma once
// WebSocket transport of the broker push channels. The opening request is
// sent with exactly the caller's headers; reads wait a bounded time and never
// lose a partly received message.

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
  std::string data;
};

class WebSocket {
 public:
  // Opens ws:// or wss:// URL sending exactly `headers` in the given order as
  // the opening request's headers (the caller supplies Host, Cookie, Origin,
  // Connection, Upgrade, Sec-WebSocket-Version, Sec-WebSocket-Key). TCP no-delay;
  // TLS with SNI, peer + host name verified; follows redirects (3xx with Location).
  // Failures: Error::websocket(<client's description>).
  // A missing Host header is added first; a header name or value that cannot
  // go on the wire fails with "Failed to build WS request: {reason}". The
  // whole opening, redirects included, gives up after 30 seconds; a redirect
  // from wss to ws is refused.
  static core::Result<WebSocket> open(const std::string& url, const Headers& headers);
  // The same with another limit for the whole opening.
  static core::Result<WebSocket> open(const std::string& url, const Headers& headers,
                                      std::chrono::seconds open_timeout);
  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  ~WebSocket();

  // Reads one message, waiting at most `timeout` (whole seconds). Absent
  // (std::nullopt) when the time-out expired; a partially received message is
  // NOT lost — the next read continues it. Pings are answered inside.
  // Failures (socket error, protocol error) -> Error::websocket.
  core::Result<std::optional<WsMessage>> read(std::chrono::seconds timeout);
  core::Result<void> send_text(std::string_view text);
  void close();  // close frame without a status code; never throws

 private:
  struct Impl;
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornix::net
