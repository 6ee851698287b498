#pragma once
// A broker session's life as the terminal sees it:
//
//   Disconnected --"c"--> Connecting --session, streamer started--> Connected
//   Connecting --error / streamer failed / connect thread died--> Disconnected
//   Connecting or Connected --"d" or quit--> Disconnected
//
// A connect runs on a detached thread of its own with a copy of the
// configuration and hands its one result back over `App::connect_rx`; the
// main loop looks for it at the start of every turn (check_connect) and
// installs the session. Everything here runs on the main thread except the
// connect thread's body.

#include <chrono>
#include <string_view>

#include "app.hpp"
#include "vornix/core/broker.hpp"
#include "vornix/core/config.hpp"
#include "vornix/core/connect_progress.hpp"

namespace vornix::tui {

// The connector the configuration's broker type names: IBKR or DXtrade,
// with the real limits unless VORNIX_TEST_LIMITS shortens some. A DXtrade
// connect shows its progress to `progress` (dxtrade::connect).
core::Result<core::BrokerSession> connect_broker(const core::Config& config,
                                                 const core::ConnectProgressSink& progress = {});

// Starts a connect in the background: a new result channel in `connect_rx`
// and a detached thread that runs connect_broker on a copy of the
// configuration, whose allow_live the session keeps (session_allow_live).
// The "c" key has already set `connecting` and the status.
// When no thread can be started, the connect fails at once with
// "Connection failed: {error}". The states the connect shows before it is
// complete come over `connect_progress_rx`.
void start_connect(App& app);
// The same with this configuration (a reconnect's, which shows no progress:
// the lost session's data stays on screen until the new session is in).
void start_connect(App& app, const core::Config& config, bool show_progress = false);

// Installs a session that a connect returned: its state replaces App's, its
// streamer is started, its handle kept, and a new order journal is started
// and handed the orders the session starts with. A streamer that fails
// leaves the terminal disconnected with "Stream failed: {error}".
void install_session(App& app, core::BrokerSession session);

// The connect check: the newest state the connect has shown becomes
// `state` (with `trading_ready_by`); when `connect_rx` holds a result,
// installs the session (state, handle, started event stream, order journal,
// which is handed the orders the session starts with; the active symbol's
// quotes asked for when a row was selected meanwhile) or reports the
// failure in the status line, taking back what the connect showed; a
// connect thread that ended without a result gives "Connection thread
// died". A journal thread that cannot be created is reported as
// check_journal reports a journal that cannot start. Never waits. Returns
// whether the screen changed.
bool check_connect(App& app);

// The journal check, every loop turn: the first failure of the running
// journal, once. The status becomes "Journal off: {error}" when the journal
// could not start (nothing is journaled), or "Journal error: {error}" when a
// write failed (those rows are lost, later ones are tried); the same line
// goes to standard error, held back until the terminal is given back when
// standard error is the screen. Returns whether it reported one.
bool check_journal(App& app);

// Stops the order journal and waits, at most `limit`, until it has written
// every order it was handed; past the limit the count of orders not yet
// written goes to standard error as a "[journal]" line. A failure not yet
// reported is reported as by check_journal. Then releases it.
void stop_journal(App& app, std::chrono::milliseconds limit = kJournalStopLimit);

// Ends the session (and any reconnecting) and resets the session's part of
// App: the broker worker is stopped first (it waits for the call in flight,
// within the handle's own time limits, and drops the calls not yet sent: the
// status then says "Disconnected — {n} calls to the broker not sent", also as
// a diagnostic line; with a call out, `waiting` is drawn first, through
// App::draw_now); then the handle's disconnect; then the events already
// waiting in the event channel (an
// order placed just before "q") are applied and handed to the journal; then
// the journal is stopped as above and the channels are released. The
// configuration, its editor form, refresh_ms, account_cursor and
// orders_focused stay as they are.
inline constexpr std::string_view kDisconnectWaiting = "Disconnecting — waiting for the broker to answer…";
void do_disconnect(App& app, std::string_view waiting = kDisconnectWaiting);

}  // namespace vornix::tui
