#pragma once
// The application record: everything the terminal knows and shows, owned by
// main() and handed by reference to the loop, the screen and every key
// handler. Only the main thread touches it; broker threads reach it through
// `event_rx`, a connect in progress through `connect_rx`, the broker worker
// through its answers.
//
// This header holds the record only. Its behaviour lives next to the work it
// belongs to (the loop, the session's life, the handlers, the screen).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "book.hpp"
#include "forms/config_editor.hpp"
#include "forms/order_entry.hpp"
#include "journal/order_logger.hpp"
#include "keys/confirmation.hpp"
#include "keys/duplicate_guard.hpp"
#include "keys/key_press.hpp"
#include "keys/repeat_guard.hpp"
#include "message_log.hpp"
#include "program/book_frames.hpp"
#include "session/book_quotes.hpp"
#include "session/broker_worker.hpp"
#include "session/reconnect.hpp"
#include "session/sent_orders.hpp"
#include "session/session_orders.hpp"
#include "session/trades_under_way.hpp"
#include "table_selection.hpp"
#include "vornix/core/broker.hpp"
#include "vornix/core/channel.hpp"
#include "vornix/core/config.hpp"
#include "vornix/core/connect_progress.hpp"
#include "vornix/core/error.hpp"
#include "vornix/core/state.hpp"
#include "vornix/core/types.hpp"

namespace vornix::tui {

// Which handler receives key presses, and which popup is open.
enum class Mode { Normal, OrderEntry, AccountSwitch, ConfigEditor, MessageLog };

struct App {
  // --- members that own resources ---

  // The configuration in force; the configuration editor changes it on save.
  core::Config config;
  // The file the configuration was loaded from, where the editor saves it;
  // empty means the default path.
  std::filesystem::path config_path;
  // Held exactly while a session is installed ("connected").
  std::shared_ptr<core::BrokerHandle> handle;
  // Makes the session's broker calls, in order, off the main thread: started
  // by the session's first call, stopped by a disconnect before the handle
  // is. The main thread touches `handle` only outside that span.
  std::unique_ptr<BrokerWorker> broker_calls;
  // The handle's broker_name() while connected; empty otherwise.
  std::string broker_name;
  // The handle's session_label() ("client id 2001") while connected; empty
  // otherwise.
  std::string session_label;
  // Set once a session's streamer has started.
  std::optional<core::EventReceiver> event_rx;
  // Present while a connect is under way.
  std::optional<core::Receiver<core::Result<core::BrokerSession>>> connect_rx;
  // While a connect ("c") is under way: the states it shows before it is
  // complete (the newest replaces `state`), and when it expects to be
  // complete, once it has shown one. Trading waits for the session.
  std::optional<core::Receiver<core::ConnectProgress>> connect_progress_rx;
  std::optional<std::chrono::steady_clock::time_point> trading_ready_by;
  core::AppState state;
  OrderEntry order_entry;
  // The status line's message; each action that reports something replaces
  // it, and the session's message log keeps it.
  StatusMessage status;
  // Every order of the current account seen since start-up, the last
  // disconnect or the last account switch: one entry per order chain (key:
  // orderChainId, else orderId), each in its latest version, with its cached
  // display order. Emptied only as a whole. The one store of orders the
  // screen reads: the state's list is moved into it.
  SessionOrders session_orders;
  // The state's orders_stamp when its orders were last merged in.
  std::uint64_t synced_orders_stamp = 0;
  // The symbol the hotkeys act on; it changes only when the user moves a
  // selection (and a disconnect clears it).
  std::optional<std::string> active_symbol;
  // The symbols whose quotes the session keeps, and what the broker was
  // asked for (book_quotes.hpp).
  BookQuotes book_quotes;
  // When the book's quotes are drawn (book_frames.hpp).
  BookFrames book_frames;
  ConfigEditor config_editor;
  // The configuration copy the connect under way, or the session it
  // installed, works with; a reconnect connects with it again.
  core::Config session_config;
  // Present while the terminal reconnects after a lost connection.
  std::optional<Reconnecting> reconnecting;
  // The reconnect that brought the session in place back, if one did.
  std::optional<Reconnected> last_reconnect;
  // Present while the order journal runs.
  std::optional<OrderLogger> order_logger;
  // The orders the session sent that have had no update yet: the place and
  // close calls note their answers here on the broker worker's thread.
  std::shared_ptr<SentOrders> sent_orders = std::make_shared<SentOrders>();
  // Set by the loop while it owns the terminal: draws a frame at once, so
  // that a step that must wait (a disconnect with a broker call out) shows
  // why before it waits.
  std::function<void()> draw_now;
  // What the configuration check found at start-up, one line each: the help
  // popup lists them and they are written to standard error at the end.
  std::vector<std::string> config_warnings;
  // An action waiting for the second press that confirms it.
  std::optional<Confirmation> confirmation;
  // The switch, closes and awaited outcomes the broker has not finished.
  TradesUnderWay under_way;
  // The last trading key pressed, to tell a key held down from a new press.
  std::optional<HeldKey> held_key;
  // The orders sent a moment ago, to tell an order sent twice.
  RecentOrders recent_orders;
  // Set by the loop while it owns the terminal: Ctrl+Z. Returns once the
  // job is continued.
  std::function<void()> suspend_now;
  // The quotes' ticks and ages, the order news and what the clock redraws.
  SessionBook book;

