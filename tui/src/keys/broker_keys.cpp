/*
 * Builds the requests behind refresh, cancel and close. A request comes in two steps: the first
 * works with the broker handle and captured copies, and returns a second that receives the App and
 * changes its state or status. Keeping App out of the first step is what lets it run on the
 * session's worker. Closing a position is left to close_whole, which checks sizes and limits
 * before it queues anything.
 */
#include "keys/broker_keys.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/selection.hpp"
#include "keys/answers.hpp"
#include "keys/closes.hpp"
#include "program/debug_log.hpp"
#include "screen/orders_view.hpp"
#include "session/broker_calls.hpp"
#include "session/order_range.hpp"

namespace vornix::tui {

namespace {

void cancel_selected_order(App& app) {
  // Only the highlighted order is ever cancelled: nothing selected, nothing sent.
  const ScreenOrder* selected = selected_order(app);
  if (selected == nullptr) {
    app.status = "No order selected — use ↑↓ to select";
    return;
  }
  const ScreenOrder& order = *selected;
  if (is_finished(order)) {
    app.status = "Order already " + *order.status;
    return;
  }
  // The key is copied into a string of its own, because the request outlives this function and
  // must not depend on the order in the table.
  const std::string key(order_key(order));
  if (key.empty()) {
    app.status = "No order ID";
    return;
  }
  const std::string account = app.state.current_account_id().value_or("");
  // Its cancel is this key's outcome ("Cancelled 5005"), not news of the order's.
  app.book.news.cancel_asked(key);
  TradingCall cancel;
  cancel.what = "Cancel " + key;
  cancel.sending = "Sending Cancel " + key + "…";
  cancel.call = [account, key](core::BrokerHandle& handle) -> BrokerAnswer {
    auto cancelled = handle.cancel_order(account, key);
    if (!cancelled) {
      return [text = "Cancel error: " + error_text(cancelled.error())](App& loop_app) { loop_app.status = text; };
    }
    // A cancel the broker took is not yet a cancelled order, so the answer registers an awaited
    // outcome for this key and does not report success.
    return [key](App& loop_app) {
      await_outcome(loop_app, {.kind = AwaitedOutcome::Kind::Cancel, .subject = key, .waiting = "Cancelling " + key});
    };
  };
  queue_trading_call(app, std::move(cancel));
}

void close_selected_position(App& app) {
  // Only the highlighted position is ever closed: nothing selected, nothing sent.
  const core::Position* selected = selected_position(app);
  if (selected == nullptr) {
    app.status = "No position selected — use ↑↓ to select";
    return;
  }
  // A close above an order limit waits for "x" again.
  close_whole(app, *selected, term::KeyEvent::character(U'x'));
}

}  // namespace

void refresh(App& app) {
  // The account is fixed at the key press: the lists are later applied under this id, even if
  // another account has become current by then.
  queue_broker_call(app, "Refreshing…", [account = app.state.current_account_id().value_or("")](
                                            core::BrokerHandle& handle) -> BrokerAnswer {
    auto positions = handle.get_positions();
    // The orders are asked for only once the positions came: a failure ends
    // the refresh.
    core::Result<std::optional<std::vector<core::Order>>> orders;
    // When the positions failed, `orders` keeps its default value. The answer never reads it then,
    // since it returns at the positions error.
    if (positions) orders = handle.get_orders();
    if (positions && orders) {
      const auto [from, to] = today_order_range_ms();
      // A failed history request is only logged; the lists already fetched are still applied and
      // the status still ends as "Refreshed".
      if (auto history = handle.request_order_history(from, to); !history) {
        debug_log_line("request_order_history failed: " + history.error().display());
      }
    }
    // The lambda is mutable so that the captured lists can be moved into the events; a const
    // capture would be copied.
    return [account, positions = std::move(positions), orders = std::move(orders)](App& loop_app) mutable {
      if (!positions) {
        loop_app.status = "Refresh error: " + error_text(positions.error());
        return;
      }
      // Two layers are checked: the result says whether the call worked, the optional inside
      // whether the broker gave a list. An empty list is applied, an absent one is not. Positions
      // are applied before the orders are looked at, so they are fresh even when the status ends
      // in an orders error.
      if (*positions) loop_app.state.apply(core::event::Positions{account, std::move(**positions)});
      if (!orders) {
        loop_app.status = "Refresh error: " + error_text(orders.error());
        return;
      }
      if (*orders) {
        // Logging has to come before the next step, which moves the list away.
        if (loop_app.order_logger) loop_app.order_logger->log_orders(account, **orders);
        loop_app.state.apply(core::event::Orders{account, std::move(**orders)});
        loop_app.sync_session_orders();
      }
      loop_app.status = "Refreshed";
    };
  });
}

void close_or_cancel(App& app) {
  if (app.orders_focused) {
    cancel_selected_order(app);
  } else {
    close_selected_position(app);
  }
}

}  // namespace vornix::tui
