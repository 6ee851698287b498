#pragma once
// Whether a key may trade now. Every key that places, cancels or closes
// (x, the trading hotkeys, the order form's Enter) asks here first; while
// the session cannot be trusted to carry an order to the broker it answers
// with the reason, and the key shows it and sends nothing.

#include <optional>
#include <string>

namespace vornix::tui {

struct App;

// Nothing when trading may go on; otherwise the status to show:
//   "Not connected — reconnecting"          a reconnect is under way
//   "Not connected"                         no session
//   "Stream closed — press c to reconnect"  the session's event stream ended
//   "Switching accounts…"                   an account switch is queued or out,
//                                           or the screen still shows the
//                                           account before it
// The order of the checks is the order above: the first that holds answers.
std::optional<std::string> trading_refusal(const App& app);

}  // namespace vornix::tui
