#include <malloc.h>

#include <cstddef>
#include <thread>

#include "vornix/dxtrade/frame.hpp"
#include "vornix/dxtrade/ws.hpp"

namespace vornix::dxtrade {

namespace {

// A push this large (a whole order list, thousands of orders) is parsed in
// this thread's own malloc arena, which glibc keeps after the parse is freed:
// 10,000 orders left about 17 MB resident for the rest of the session.
// After such a message the free pages go back to the system.
constexpr std::size_t kReturnMemoryAfterBytes = 1 << 20;

// Owns the socket for the rest of the session. Ends when the server closes,
// a read fails, or the terminal has dropped the receiver (noticed at the next
// send, at the latest after one read time-out thanks to the Heartbeat).
void read_push_channel(net::WebSocket socket, core::EventSender events,
                       std::chrono::seconds read_timeout) {
  try {
    for (bool running = true; running;) {
      auto read = socket.read(read_timeout);
      if (!read) break;
      if (!*read) {
        running = events.send(core::event::Heartbeat{});
        continue;
      }
      auto& message = **read;
      if (message.kind == net::WsMessage::Kind::Close) break;
      if (message.kind != net::WsMessage::Kind::Text) continue;
      for (auto& decoded : types::parse_atmosphere_frame(message.data).messages) {
        for (auto& event : types::into_broker_events(std::move(decoded))) {
          if (!events.send(std::move(event))) {
            running = false;
            break;
          }
        }
        if (!running) break;
      }
      if (message.data.size() >= kReturnMemoryAfterBytes) ::malloc_trim(0);
    }
  } catch (...) {
    // Only allocation failures can get here; the thread ends like on a read failure.
  }
  socket.close();
}
}  // namespace

DxTradeStreamer::DxTradeStreamer(net::WebSocket socket, std::chrono::seconds read_timeout)
    : socket_(std::move(socket)), read_timeout_(read_timeout) {}

core::Result<core::EventReceiver> DxTradeStreamer::start() {
  if (!socket_) return core::fail(core::Error::websocket("push channel already started"));
  auto [sender, receiver] = core::make_channel<core::BrokerEvent>();
  std::thread(read_push_channel, std::move(*socket_), std::move(sender), read_timeout_).detach();
  socket_.reset();
  return std::move(receiver);
}

}  // namespace vornix::dxtrade
