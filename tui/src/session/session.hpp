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

#include "app/app.hpp"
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

// The journal check, every loop turn: what the running journal has told
// since the last turn (JournalNews). A journal that could not start, or whose
// database refuses rows, sets `journal_off` (the title's JOURNAL OFF badge)
// with the status "Journal off: {error}" ("… — the rows are kept in memory
// until they can be written" for the second); kept rows written at last
// clear it with "Journal back on: {n} kept rows written". Each of those lines
// also goes to standard error (error_line: after the screen when standard
// error is the screen); a folder or file made private goes to the message
// log and standard error. Returns whether there was anything.
bool check_journal(App& app);

// Stops the order journal and waits, at most `limit`, until it has written
// every order it was handed; past the limit the count of orders not yet
// written goes to standard error as a "[journal]" line, and so does the count
// of rows that could not be written ("[journal] 2 rows could not be written
// to the order journal (Failed to write orders: database or disk is full)").
// News not yet taken is reported as by check_journal. Then releases it.
void stop_journal(App& app, std::chrono::milliseconds limit = kJournalStopLimit);

// Ends the session (and any reconnecting) and resets the session's part of
// App: the broker worker is stopped first (it waits for the call in flight,
// within the handle's own time limits, and drops the calls not yet sent: the
// status then says "Disconnected — {n} calls to the broker not sent", also as
// an error line; with a call out, "{doing} — waiting for the broker to
// answer…" is drawn first, through App::draw_now); then the first updates of
// the orders the session sent are waited for (await_order_updates); then the
// handle's disconnect; then the events already waiting in the event channel
// are applied and handed to the journal; then the journal is stopped as above,
// the orders still without an update are named, and the channels are
// released. The configuration, its editor form, refresh_ms, account_cursor
// and orders_focused stay as they are.
void do_disconnect(App& app, std::string_view doing = "Disconnecting");

}  // namespace vornix::tui
