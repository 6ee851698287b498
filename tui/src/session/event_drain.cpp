#include "event_drain.hpp"

#include <variant>
#include <vector>

#include "book_actions.hpp"
#include "screen/visible_events.hpp"
#include "trades_under_way.hpp"

namespace vornix::tui {

std::size_t drain_events(App& app) { return drain_events_counted(app).shown; }

Drained drain_events_counted(App& app) {
  if (!app.event_rx) return {};

  std::vector<core::BrokerEvent> batch;
  bool closed = false;
  for (;;) {
    auto next = app.event_rx->try_receive();
    if (!next) {
      closed = next.error() == core::ChannelStatus::Closed;
      break;
    }
    batch.push_back(std::move(*next));
  }

  Drained counted;
  const auto now = QuoteClock::now();
  for (core::BrokerEvent& event : batch) {
    if (changes_screen(app, event)) {
      ++counted.shown;
      if (const auto* update = std::get_if<core::event::PriceUpdate>(&event)) {
        ++counted.quotes;
        if (in_focus(app, update->quote.symbol)) ++counted.focus_quotes;
      }
    }
    if (const auto* orders = std::get_if<core::event::Orders>(&event); orders && app.order_logger) {
      app.order_logger->log_orders(orders->account_id, orders->orders);
    }
    if (auto* text = std::get_if<core::event::StatusText>(&event)) {
      // A text about an order a cancel all or flatten is cancelling is one
      // of its steps: the message log only.
      if (text->log_only || is_book_action_step(app, text->text)) {
        app.status.log_only(text->text);
      } else {
        app.status = std::move(text->text);
      }
      continue;
    }
    if (const auto* refused = std::get_if<core::event::QuoteUnavailable>(&event)) app.status.log_only(refused->reason);
    if (const auto* update = std::get_if<core::event::PriceUpdate>(&event)) {
      app.book.quotes.observe(app.state.quotes, update->quote, now);
    }
    const auto before = app.state.current_account_id();
    const bool switching = std::holds_alternative<core::event::AccountSwitched>(event);
    app.state.apply(std::move(event));
    if (const auto after = app.state.current_account_id(); after != before) {
      forget_account_trades(app);
      if (switching) {
        // Orders of the old account that arrived while the switch was under
        // way may not stay in the table.
        app.session_orders.clear();
        restart_book(app);
        app.status = "Switched to " + after.value_or("");
      }
    }
    // Each order list replaces the state's list, so it goes into the screen's
    // map before the next event: a turn that drains two lists shows both.
    if (app.state.orders_stamp != app.synced_orders_stamp) app.sync_session_orders();
  }

  // The updates that end a cancel or a close replace its status (also when
  // no event came: a step that waits has run out of time).
  if (follow_trades_under_way(app)) ++counted.shown;

  if (closed && app.connected() && !app.stream_closed) {
    app.stream_closed = true;
    app.status = "Stream closed — press c to reconnect";
  }
  return counted;
}

}  // namespace vornix::tui
