#include <deque>
#include <unordered_map>
#include <variant>

#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/push.hpp"
#include "vornix/ibkr/types.hpp"

namespace vornix::ibkr {

namespace {

// How many finished orders the stream keeps in mind, so that what TWS says
// about them afterwards (a fill's repeated status and record, a reject's
// reason sent after its status) changes nothing or adds only the reason.
constexpr std::size_t kFinishedMemory = 1024;

bool is_finished(const core::Order& order) {
  return order.status == "FILLED" || order.status == "CANCELLED" || order.status == "REJECTED";
}

// Codes about an order that leave it as it is: TWS's warnings and notes
// and its refusals of a cancel, which the cancel itself reports.
bool leaves_the_order(int code) { return !tws::ends_order(code); }

struct Outcome {
  int id = 0;
  std::optional<core::Order> order;
  std::optional<std::string> status_text;
  // Whether the order's event settles it: TWS's own status or record does; a
  // reject told by an error message does not, since TWS's status still comes
  // (and TWS could yet work an order whose error was only a warning).
  bool settles = true;
};

Outcome told(int id, std::optional<core::Order> order) {
  Outcome outcome;
  outcome.id = id;
  outcome.order = std::move(order);
  return outcome;
}

Outcome said(int id, std::string status_text) {
  Outcome outcome;
  outcome.id = id;
  outcome.status_text = std::move(status_text);
  return outcome;
}

// The orders this stream has heard of, until they finish. A status may come
// before its order's record, and the record is needed to describe every later
// status; an order this session placed has what was sent as its record until
// TWS's own arrives. A finished order leaves the book once its event is out.
class OrderBook {
 public:
  explicit OrderBook(IbkrHandle& handle) : handle_(handle) {}

  Outcome take(tws::OrderUpdate update) {
    if (auto* status = std::get_if<tws::OrderStatus>(&update)) return take_status(std::move(*status));
    if (auto* record = std::get_if<tws::OpenOrder>(&update)) return take_record(std::move(*record));
    if (auto* notice = std::get_if<tws::Notice>(&update)) return take_notice(*notice);
    // Executions and commission reports: the statuses that go with a fill
    // say all the screen needs.
    return {};
  }

  // After the order's event went out: a finished order leaves the book and
  // the handle's memory, and is kept among the recently finished.
  void sent(const Outcome& outcome) {
    const int id = outcome.id;
    const core::Order& order = *outcome.order;
    if (!outcome.settles || !is_finished(order)) return;
    records_.erase(id);
    statuses_.erase(id);
    reasons_.erase(id);
    handle_.forget_order(id);
    handle_.order_times().forget(id);
    handle_.modify_verdicts().forget(id);
    if (finished_.insert_or_assign(id, order).second) finished_ids_.push_back(id);
    while (finished_ids_.size() > kFinishedMemory) {
      finished_.erase(finished_ids_.front());
      finished_ids_.pop_front();
    }
  }

 private:
  Outcome take_status(tws::OrderStatus status) {
    const int id = status.order_id;
    if (finished_.contains(id)) return {};
    statuses_.insert_or_assign(id, std::move(status));
    return told(id, describe(id));
  }

  Outcome take_record(tws::OpenOrder record) {
    const int id = record.order_id;
    if (finished_.contains(id)) return {};
    handle_.remember_record(record);
    handle_.modify_verdicts().record(record);
    records_.insert_or_assign(id, std::move(record));
    return told(id, describe(id));
  }

