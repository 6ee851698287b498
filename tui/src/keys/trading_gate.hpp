#pragma once
// Whether a key may trade now. Every key that places, cancels or closes
// (x, the trading hotkeys, the order form's Enter) asks here first; while
// the session cannot be trusted to carry an order to the broker it answers
// with the reason, and the key shows it and sends nothing.

#include <chrono>
#include <optional>
#include <string>

namespace vornix::tui {

struct App;

// Nothing when trading may go on; otherwise the status to show:
//   "Not connected — reconnecting"          a reconnect is under way
//   "Connecting… (trading in 3 s)"          a connect is under way (the
//                                           account may show already)
//   "Not connected"                         no session
//   "Stream closed — press c to reconnect"  the session's event stream ended
//   "Switching accounts…"                   an account switch is queued or out,
//                                           or the screen still shows the
//                                           account before it
//   "TWS has no connection to its servers — waiting"
//                                           TWS lost IB's servers (1100) and is not back yet
// The order of the checks is the order above: the first that holds answers.
std::optional<std::string> trading_refusal(const App& app);

// "Connecting… (trading in {n} s)", counting down to when the connect
// expects to be complete (at least 1 s while it is not), or "Connecting…"
// before the connect has said when.
std::string connecting_refusal(std::optional<std::chrono::steady_clock::time_point> ready_by,
                               std::chrono::steady_clock::time_point now);

}  // namespace vornix::tui
