#pragma once
// A disconnect ("d", "q") does not cut off the update of an order it has
// just sent: before the handle is disconnected it waits, at most
// kOrderUpdateWait, for the first update of every order the session sent
// that has had none yet (App::sent_orders), journaling the events as they
// come and saying on the screen what it waits for ("Quitting — waiting for
// 1 order update…"). What still has none afterwards is named once the
// session has ended.

#include <chrono>
#include <string_view>

#include "app/app.hpp"

namespace vornix::tui {

inline constexpr std::chrono::seconds kOrderUpdateWait{3};

// Waits as above; `doing` begins the status ("Quitting", "Disconnecting").
// Returns at once without an event stream, without a journal, or once the
// stream has closed.
void await_order_updates(App& app, std::string_view doing, std::chrono::milliseconds limit = kOrderUpdateWait);

// "Order 5002 was sent, but no update reached the journal", in the message
// log and as an error line (error_line) for each order still awaited; then
// forgets them all.
void report_orders_without_update(App& app);

}  // namespace vornix::tui