  Outcome take_notice(const tws::Notice& notice) {
    const int id = notice.id;
    // The cancel's confirmation: the cancel reports it itself.
    if (tws::code_class(notice.code) == tws::CodeClass::CancelConfirmed) return {};
    const std::string label = "Order " + std::to_string(id);
    core::diagnostic_line("[ibkr] TWS " + std::to_string(notice.code) + " for order " + std::to_string(id) +
                          ": " + notice.message);
    // An error while a change of the order is out refuses the change; the
    // order stands as it was.
    if (!leaves_the_order(notice.code)) {
      switch (handle_.modify_verdicts().refused(id, notice.message)) {
        case ModifyVerdicts::Refusal::Told: return {};
        case ModifyVerdicts::Refusal::Late:
          return said(id, modify_refused(std::to_string(id), notice.message));
        case ModifyVerdicts::Refusal::NotAChange: break;
      }
    }
    if (const auto finished = finished_.find(id); finished != finished_.end()) {
      core::Order& order = finished->second;
      // A reject whose status came first: the order is told again, now with
      // TWS's reason.
      if (!leaves_the_order(notice.code) && order.status == "REJECTED" && !order.text) {
        order.text = notice.message;
        Outcome outcome = told(id, order);
        outcome.status_text = label + " rejected: " + notice.message;
        return outcome;
      }
      return said(id, label + ": " + notice.message);
    }
    const auto known = handle_.known_order(id);
    const bool in_book = records_.contains(id) || statuses_.contains(id);
    if (!known && !in_book) return {};
    if (leaves_the_order(notice.code) || !known || !known->placed) {
      return said(id, label + ": " + notice.message);
    }
    // An error about an order this session placed: TWS did not take it.
    reasons_.insert_or_assign(id, notice.message);
    auto order = describe(id);
    order->status = "REJECTED";
    order->text = notice.message;
    Outcome outcome = told(id, std::move(order));
    outcome.status_text = label + " rejected: " + notice.message;
    outcome.settles = false;
    return outcome;
  }

  // The order as the book knows it, once it has a record (TWS's, or what
  // this session sent).
  std::optional<core::Order> describe(int id) {
    auto record = records_.find(id);
    if (record == records_.end()) {
      auto known = handle_.known_order(id);
      if (!known || !known->placed) return std::nullopt;
      record = records_.emplace(id, std::move(*known->placed)).first;
    }
    const auto status = statuses_.find(id);
    auto order = types::order_from_ibkr(
        record->second, status == statuses_.end() ? std::nullopt : std::optional(status->second));
    if (const auto reason = reasons_.find(id); reason != reasons_.end() && order.status == "REJECTED") {
      order.text = reason->second;
    }
    return order;
  }

  IbkrHandle& handle_;
  std::unordered_map<int, tws::OpenOrder> records_;
  std::unordered_map<int, tws::OrderStatus> statuses_;
  std::unordered_map<int, std::string> reasons_;  // TWS's reject texts
  std::unordered_map<int, core::Order> finished_;  // the last event of each
  std::deque<int> finished_ids_;                   // oldest first
};

}  // namespace

void stream_order_updates(tws::Subscription<tws::OrderUpdate> order_updates,
                          std::shared_ptr<IbkrHandle> handle, core::EventSender sender,
                          ShutdownFlag shutdown) {
  OrderBook book(*handle);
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
    if (const auto* notice = std::get_if<tws::Notice>(&**next); notice && notice->id < 0) {
      if (!report_connection_notice(*notice, *handle, sender)) break;
      continue;
    }
    handle->order_times().note(**next);
    if (std::holds_alternative<tws::Execution>(**next) || std::holds_alternative<tws::CommissionReport>(**next)) {
      handle->position_poll().fire();
    }
    auto outcome = book.take(std::move(**next));
    if (outcome.order) {
      handle->order_times().stamp(*outcome.order);
      // Each order goes under its own account; a record that names none (a
      // single-account login) is the current account's.
      std::string account = outcome.order->account.value_or("");
      if (account.empty()) account = handle->account_id();
      if (!sender.send(core::event::Orders{.account_id = std::move(account), .orders = {*outcome.order}})) break;
      book.sent(outcome);
    }
    if (outcome.status_text && !sender.send(core::event::StatusText{std::move(*outcome.status_text)})) break;
  }
}

}  // namespace vornix::ibkr