  // --- plain members ---

  // The selections follow their items (positions: uid, else positionCode,
  // else symbol; orders: orderChainId, else orderId) through every list
  // change, and clear when the item is gone.
  TableSelection positions_table;
  TableSelection orders_table;
  // The watchlist's selection (its items: the symbols).
  TableSelection watchlist_table;
  // The symbol being typed into the watchlist (w or /), while it is.
  std::optional<std::string> watchlist_entry;
  // The longest wait for input in one loop turn; fixed at start-up.
  std::uint64_t refresh_ms = 100;
  // The highlighted row of the account switcher.
  std::size_t account_cursor = 0;
  // A connect is under way.
  bool connecting = false;
  // The allow_live of the configuration copy that the connect under way, or
  // the session it installed, works with: taken with that copy, cleared by a
  // disconnect. The account switcher's live-account guard reads it, so a
  // change saved in the editor meanwhile reaches only the next connect.
  bool session_allow_live = false;
  // The broker is the local demo broker (the title bar says so).
  bool demo = false;
  // The key press being handled.
  KeyPress current_press;
  // Which table has the focus: the orders, the watchlist, or (neither set)
  // the positions. Never both.
  bool orders_focused = false;
  bool watchlist_focused = false;
  // The orders table shows only the orders not finished ("o").
  bool working_orders_only = false;
  Mode mode = Mode::Normal;
  // The message log popup: how many lines it is scrolled up from its end.
  std::size_t message_log_scroll = 0;
  // The session's event channel has closed while the handle is still held:
  // nothing more will arrive, so the screen must not claim a live
  // connection. Cleared when a session is installed or torn down.
  bool stream_closed = false;
  // The session's journal writes no rows (it could not start, or the
  // database refuses them for now): the title bar says JOURNAL OFF.
  bool journal_off = false;
  // The help popup (? or F1) is open over the current mode, showing its
  // lines from help_scroll on.
  bool help_open = false;
  std::size_t help_scroll = 0;

  // An empty record (tests build the screen's inputs this way).
  App() = default;
  // The record at start-up: this configuration (credentials already
  // migrated) and the file it came from, the editor filled from it, the
  // refresh interval taken from it.
  explicit App(core::Config loaded, std::filesystem::path loaded_from = {});

  App(App&&) = default;
  App& operator=(App&&) = default;

  // Connected: a broker handle is held.
  bool connected() const { return handle != nullptr; }

  // Moves the state's current orders into `session_orders` (leaving the
  // state's list empty): after a refresh, and in a loop turn whose events
  // brought a new order list (an unchanged list is not merged again, so a
  // session map emptied by an account switch stays empty until the new
  // account's orders arrive).
  void sync_session_orders();
};

}  // namespace vornix::tui
