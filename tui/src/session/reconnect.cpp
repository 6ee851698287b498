#include "reconnect.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "broker_calls.hpp"
#include "program/debug_log.hpp"
#include "session.hpp"

namespace vornix::tui {

namespace {

using std::chrono::milliseconds;

double random_jitter() {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(-1.0, 1.0)(generator);
}

long long seconds_left(const Reconnecting& reconnecting, ReconnectClock::time_point now) {
  const auto left = std::chrono::duration_cast<milliseconds>(reconnecting.next_at - now).count();
  return left <= 0 ? 0 : (left + 999) / 1000;
}

void plan_attempt(Reconnecting& reconnecting, ReconnectClock::time_point now) {
  reconnecting.next_at = now + reconnect_delay(reconnecting.attempt, random_jitter());
}

// The stream of the held session has ended by itself: the dead session is
// let go (its data stays on screen, marked stale) and the first attempt is
// planned. The journal keeps running until the next session replaces it.
void begin(App& app, ReconnectClock::time_point now) {
  Reconnecting reconnecting;
  reconnecting.config = app.session_config;
  reconnecting.lost_at = now;
  if (auto account = app.state.current_account_id()) reconnecting.config.account.id = std::move(account);
  const auto last = std::exchange(app.last_reconnect, std::nullopt);
  if (last && now - last->connected_at < kShortSession) {
    // The session that attempt brought back did not hold: the attempt failed.
    reconnecting.attempt = last->attempt + 1;
    reconnecting.lost_at = last->lost_at;
    debug_log_line(fmt::format("stream ended {} after reconnect attempt {}: it counts as failed",
                               reconnect_duration(std::chrono::duration_cast<milliseconds>(now - last->connected_at)),
                               last->attempt));
  }
  plan_attempt(reconnecting, now);
  // The calls not yet sent are dropped rather than sent to the next session.
  // A call in flight on the lost connection fails within its limits, on the
  // worker, which then disconnects the handle; the loop goes on meanwhile,
  // and the first attempt waits for that call's answer.
  const std::size_t not_sent = retire_broker_calls(app);
  app.event_rx.reset();
  app.stream_closed = false;
  app.reconnecting = std::move(reconnecting);
  app.status = "Connection lost — reconnecting";
  if (not_sent > 0) {
    app.status = fmt::format("Connection lost — reconnecting; {} {} to the broker not sent", not_sent,
                             not_sent == 1 ? "call" : "calls");
  }
  debug_log_line("stream ended: reconnecting");
}

void attempt_failed(App& app, const std::string& error, ReconnectClock::time_point now) {
  Reconnecting& reconnecting = *app.reconnecting;
  app.status = fmt::format("Reconnect attempt {} failed: {}", reconnecting.attempt, error);
  debug_log_line(fmt::format("reconnect attempt {} failed: {}", reconnecting.attempt, error));
  ++reconnecting.attempt;
  plan_attempt(reconnecting, now);
}

// The new session is in: what the old one showed is replaced as by a fresh
// connect, while the selections stay on their items where these still exist
// (the loop's selection update sees to that) and the book's quotes are
// asked for again (book_quotes.hpp: a new session is asked for them all).
void reconnected(App& app, ReconnectClock::time_point now) {
  const auto lost_for = std::chrono::duration_cast<milliseconds>(now - app.reconnecting->lost_at);
  app.last_reconnect =
      Reconnected{.attempt = app.reconnecting->attempt, .lost_at = app.reconnecting->lost_at, .connected_at = now};
  app.reconnecting.reset();
  app.session_orders.clear();
  app.sync_session_orders();
  app.status = "Reconnected after " + reconnect_duration(lost_for);
  debug_log_line("reconnected after " + reconnect_duration(lost_for));
}

// The attempt's result, when it has arrived.
void take_result(App& app, ReconnectClock::time_point now) {
  auto received = app.connect_rx->try_receive();
  if (!received && received.error() == core::ChannelStatus::Empty) return;
  app.connecting = false;
  if (!received) {
    app.connect_rx.reset();
    attempt_failed(app, "connection thread died", now);
    return;
  }
  if (!*received) {
    app.connect_rx.reset();
    const core::Error error = std::move(received->error());
    if (error.kind == core::Error::Kind::LiveAccountGuard) {
      // The guard refuses a reconnect as it refuses a connect, and asking
      // again would only be refused again.
      do_disconnect(app);
      app.status = "Reconnect stopped: " + error.display();
      debug_log_line("reconnect stopped: " + error.display());
      return;
    }
    attempt_failed(app, error.display(), now);
    return;
  }
  install_session(app, std::move(**received));
  if (app.connected()) {
    reconnected(app, now);
  } else {
    attempt_failed(app, app.status.text(), now);
  }
}

}  // namespace

milliseconds reconnect_delay(unsigned attempt, double jitter) {
  const double base_seconds = attempt >= 1 && attempt <= 5 ? std::ldexp(1.0, static_cast<int>(attempt) - 1) : 30.0;
  const double spread = std::clamp(std::isnan(jitter) ? 0.0 : jitter, -1.0, 1.0) * 0.2;
  return milliseconds(std::llround(base_seconds * (1.0 + spread) * 1000.0));
}

bool data_stale(const App& app) {
  return app.stream_closed || app.reconnecting.has_value() || app.state.broker_link_down;
}

bool lost_call_out(const App& app) { return app.reconnecting && app.broker_calls; }

std::string reconnect_badge(const Reconnecting& reconnecting, bool connecting, ReconnectClock::time_point now,
                            bool call_out) {
  if (connecting) return fmt::format("RECONNECTING (attempt {}, connecting…)", reconnecting.attempt);
  // Short enough for the title bar at 80 columns, the demo's badge beside it.
  if (call_out) return fmt::format("RECONNECTING (attempt {}, call still out…)", reconnecting.attempt);
  return fmt::format("RECONNECTING (attempt {}, next in {} s)", reconnecting.attempt, seconds_left(reconnecting, now));
}

bool step_reconnect(App& app, ReconnectClock::time_point now) {
  bool changed = false;
  if (app.reconnecting && app.connect_rx) {
    take_result(app, now);
    changed = !app.connect_rx.has_value();
  }
  if (!app.reconnecting && app.stream_closed && app.connected() && app.config.tui.auto_reconnect) {
    begin(app, now);
    changed = true;
  }
  if (!app.reconnecting) return changed;

  Reconnecting& reconnecting = *app.reconnecting;
  // The lost session's last answer comes before any new session's.
  if (!app.connect_rx && !lost_call_out(app) && now >= reconnecting.next_at) {
    debug_log_line(fmt::format("reconnect attempt {}", reconnecting.attempt));
    app.connecting = true;
    start_connect(app, reconnecting.config);
    if (!app.connect_rx) {
      // No thread could be started: start_connect has said why.
      app.connecting = false;
      if (app.reconnecting) attempt_failed(app, app.status.text(), now);
    }
    changed = true;
  }
  if (app.reconnecting) {
    const long long shown = app.connect_rx ? -2 : lost_call_out(app) ? -3 : seconds_left(*app.reconnecting, now);
    changed = changed || shown != app.reconnecting->shown_seconds;
    app.reconnecting->shown_seconds = shown;
  }
  return changed;
}

std::optional<ReconnectClock::time_point> reconnect_deadline(const App& app, ReconnectClock::time_point now) {
  if (!app.reconnecting || app.connect_rx || lost_call_out(app)) return std::nullopt;
  // The badge shows s seconds while between s - 1 and s are left.
  const long long shown = std::max(1LL, seconds_left(*app.reconnecting, now));
  return app.reconnecting->next_at - std::chrono::seconds(shown - 1);
}

void reconnect_now(App& app) {
  if (!app.reconnecting) return;
  if (app.connect_rx) {
    app.status = "Reconnecting…";
    return;
  }
  app.reconnecting->next_at = ReconnectClock::now();
  app.status = "Reconnecting…";
}

std::string reconnect_duration(milliseconds elapsed) {
  const long long total = std::max<long long>(0, (elapsed.count() + 500) / 1000);
  const long long hours = total / 3600;
  const long long minutes = total % 3600 / 60;
  const long long seconds = total % 60;
  if (hours > 0) return fmt::format("{} h {} min", hours, minutes);
  if (minutes > 0) return fmt::format("{} min {} s", minutes, seconds);
  return fmt::format("{} s", seconds);
}

}  // namespace vornix::tui
