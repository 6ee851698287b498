/*
 * The wait drains events until the list in app.sent_orders is empty, and the report names and
 * clears what is left, so the report belongs after the last drain.
 */
#include "order_update_wait.hpp"

#include <fmt/format.h>

#include "event_drain.hpp"
#include "program/diagnostic_capture.hpp"

namespace vornix::tui {

void await_order_updates(App& app, std::string_view doing, std::chrono::milliseconds limit) {
  if (!app.event_rx || !app.order_logger) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t shown = 0;
  for (;;) {
    // Draining first lets events already queued count even when the limit is zero or the stream
    // has closed.
    drain_events(app);
    const std::size_t awaited = app.sent_orders->awaited().size();
    const auto now = std::chrono::steady_clock::now();
    if (awaited == 0 || app.stream_closed || now >= deadline) return;
    // Redraws only when the count changes; the first pass always differs from 0.
    if (awaited != shown) {
      shown = awaited;
      app.status = fmt::format("{} — waiting for {} order update{}…", doing, awaited, awaited == 1 ? "" : "s");
      if (app.draw_now) app.draw_now();
    }
    (void)app.event_rx->wait_for(deadline - now);
  }
}

void report_orders_without_update(App& app) {
  for (const std::string& id : app.sent_orders->awaited()) {
    const std::string line = "Order " + id + " was sent, but no update reached the journal";
    app.status.log_only(line);
    error_line(line);
  }
  app.sent_orders->clear();
}

}  // namespace vornix::tui
