#pragma once
// What the trading keys have set going that the broker has not finished yet:
// an account switch, the closes sent, and the actions whose status waits for
// the update that ends them ("Cancelling 5005" until the order shows
// CANCELLED). Kept in App; emptied with the session, and what belongs to an
// account goes when the current account changes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keys/order_ticket.hpp"

namespace vornix::tui {

struct App;

// How long a close the broker took counts while no order of it shows.
inline constexpr std::chrono::seconds kUnseenCloseWindow{10};

// A close (whole or half) that this session sent, counted as working (see
// closes.hpp) from the key press until its order shows finished. Once the
// broker has taken it, a close whose order does not show counts only while
// the position is the one it was built from, and at most kUnseenCloseWindow.
struct CloseUnderWay {
  std::uint64_t id = 0;
  std::string symbol;
  std::string side;     // "SELL" closes a long, "BUY" a short
  double quantity = 0;  // unsigned
  double held = 0;      // the position it was built from, signed
  bool answered = false;
  // The order the broker booked for it, when its answer named one.
  std::optional<std::string> order_key;
  std::chrono::steady_clock::time_point answered_at;
};

// An action whose status waits for its outcome.
struct AwaitedOutcome {
  enum class Kind { Cancel, Close };
  Kind kind = Kind::Cancel;
  // The order key of a cancel, the symbol of a close.
  std::string subject;
  // The status that waits ("Cancelling 5005", "Closing MSFT").
  std::string waiting;
  // A step of a larger action (a cancel of a flatten): its waiting text and
  // outcome go to the message log only, the action's own status stays.
  bool quiet = false;
};

// How long a cancel may take to show its order CANCELLED once the broker has
// taken it, where an action waits for that (cancel all, flatten, a replace).
inline constexpr std::chrono::seconds kCancelLimit{5};

// One close of a flatten.
struct BookClose {
  std::string identity;  // position_identity of the position named
  std::string symbol;
  double quantity = 0;   // the position's quantity when the plan was made
  // Why it ended without closing the position (refused, not sent).
  std::optional<std::string> failed;
};

// A cancel all or a flatten (see book_actions.hpp), from its second press
// until its outcome.
struct BookAction {
  std::uint64_t id = 0;
  bool flatten = false;
  std::string account;
  // The working orders to cancel, in table order, and why the cancel of
  // some of them did not go through.
  std::vector<std::string> cancels;
  std::vector<std::pair<std::string, std::string>> refused;
  bool cancels_answered = false;
  // The positions to close (a flatten); closing once its cancels ended.
  std::vector<BookClose> closes;
  bool closing = false;
  // The current step ends by then at the latest; once the action has ended,
  // the broker's late words about its orders still count as its steps until
  // then (see is_book_action_step).
  std::chrono::steady_clock::time_point deadline;
  bool ended = false;
  // Its status while it works.
  std::string waiting;
};

// A replace of a working order (DXtrade's way to change one, see
// keys/modify.hpp): its cancel was taken, the new order waits for the old
// one to show CANCELLED.
struct ReplaceUnderWay {
  std::string order_key;
  OrderTicket ticket;
  std::chrono::steady_clock::time_point deadline;
  // What of the order had filled when the trader sent the replace: more
  // filled by the time it is cancelled, and the new order would trade more
  // than the trader meant.
  double filled = 0;
};

struct TradesUnderWay {
  // An account switch queued, out, or answered while the screen still shows
  // the account before it: the trading keys answer "Switching accounts…".
  std::optional<std::string> switching_to;
  std::vector<CloseUnderWay> closes;
  std::uint64_t next_close_id = 1;
  std::vector<AwaitedOutcome> outcomes;
  std::vector<BookAction> book_actions;
  std::uint64_t next_book_action_id = 1;
  std::vector<ReplaceUnderWay> replaces;
};

// Shows the action's status and waits for the update that ends it; when
// that update is in already, shows the outcome at once.
void await_outcome(App& app, AwaitedOutcome outcome);

// The broker took the close (with the order key its answer named), or the
// close went nowhere: refused by the broker, or not sent.
void close_booked(App& app, std::uint64_t close_id, std::optional<std::string> order_key);
void close_not_sent(App& app, std::uint64_t close_id);

// Forgets the closes that no longer count (above).
void forget_ended_closes(App& app);

// After a turn's updates: forget_ended_closes, then each awaited action that
// has ended gives its outcome ("Cancelled 5005", "Closed MSFT"), on the
// status line while that still shows the action, else in the message log
// only, so that it never hides what came after it; then the cancel alls,
// flattens and replaces take their next step. Returns whether the status
// or the order form's message changed.
bool follow_trades_under_way(App& app);

// The next moment a cancel all, flatten or replace under way runs out of
// time without anything arriving (its step then ends on the turn that
// follows); nothing when none waits.
std::optional<std::chrono::steady_clock::time_point> trades_deadline(const App& app);

// The current account has changed: the closes and outcomes of the one
// before are forgotten, and a switch to the new one has ended.
void forget_account_trades(App& app);

}  // namespace vornix::tui
