#pragma once
// The keys' side of the session's broker worker: every request a key makes
// of the broker goes through here, so that the main thread never waits on
// the network and the handle is called from the worker alone.

#include <cstddef>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "broker_worker.hpp"

namespace vornix::tui {

// Queues the call on the session's worker (started by the first call of a
// session; expects a connected App). A non-empty `sending` becomes the status
// at once ("Sending Buy AAPL ×1 @ 195.30…") and stays until the answer
// replaces it. False when nothing was queued (no session, or no worker could
// be started; the status then says why).
bool queue_broker_call(App& app, std::string sending, BrokerCall call);

// Where the answers of a trading call show.
enum class AnswerPlace {
  StatusLine,
  // The order form's message line while the form is open (and the message
  // log), the status line once it is closed, so that it is never missed.
  OrderForm,
  // The message log only: a step of a larger action (a close of a flatten),
  // whose own status shows on the status line.
  MessageLog,
};
void show_answer(App& app, AnswerPlace place, std::string text);

// A request that trades: an order, a cancel or a close.
struct TradingCall {
  // Names the request in a refusal: "Close ½ AAPL".
  std::string what;
  // Shown at once while the call is out; empty leaves the status alone.
  std::string sending;
  AnswerPlace place = AnswerPlace::StatusLine;
  BrokerCall call;
  // Runs on the main thread when the worker refuses the call unsent.
  std::function<void(App&)> not_sent;
};

// The one way a trading request reaches the broker. While trading_refusal
// answers, its reason shows and nothing is queued. Otherwise the call goes
// with the account the screen shows (whose numbers built it) and the
// session; on the worker, right before the handle is called, a handle whose
// current account or session is no longer those sends nothing and answers
// "Not sent: the account changed to DEMO-2 before Close ½ AAPL went out"
// ("… the session changed …"). Returns whether the call was queued.
bool queue_trading_call(App& app, TradingCall call);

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
