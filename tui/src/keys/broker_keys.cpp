#include "keys/broker_keys.hpp"

#include <string>
#include <utility>

#include "debug_log.hpp"
#include "keys/answers.hpp"
#include "order_range.hpp"
#include "screen/orders_view.hpp"
#include "selection.hpp"

namespace vornix::tui {

namespace {

void cancel_selected_order(App& app) {
  // Only the highlighted order is ever cancelled: nothing selected, nothing sent.
  const core::Order* selected = selected_order(app);
  if (selected == nullptr) {
    app.status = "No order selected — use ↑↓ to select";
    return;
  }
  const core::Order& order = *selected;
  if (is_finished(order)) {
    app.status = "Order already " + *order.status;
    return;
  }
  const std::optional<std::string>& key = order.order_chain_id ? order.order_chain_id : order.order_id;
  if (!key || key->empty()) {
    app.status = "No order ID";
    return;
  }
  const std::string order_key_text = *key;
  auto cancelled = app.handle->cancel_order(app.state.current_account_id().value_or(""), order_key_text);
  app.status = cancelled ? "Cancelling " + order_key_text : "Cancel error: " + error_text(cancelled.error());
}

void close_selected_position(App& app) {
  // Only the highlighted position is ever closed: nothing selected, nothing sent.
  const core::Position* selected = selected_position(app);
  if (selected == nullptr) {
    app.status = "No position selected — use ↑↓ to select";
    return;
  }
  const core::Position& position = *selected;
  const auto& key = position.position_key;
  std::optional<std::string> symbol = position.symbol;
  if (!symbol && key) symbol = key->position_code;
  if (!symbol || symbol->empty()) {
    app.status = "No symbol for position";
    return;
  }
  std::string code;
  if (position.uid) {
    code = *position.uid;
  } else if (key && key->position_code) {
    code = *key->position_code;
  }
  const std::string symbol_text = *symbol;
  auto closed = app.handle->close_position(code, symbol_text);
  app.status = closed ? "Closing " + symbol_text : "Close error: " + error_text(closed.error());
}

}  // namespace

void refresh(App& app) {
  const std::string account = app.state.current_account_id().value_or("");

  auto positions = app.handle->get_positions();
  if (!positions) {
    app.status = "Refresh error: " + error_text(positions.error());
    return;
  }
  if (*positions) app.state.apply(core::event::Positions{account, std::move(**positions)});

  auto orders = app.handle->get_orders();
  if (!orders) {
    app.status = "Refresh error: " + error_text(orders.error());
    return;
  }
  if (*orders) {
    if (app.order_logger) app.order_logger->log_orders(account, **orders);
    app.state.apply(core::event::Orders{account, std::move(**orders)});
    app.sync_session_orders();
  }

  const auto [from, to] = today_order_range_ms();
  if (auto history = app.handle->request_order_history(from, to); !history) {
    debug_log_line("request_order_history failed: " + history.error().display());
  }
  app.status = "Refreshed";
}

void close_or_cancel(App& app) {
  if (app.orders_focused) {
    cancel_selected_order(app);
  } else {
    close_selected_position(app);
  }
}

}  // namespace vornix::tui
