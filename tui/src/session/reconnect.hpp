#pragma once
// Connecting again after a lost connection. When the event stream of a held
// session ends by itself (a restarted server or TWS, a push channel closed by
// the server, an expired session) and `[tui] auto_reconnect` is on, the
// terminal lets the dead session go and connects again with the session's
// own configuration, after waits that grow 1, 2, 4, 8, 16 s and then stay at
// 30 s. Each attempt is an ordinary connect on the connect thread: it goes
// through the live-account guard, and a refusal ends the reconnecting. A
// session that an attempt brought back and that ends within kShortSession
// of its connect counts as a failed attempt: the next one is the attempt
// after it, with its longer wait (a server that drops every session soon
// after it connects is not logged in to again and again).
//
//   Connected --stream ends--> Reconnecting (waiting) --due--> Reconnecting
//   (connecting) --session--> Connected;  --error--> Reconnecting (waiting,
//   next attempt);  --live-account guard--> Disconnected;  "d"--> Disconnected
//
// While it reconnects the last state stays on screen, marked stale, keys
// stay live and trading keys are refused. Everything here runs on the main
// thread.

#include <chrono>
#include <optional>
#include <string>

#include "vornix/core/config.hpp"

namespace vornix::tui {

struct App;

using ReconnectClock = std::chrono::steady_clock;

// The wait before attempt `attempt` (1 for the first): 1, 2, 4, 8 and 16 s,
// then 30 s for every later one, each changed by `jitter` (taken from -1 to
// 1) times a fifth of itself, so that terminals cut off together do not all
// call back in the same second.
std::chrono::milliseconds reconnect_delay(unsigned attempt, double jitter);

// A reconnect under way, held in App::reconnecting.
struct Reconnecting {
  // The configuration the lost session was connected with, its account set
  // to the account that was current, so that the connect switches back to it.
  core::Config config;
  // The attempt waited for or under way, from 1.
  unsigned attempt = 1;
  ReconnectClock::time_point lost_at;
  ReconnectClock::time_point next_at;
  // The seconds the badge showed when the screen was last marked for drawing.
  long long shown_seconds = -1;
};

inline constexpr std::chrono::seconds kShortSession{30};

// The attempt that brought the session in place back, held in
// App::last_reconnect until that session ends.
struct Reconnected {
  unsigned attempt = 1;
  // When the connection was lost before the first attempt.
  ReconnectClock::time_point lost_at;
  ReconnectClock::time_point connected_at;
};

// The session's data is not live: its stream has closed, a reconnect is
// under way, or the broker has lost its own servers (TWS's 1100). Quotes,
// positions and metrics are drawn stale and the hotkeys that price
// from a quote refuse.
bool data_stale(const App& app);

// While reconnecting, a call made on the lost connection is still out: the
// lost session's worker is held until it has answered (see
// retire_broker_calls), and the next attempt waits for it.
bool lost_call_out(const App& app);

// The title badge's text while reconnecting: "RECONNECTING (attempt n, next
// in s)" while it waits, "RECONNECTING (attempt n, connecting…)" while the
// attempt runs, and "RECONNECTING (attempt n, call still out…)" while a
// call made on the lost connection is still out (lost_call_out).
std::string reconnect_badge(const Reconnecting& reconnecting, bool connecting, ReconnectClock::time_point now,
                            bool call_out = false);

// One loop turn's part, after the events have been drained: picks up the
// result of an attempt (installing the new session in place of the old one,
// or planning the next attempt, or stopping at the live-account guard),
// begins reconnecting when a held session's stream has just ended and
// auto_reconnect is on, and starts the next attempt when it is due and no
// call made on the lost connection is still out. Returns
// whether the screen changed (the badge's countdown included). Never waits.
bool step_reconnect(App& app, ReconnectClock::time_point now = ReconnectClock::now());

// When step_reconnect next has something to do while nothing arrives: the
// badge's countdown showing one second less, or the attempt being due.
// Nothing while no reconnect waits (an attempt that runs, or a call on the
// lost connection still out, ends by an arrival).
std::optional<ReconnectClock::time_point> reconnect_deadline(const App& app,
                                                             ReconnectClock::time_point now = ReconnectClock::now());

// "c" while reconnecting: the next attempt starts at once (unless one runs).
void reconnect_now(App& app);

// "Reconnected after {duration}": "3 s", "2 min 5 s", "1 h 2 min".
std::string reconnect_duration(std::chrono::milliseconds elapsed);

}  // namespace vornix::tui
