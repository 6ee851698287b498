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
#include <vector>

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
};

struct TradesUnderWay {
  // An account switch queued, out, or answered while the screen still shows
  // the account before it: the trading keys answer "Switching accounts…".
  std::optional<std::string> switching_to;
  std::vector<CloseUnderWay> closes;
  std::uint64_t next_close_id = 1;
  std::vector<AwaitedOutcome> outcomes;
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
// only, so that it never hides what came after it.
void follow_trades_under_way(App& app);

// The current account has changed: the closes and outcomes of the one
// before are forgotten, and a switch to the new one has ended.
void forget_account_trades(App& app);

}  // namespace vornix::tui
