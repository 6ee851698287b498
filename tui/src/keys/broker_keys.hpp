#pragma once
// The Normal-mode keys that ask the broker for something: "r" refresh and
// "x" close or cancel. Both expect a connected App (the caller answers "Not
// connected" otherwise). Their requests go to the session's broker worker:
// the status says what is being sent until the answer replaces it.

#include "app/app.hpp"

namespace vornix::tui {

// Fetches positions and orders again and applies them, then asks for today's
// order history. A list the broker does not provide (DXtrade pushes them
// instead) is left as it is: a refresh never wipes what it did not fetch.
// Status "Refreshing…", then "Refreshed" or "Refresh error: {error}".
void refresh(App& app);

// Orders table focused: cancels the selected order (row 0 without a
// selection). Positions table focused: closes the selected position.
void close_or_cancel(App& app);

}  // namespace vornix::tui
