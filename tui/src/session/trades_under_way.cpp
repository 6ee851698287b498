/*
 * Tracks closes, cancels and other trading actions from sending until the session's orders or
 * positions show how they ended. Senders register an action through await_outcome, and a broker's
 * answer to a close is matched by id in close_booked or close_not_sent. follow_trades_under_way
 * then compares what still waits with app.session_orders and app.state.positions, so it has to run
 * after those have taken in the turn's updates. All the lists live in app.under_way.
 */
#include "trades_under_way.hpp"

#include <algorithm>
#include <utility>

#include "app/app.hpp"
#include "book_actions.hpp"
#include "keys/modify.hpp"

namespace vornix::tui {

namespace {

// The pointer goes into app.state.positions and holds only until that list changes.
const core::Position* position_in(const App& app, const std::string& symbol) {
  const auto& positions = app.state.positions;
  const auto found = std::ranges::find_if(positions, [&](const core::Position& p) { return p.symbol == symbol; });
  return found == positions.end() ? nullptr : &*found;
}

// A close counts on while the position is the one it was built from.
bool position_moved(const App& app, const CloseUnderWay& close) {
  // A missing position or quantity counts as 0. With held at 100, a position now at 60 or gone has
  // moved; one still at 100 has not.
  const core::Position* position = position_in(app, close.symbol);
  return (position ? position->quantity.value_or(0.0) : 0.0) != close.held;
}

// The outcome of an action whose update has come; nothing while it waits.
std::optional<std::string> outcome_of(const App& app, const AwaitedOutcome& awaited) {
  if (awaited.kind == AwaitedOutcome::Kind::Cancel) {
    const auto found = app.session_orders.find(awaited.subject);
    if (found == app.session_orders.end() || !is_finished(found->second)) return std::nullopt;
    const std::string& status = *found->second.status;
    if (status == "CANCELLED" || status == "CANCELED") return "Cancelled " + awaited.subject;
    return "Order " + awaited.subject + " " + status;
  }
  const core::Position* position = position_in(app, awaited.subject);
  // Unlike in position_moved, a position whose quantity is unknown keeps the action waiting: an
  // empty optional compares unequal to 0.0.
  if (position && position->quantity != 0.0) return std::nullopt;
  return "Closed " + awaited.subject;
}

}  // namespace

// An id no longer in the list changes nothing, so a late answer does no harm.
void close_booked(App& app, std::uint64_t close_id, std::optional<std::string> order_key) {
  for (CloseUnderWay& close : app.under_way.closes) {
    if (close.id != close_id) continue;
    close.answered = true;
    close.order_key = std::move(order_key);
    close.answered_at = std::chrono::steady_clock::now();
  }
}

void close_not_sent(App& app, std::uint64_t close_id) {
  std::erase_if(app.under_way.closes, [&](const CloseUnderWay& close) { return close.id == close_id; });
}

void forget_ended_closes(App& app) {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(app.under_way.closes, [&](const CloseUnderWay& close) {
    // Until the broker answers, neither time nor a moved position ends a close.
    if (!close.answered) return false;
    if (close.order_key) {
      const auto found = app.session_orders.find(*close.order_key);
      // Once its order shows, the order alone decides. A key not yet in the map falls through to
      // the position and time test below.
      if (found != app.session_orders.end()) return is_finished(found->second);
    }
    return position_moved(app, close) || now - close.answered_at >= kUnseenCloseWindow;
  });
}

void await_outcome(App& app, AwaitedOutcome outcome) {
  const auto show = [&](std::string text) {
    if (outcome.quiet) {
      app.status.log_only(text);
    } else {
      app.status = std::move(text);
    }
  };
  if (auto ended = outcome_of(app, outcome)) {
    show(std::move(*ended));
    return;
  }
  auto& outcomes = app.under_way.outcomes;
  // A second cancel of the same order waits once.
  std::erase_if(outcomes,
                [&](const AwaitedOutcome& o) { return o.kind == outcome.kind && o.subject == outcome.subject; });
  // Shown before the push, because show reads outcome by reference and the move would leave it
  // without its text.
  show(outcome.waiting);
  outcomes.push_back(std::move(outcome));
}

bool follow_trades_under_way(App& app) {
  // Copies, since the steps below may rewrite both texts.
  const std::string before = app.status;
  const std::string form_before = app.order_entry.message;
  forget_ended_closes(app);
  std::erase_if(app.under_way.outcomes, [&](const AwaitedOutcome& awaited) {
    auto ended = outcome_of(app, awaited);
    if (!ended) return false;
    if (!awaited.quiet && app.status == awaited.waiting) {
      app.status = std::move(*ended);
    } else {
      app.status.log_only(*ended);
    }
    return true;
  });
  follow_book_actions(app);
  follow_replaces(app);
  return app.status != before || app.order_entry.message != form_before;
}

std::optional<std::chrono::steady_clock::time_point> trades_deadline(const App& app) {
  std::optional<std::chrono::steady_clock::time_point> earliest;
  const auto consider = [&](std::chrono::steady_clock::time_point moment) {
    if (!earliest || moment < *earliest) earliest = moment;
  };
  for (const BookAction& action : app.under_way.book_actions) {
    // An action still waiting for answers to its cancels, or already ended, sets no deadline.
    if (action.cancels_answered && !action.ended) consider(action.deadline);
  }
  for (const ReplaceUnderWay& replace : app.under_way.replaces) consider(replace.deadline);
  return earliest;
}

void forget_account_trades(App& app) {
  TradesUnderWay& under_way = app.under_way;
  under_way.closes.clear();
  under_way.outcomes.clear();
  under_way.book_actions.clear();
  under_way.replaces.clear();
  // A switch to a different account than the current one stays pending.
  if (under_way.switching_to == app.state.current_account_id()) under_way.switching_to.reset();
}

}  // namespace vornix::tui
