// The push channel end to end without the socket: one WebSocket text message
// through the Atmosphere framing, each message into its events, and each event
// into the state, which must take anything the server sends.
#include "targets.hpp"
#include "vornix/core/state.hpp"
#include "vornix/dxtrade/push.hpp"

extern "C" int vornix_fuzz_dxtrade_push(const std::uint8_t* data, std::size_t size) {
  using namespace vornix;
  // The state lives across inputs, as it does across the messages of a session.
  static core::AppState state;
  auto frame = dxtrade::types::parse_atmosphere_frame(fuzz::as_text(data, size));
  for (auto& message : frame.messages) {
    for (auto& event : dxtrade::types::into_broker_events(std::move(message))) {
      state.apply(std::move(event));
    }
  }
  // Bound the state so that a long campaign measures parsing, not growth.
  if (state.orders.size() + state.positions.size() + state.quotes.size() > 10000) state = {};
  return 0;
}
