// The push channel's WebSocket framing: whatever the server sends after its
// 101 answer, read message by message as the push reader does, until the
// connection ends.
#include "targets.hpp"
#include "vornix/net/websocket.hpp"

extern "C" int vornix_fuzz_websocket(const std::uint8_t* data, std::size_t size) {
  auto socket = vornix::net::WebSocket::replaying(vornix::fuzz::as_text(data, size));
  // Every frame takes at least two bytes, so this bounds the loop whatever
  // the framing layer does with the input.
  for (std::size_t reads = 0; reads <= size / 2 + 1; ++reads) {
    auto message = socket.read(std::chrono::seconds(1));
    if (!message || !*message || (*message)->kind == vornix::net::WsMessage::Kind::Close) break;
  }
  return 0;
}
