#pragma once
// The keys' side of the session's broker worker: every request a key makes
// of the broker goes through here, so that the main thread never waits on
// the network and the handle is called from the worker alone.

#include <cstddef>
#include <functional>
#include <string>

#include "app.hpp"
#include "broker_worker.hpp"

namespace vornix::tui {

// Queues the call on the session's worker (started by the first call of a
// session; expects a connected App). A non-empty `sending` becomes the status
// at once ("Sending Buy AAPL ×1 @ 195.30…") and stays until the answer
// replaces it.
void queue_broker_call(App& app, std::string sending, BrokerCall call);

// The common case: the call's result is one status text.
void queue_status_call(App& app, std::string sending, std::function<std::string(core::BrokerHandle&)> call);

// Asks for the symbol's quotes; the result is not reported.
void subscribe_quotes(App& app, const std::string& symbol);

// Applies every answer that has come back, in the order of the calls, and
// lets a retired worker go once its last answer is in. Returns how many
// answers.
std::size_t apply_broker_answers(App& app);

// Waits until every call queued so far has been answered, then applies the
// answers: for tests and benchmarks that drive the keys without the loop.
void settle_broker_calls(App& app);

// Ends the session's worker, before its handle is disconnected: waits for
// the call in flight, drops the calls not yet sent, applies the answers that
// came back. Returns how many calls were not sent.
std::size_t stop_broker_calls(App& app);

// For a lost connection: lets the session go without waiting. With a call
// out, the worker stays in App until that call is answered (its answer is
// applied as any other), disconnects the handle on its thread and is then
// let go by apply_broker_answers; otherwise the worker ends and the handle
// is disconnected at once. Either way App holds no handle afterwards.
// Returns how many calls were not sent.
std::size_t retire_broker_calls(App& app);

}  // namespace vornix::tui
