#include "keys/trading_gate.hpp"

#include "app.hpp"

namespace vornix::tui {

std::optional<std::string> trading_refusal(const App& app) {
  if (app.reconnecting) return "Not connected — reconnecting";
  if (!app.connected()) return "Not connected";
  // Nothing more will arrive: an order sent now would be booked by the
  // broker and never shown.
  if (app.stream_closed) return "Stream closed — press c to reconnect";
  // The numbers on the screen are the old account's, the orders would go to
  // the new one.
  if (app.under_way.switching_to) return "Switching accounts…";
  return std::nullopt;
}

}  // namespace vornix::tui
