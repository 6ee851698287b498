#include "session.hpp"

#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "broker_calls.hpp"
#include "event_drain.hpp"
#include "journal/journal_order_ids.hpp"
#include "journal/order_logger.hpp"
#include "order_range.hpp"
#include "order_update_wait.hpp"
#include "program/debug_log.hpp"
#include "program/diagnostic_capture.hpp"
#include "program/test_limits.hpp"
#include "vornix/core/channel.hpp"
#include "vornix/core/credentials.hpp"
#include "vornix/dxtrade/connect.hpp"
#include "vornix/ibkr/connect.hpp"

namespace vornix::tui {

namespace {

using ConnectResult = core::Result<core::BrokerSession>;

void connect_thread(core::Config config, core::Sender<ConnectResult> result_tx,
                    std::optional<core::Sender<core::ConnectProgress>> progress_tx) {
  try {
    core::ConnectProgressSink progress;
    if (progress_tx) {
      progress = [tx = std::move(*progress_tx)](core::ConnectProgress shown) mutable {
        (void)tx.send(std::move(shown));
      };
    }
    // A failed send means the user disconnected meanwhile: the session is
    // released here unused and never installed.
    result_tx.send(connect_broker(config, progress));
  } catch (const std::exception&) {
    // Nothing is sent: the dropped sender closes the channel and the loop
    // reports "Connection thread died".
  }
}

// The connect is over. What it showed before it was complete has been
// replaced by the session's own state, or is taken back (`take_back`) when
// the connect failed.
void end_connect_progress(App& app, bool take_back) {
  const bool shown = app.trading_ready_by.has_value();
  app.connect_progress_rx.reset();
  app.trading_ready_by.reset();
  if (!take_back || !shown) return;
  app.state = core::AppState();
  app.session_orders.clear();
  app.positions_table = TableSelection{};
  app.orders_table = TableSelection{};
  app.active_symbol.reset();
}

// The connect ended without a session; the status says why.
void connect_ended(App& app) {
  app.connecting = false;
  app.connect_rx.reset();
  end_connect_progress(app, true);
}

void connect_failed(App& app, const core::Error& error) {
  const bool enter_again = core::credentials_need_entering(error);
  app.status = "Connection failed: " + error.display() +
               (enter_again ? " — press Esc and enter the username and password again" : "");
  debug_log_line("connection failed: " + error.display());
  connect_ended(app);
}

// The newest state that the connect under way has shown.
bool take_connect_progress(App& app) {
  if (!app.connect_progress_rx) return false;
  std::optional<core::ConnectProgress> newest;
  while (auto next = app.connect_progress_rx->try_receive()) newest = std::move(*next);
  if (!newest) return false;
  app.state = std::move(newest->state);
  app.trading_ready_by = newest->ready_by;
  return true;
}

// The status line, and standard error once the screen is gone.
void report_journal(App& app, std::string text) {
  app.status = std::move(text);
  error_line(app.status.text());
}

void report_journal_off(App& app, const std::string& error) {
  app.journal_off = true;
  report_journal(app, "Journal off: " + error);
}

core::Result<core::EventReceiver> start_streamer(core::BrokerStreamer& streamer) {
  try {
    return streamer.start();
  } catch (const std::exception& e) {
    return core::fail(core::Error::io(e.what()));
  }
}

}  // namespace

void install_session(App& app, core::BrokerSession session) {
  app.broker_name = session.handle ? session.handle->broker_name() : std::string();
  app.session_label = session.handle ? session.handle->session_label() : std::string();
  app.state = std::move(session.state);
  begin_book(app);
  app.stream_closed = false;
  app.under_way = TradesUnderWay{};

  auto started = session.streamer ? start_streamer(*session.streamer)
                                  : core::Result<core::EventReceiver>(
                                        core::fail(core::Error::io("no event stream")));
  session.streamer.reset();
  if (started) {
    app.handle = std::move(session.handle);
    app.event_rx = std::move(*started);
    const std::string label = app.session_label.empty() ? "" : " (" + app.session_label + ")";
    app.status = "Connected to " + app.broker_name + label;
    debug_log_line("connected to " + app.broker_name + label);
  } else {
    app.status = "Stream failed: " + started.error().display();
    debug_log_line("stream failed: " + started.error().display());
    session.handle.reset();
  }
  app.connecting = false;
  app.connect_rx.reset();

  // Started after every connect that returned a session, also when its
  // stream failed. A journal that cannot start is reported like one whose
  // thread fails at once (check_journal).
  app.journal_off = false;
  if (auto logger = OrderLogger::start(app.sent_orders)) {
    app.order_logger = std::move(*logger);
    // The orders the session starts with (the greeting's orders, the open
    // orders of a connect) are order versions seen like any pushed later.
    app.order_logger->log_orders(app.state.current_account_id().value_or(""), app.state.orders);
  } else {
    debug_log_line("order logger failed: " + logger.error());
    report_journal_off(app, logger.error());
  }
}

core::Result<core::BrokerSession> connect_broker(const core::Config& config,
                                                 const core::ConnectProgressSink& progress) {
  auto timings = connector_timings_from_environment();
  if (!timings) return core::fail(std::move(timings.error()));
  if (config.broker.broker_type == core::BrokerType::Ibkr) {
    // The journal remembers the order ids of earlier sessions; TWS may not.
    return ibkr::connect(config, timings->ibkr, [](const std::string& account) {
      return largest_journal_order_id(journal_path(), account);
    });
  }
  return dxtrade::connect(config, timings->dxtrade, today_order_range_ms, progress);
}

void start_connect(App& app) { start_connect(app, app.config, true); }

void start_connect(App& app, const core::Config& config, bool show_progress) {
  auto [result_tx, result_rx] = core::make_channel<ConnectResult>();
  app.connect_rx = std::move(result_rx);
  std::optional<core::Sender<core::ConnectProgress>> progress_tx;
  if (show_progress) {
    auto [tx, rx] = core::make_channel<core::ConnectProgress>();
    progress_tx = std::move(tx);
    app.connect_progress_rx = std::move(rx);
  }
  app.session_allow_live = config.account.allow_live;
  app.session_config = config;
  try {
    std::thread(connect_thread, config, std::move(result_tx), std::move(progress_tx)).detach();
  } catch (const std::system_error& e) {
    connect_failed(app, core::Error::io(e.what()));
  }
}

bool check_connect(App& app) {
  // A reconnect's attempts are picked up by step_reconnect.
  if (!app.connect_rx || app.reconnecting) return false;
  const bool progressed = take_connect_progress(app);
  auto received = app.connect_rx->try_receive();
  if (!received) {
    if (received.error() != core::ChannelStatus::Closed) return progressed;
    app.status = "Connection thread died";
    connect_ended(app);
    return true;
  }
  if (!*received) {
    connect_failed(app, received->error());
    return true;
  }
  install_session(app, std::move(**received));
  end_connect_progress(app, false);
  return true;
}

bool check_journal(App& app) {
  if (!app.order_logger) return false;
  const std::vector<JournalNews> news = app.order_logger->take_news();
  for (const JournalNews& told : news) {
    switch (told.kind) {
      case JournalNews::Kind::StartFailed:
        report_journal_off(app, told.text);
        break;
      case JournalNews::Kind::WritesFailing:
        report_journal_off(app, told.text + " — the rows are kept in memory until they can be written");
        break;
      case JournalNews::Kind::WritesResumed:
        app.journal_off = false;
        report_journal(app,
                       fmt::format("Journal back on: {} kept row{} written", told.rows, told.rows == 1 ? "" : "s"));
        break;
      case JournalNews::Kind::Notice:
        app.status.log_only(told.text);
        error_line(told.text);
        break;
    }
  }
  return !news.empty();
}

void stop_journal(App& app, std::chrono::milliseconds limit) {
  if (!app.order_logger) return;
  const std::size_t unwritten = app.order_logger->stop(limit);
  (void)check_journal(app);
  const std::size_t lost = app.order_logger->lost();
  const std::string reason = app.order_logger->last_failure();
  app.order_logger.reset();
  // At quit these orders are lost with the process; the user learns how many.
  if (unwritten > 0) {
    error_line("[journal] gave up waiting after " + std::to_string(limit.count()) + " ms: " +
               std::to_string(unwritten) + " orders not yet written to the order journal");
  }
  if (lost > 0) {
    const std::string line = fmt::format("[journal] {} row{} could not be written to the order journal{}", lost,
                                         lost == 1 ? "" : "s", reason.empty() ? "" : " (" + reason + ")");
    app.status.log_only(line);
    error_line(line);
  }
}

void do_disconnect(App& app, std::string_view doing) {
  debug_log_line("disconnecting");
  if (app.broker_calls && app.broker_calls->outstanding() > 0 && app.draw_now) {
    app.status = fmt::format("{} — waiting for the broker to answer…", doing);
    app.draw_now();
  }
  // The call in flight is waited for, the queued ones are dropped, and only
  // then is the handle, which the worker no longer uses, disconnected.
  const std::size_t not_sent = stop_broker_calls(app);
  // An order just sent has its first update on the way.
  await_order_updates(app, doing);
  if (auto handle = std::exchange(app.handle, nullptr)) handle->disconnect();
  // What the broker sent before it stopped is journaled like any other
  // event; the state it builds is reset below.
  drain_events(app);
  stop_journal(app);
  report_orders_without_update(app);
  app.journal_off = false;
  app.event_rx.reset();
  app.connect_rx.reset();
  app.connect_progress_rx.reset();
  app.trading_ready_by.reset();
  app.connecting = false;
  app.reconnecting.reset();
  app.last_reconnect.reset();
  app.session_allow_live = false;
  app.broker_name.clear();
  app.session_label.clear();
  app.stream_closed = false;
  app.state = core::AppState();
  app.under_way = TradesUnderWay{};
  app.book = SessionBook{};
  app.session_orders.clear();
  app.positions_table = term::TableState{};
  app.orders_table = term::TableState{};
  app.order_entry = OrderEntry{};
  app.active_symbol.reset();
  app.mode = Mode::Normal;
  if (not_sent == 0) {
    app.status = "Disconnected";
  } else {
    app.status = "Disconnected — " + std::to_string(not_sent) + (not_sent == 1 ? " call" : " calls") +
                 " to the broker not sent";
    // Shown again after the program ends when this was a quit.
    error_line(app.status.text());
  }
}

}  // namespace vornix::tui
