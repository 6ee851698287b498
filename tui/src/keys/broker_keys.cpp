#include "keys/broker_keys.hpp"

#include <string>
#include <utility>

#include "debug_log.hpp"
#include "order_range.hpp"
#include "screen/orders_view.hpp"

namespace vornix::tui {

namespace {

void cancel_selected_order(App& app) {
  const auto rows = newest_first(app.session_orders);
  const std::size_t row = app.orders_table.selected.value_or(0);
  if (row >= rows.size()) {
    app.status = "No order selected — use ↑↓ to select";
    return;
  }
  const core::Order& order = *rows[row];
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
  app.status = cancelled ? "Cancelling " + order_key_text : "Cancel error: " + cancelled.error().display();
}

void close_selected_position(App& app) {
  const std::size_t row = app.positions_table.selected.value_or(0);
  if (row >= app.state.positions.size()) {
    app.status = "No position selected — use ↑↓ to select";
    return;
  }
  const core::Position& position = app.state.positions[row];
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
  app.status = closed ? "Closing " + symbol_text : "Close error: " + closed.error().display();
}

}  // namespace

void refresh(App& app) {
  const std::string account = app.state.current_account_id().value_or("");

  auto positions = app.handle->get_positions();
  if (!positions) {
    app.status = "Refresh error: " + positions.error().display();
    return;
  }
  if (*positions) app.state.apply(core::event::Positions{account, std::move(**positions)});

  auto orders = app.handle->get_orders();
  if (!orders) {
    app.status = "Refresh error: " + orders.error().display();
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
