#include <unordered_map>
#include <variant>

#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/push.hpp"
#include "vornix/ibkr/types.hpp"

namespace vornix::ibkr {

namespace {

// The orders this stream has heard of. Entries are added or replaced, never
// removed: a status may come before its order's record, and the record is
// needed to describe every later status.
struct OrderBook {
  std::unordered_map<int, tws::OpenOrder> records;
  std::unordered_map<int, tws::OrderStatus> statuses;

  // The order to report for this message, if there is one yet.
  std::optional<core::Order> take(tws::OrderUpdate update) {
    if (auto* status = std::get_if<tws::OrderStatus>(&update)) {
      const int id = status->order_id;
      const auto& stored = statuses.insert_or_assign(id, std::move(*status)).first->second;
      const auto record = records.find(id);
      if (record == records.end()) return std::nullopt;
      return types::order_from_ibkr(record->second, stored);
    }
    if (auto* record = std::get_if<tws::OpenOrder>(&update)) {
      const int id = record->order_id;
      const auto& stored = records.insert_or_assign(id, std::move(*record)).first->second;
      const auto status = statuses.find(id);
      return types::order_from_ibkr(
          stored, status == statuses.end() ? std::nullopt : std::optional(status->second));
    }
    // Executions, commission reports and notices: the statuses that go with
    // a fill say all the screen needs.
    return std::nullopt;
  }
};

}  // namespace

void stream_order_updates(tws::Subscription<tws::OrderUpdate> order_updates,
                          std::shared_ptr<IbkrHandle> handle, core::EventSender sender,
                          ShutdownFlag shutdown) {
  OrderBook book;
  const auto wait = handle->timings().stream_wait;
  while (!shutdown->load()) {
    // Waiting on the subscription hands over a message the moment it
    // arrives; the short limit keeps the shutdown flag in view.
    auto next = order_updates.next(wait);
    if (!next) {
      // The stream has ended for good: the connection to TWS is lost or the
      // client was released. Ending here closes this thread's share of the
      // event channel.
      if (next.error().kind == tws::Error::Kind::ConnectionLost) {
        core::diagnostic_line("[ibkr] order stream ended: " + next.error().message);
      }
      break;
    }
    if (!*next) {
      if (order_updates.done()) break;
      continue;
    }
    handle->order_times().note(**next);
    if (std::holds_alternative<tws::Execution>(**next) || std::holds_alternative<tws::CommissionReport>(**next)) {
      handle->position_poll().fire();
    }
    auto order = book.take(std::move(**next));
    if (!order) continue;
    handle->order_times().stamp(*order);
    // Copied for every message, so an account switch labels the very next event.
    core::event::Orders event{.account_id = handle->account_id(), .orders = {std::move(*order)}};
    if (!sender.send(std::move(event))) break;
  }
}

}  // namespace vornix::ibkr
