#include "keys/trading_gate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"

namespace vornix::tui {

std::optional<std::string> trading_refusal(const App& app) {
  if (app.reconnecting) return "Not connected — reconnecting";
  // The account may be on screen already; the session that can trade is not.
  if (app.connecting) return connecting_refusal(app.trading_ready_by, std::chrono::steady_clock::now());
  if (!app.connected()) return "Not connected";
  // Nothing more will arrive: an order sent now would be booked by the
  // broker and never shown.
  if (app.stream_closed) return "Stream closed — press c to reconnect";
  // The numbers on the screen are the old account's, the orders would go to
  // the new one.
  if (app.under_way.switching_to) return "Switching accounts…";
  // TWS keeps the socket up while it has lost IB's servers: an order sent
  // now would wait there, priced on quotes that no longer move.
  if (app.state.broker_link_down) return "TWS has no connection to its servers — waiting";
  return std::nullopt;
}

std::string connecting_refusal(std::optional<std::chrono::steady_clock::time_point> ready_by,
                               std::chrono::steady_clock::time_point now) {
  if (!ready_by) return "Connecting…";
  const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*ready_by - now).count();
  return fmt::format("Connecting… (trading in {} s)", std::max<long long>(1, (left_ms + 999) / 1000));
}

}  // namespace vornix::tui
