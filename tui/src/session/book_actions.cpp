/*
 * Carries out actions on a whole account: cancelling its working orders and, for a flatten, then
 * closing its positions. ask_book_action plans and asks, and plans again on the confirming press;
 * start_book_action queues the cancels; the broker's answers arrive in cancels_answered; and
 * follow_book_actions, which must be called repeatedly for deadlines to take effect, moves each
 * action on to its closes and its outcome. Actions live in app.under_way.book_actions and are
 * looked up by id, because that list can change between steps. One deadline field serves each
 * stage in turn, and the waiting text tells whether the status line still belongs to the action.
 */
#include "book_actions.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "app/selection.hpp"
#include "broker_calls.hpp"
#include "keys/answers.hpp"
#include "keys/closes.hpp"
#include "keys/confirmation.hpp"
#include "keys/order_limits.hpp"
#include "keys/trading_gate.hpp"

namespace vornix::tui {

namespace {

using Clock = std::chrono::steady_clock;

// The pointer goes into the actions vector, so it holds only until an action is added or erased;
// nullptr means the action is gone.
BookAction* find_action(App& app, std::uint64_t id) {
  auto& actions = app.under_way.book_actions;
  const auto found = std::ranges::find_if(actions, [&](const BookAction& a) { return a.id == id; });
  return found == actions.end() ? nullptr : &*found;
}

const core::Position* position_named(const App& app, const std::string& identity) {
  const auto& positions = app.state.positions;
  const auto found =
      std::ranges::find_if(positions, [&](const core::Position& p) { return position_identity(p) == identity; });
  return found == positions.end() ? nullptr : &*found;
}

// A missing position, an unset quantity and a quantity of 0 all count as not held; a short
// position of -5 is held.
bool held(const core::Position* position) { return position != nullptr && position->quantity.value_or(0.0) != 0.0; }

bool is_cancelled(const std::string& status) { return status == "CANCELLED" || status == "CANCELED"; }

// Why the cancel of `key` has not ended in CANCELLED; nothing when it has.
// An order that finished otherwise says how (FILLED); one still working
// says why: the broker's refusal, or the time that passed.
std::optional<std::string> cancel_problem(const App& app, const BookAction& action, const std::string& key) {
  // The order's own state is looked at before the refusals, so an order that shows CANCELLED
  // counts as cancelled even when the broker refused this request.
  const auto found = app.session_orders.find(key);
  if (found != app.session_orders.end() && is_finished(found->second)) {
    const std::string& status = *found->second.status;
    if (is_cancelled(status)) return std::nullopt;
    return status;
  }
  for (const auto& [refused, why] : action.refused) {
    if (refused == key) return why;
  }
  if (found == app.session_orders.end()) return std::string("no longer in the orders table");
  const ScreenOrder& order = found->second;
  return fmt::format("still {} after {} s", order.status.value_or("working"), kCancelLimit.count());
}

// Ended does not mean cancelled: a refused key, an order gone from the table and a filled order
// have all ended, since waiting longer would bring nothing. cancel_problem later tells them apart.
bool cancel_ended(const App& app, const BookAction& action, const std::string& key) {
  if (std::ranges::any_of(action.refused, [&](const auto& refused) { return refused.first == key; })) return true;
  const auto found = app.session_orders.find(key);
  return found == app.session_orders.end() || is_finished(found->second);
}

bool cancels_ended(const App& app, const BookAction& action, Clock::time_point now) {
  // Past the deadline the stage ends whatever the orders show, so one silent order cannot hold up
  // the closes or the outcome.
  if (now >= action.deadline) return true;
  return std::ranges::all_of(action.cancels, [&](const std::string& key) { return cancel_ended(app, action, key); });
}

bool closes_ended(const App& app, const BookAction& action, Clock::time_point now) {
  if (now >= action.deadline) return true;
  // A close is judged by the position itself: it has ended once the position is gone or at zero,
  // or once its failure was noted. With no closes this is true at once.
  return std::ranges::all_of(action.closes, [&](const BookClose& close) {
    return close.failed || !held(position_named(app, close.identity));
  });
}

// The outcome: what the action did, then what it left and why.
std::string outcome_of(const App& app, const BookAction& action) {
  std::vector<std::string> left;
  std::size_t cancelled = 0;
  for (const std::string& key : action.cancels) {
    if (auto problem = cancel_problem(app, action, key)) {
      left.push_back("order " + key + ": " + *problem);
    } else {
      ++cancelled;
    }
  }
  // With three cancels of which order 17 was filled first, this gives "Cancelled 2 of 3; order 17:
  // FILLED".
  if (!action.flatten) {
    std::string text = fmt::format("Cancelled {} of {}", cancelled, action.cancels.size());
    for (const std::string& why : left) text += "; " + why;
    return text;
  }
  std::size_t closed = 0;
  for (const BookClose& close : action.closes) {
    const core::Position* position = position_named(app, close.identity);
    // Checked before the failure, so a position that is gone counts as closed even if its close
    // was reported as failed.
    if (!held(position)) {
      ++closed;
    } else if (close.failed) {
      left.push_back(close.symbol + ": " + *close.failed);
    } else {
      left.push_back(close.symbol + ": still open (" + plain_number(*position->quantity) + ")");
    }
  }
  // A fill while the action worked (an order whose cancel came too late) can
  // open a position that its second press did not name: it stays, and says so.
  for (const core::Position& position : app.state.positions) {
    const std::string identity = position_identity(position);
    const bool named =
        std::ranges::any_of(action.closes, [&](const BookClose& c) { return c.identity == identity; });
    if (!held(&position) || named) continue;
    left.push_back(position.symbol.value_or(identity) + " opened meanwhile and stays open");
  }
  const std::size_t orders = action.cancels.size();
  const std::size_t positions = action.closes.size();
  std::string done;
  // The first part is joined with ": " and later ones with ", ", so two orders and one position
  // give ": 2 orders cancelled, 1 position closed", and an action with neither adds nothing after
  // the account.
  const auto add = [&](std::string part) { done += (done.empty() ? ": " : ", ") + part; };
  if (left.empty()) {
    if (orders > 0) add(count_of(orders, "order") + " cancelled");
    if (positions > 0) add(count_of(positions, "position") + " closed");
    return "Flattened " + action.account + done;
  }
  if (orders > 0) add(fmt::format("{} of {} orders cancelled", cancelled, orders));
  if (positions > 0) add(fmt::format("{} of {} positions closed", closed, positions));
  std::string text = "Flatten " + action.account + done;
  for (const std::string& why : left) text += "; " + why;
  return text;
}

// The action's status moves on: on the status line while that still shows
// the action, else in the message log only.
void show_step(App& app, BookAction& action, std::string text) {
  if (app.status == action.waiting) {
    app.status = text;
  } else {
    app.status.log_only(text);
  }
  // Set after the comparison above, which needs the old text; the next step compares the status
  // line with this new one.
  action.waiting = std::move(text);
}

// A flatten whose cancels have ended closes the positions it named.
void start_closes(App& app, std::uint64_t id, Clock::time_point now) {
  BookAction* action = find_action(app, id);
  action->closing = true;
  // The closes get a time window of their own, counted from now rather than from what the cancels
  // left over.
  action->deadline = now + kUnseenCloseWindow;
  // Copied out first, because the loop below must not rely on the action or its closes staying
  // where they are while closes are started.
  std::vector<std::string> identities;
  for (const BookClose& close : action->closes) identities.push_back(close.identity);
  if (!identities.empty()) {
    show_step(app, *action,
              fmt::format("Flatten {}: closing {}…", action->account,
                          count_of(identities.size(), "position")));
  }
  for (const std::string& identity : identities) {
    // Each close may end at once and tell the action: look it up afresh.
    const core::Position* position = position_named(app, identity);
    // A position that went to zero since the confirmation gets no close order, and outcome_of
    // counts it as closed.
    if (held(position)) close_for_flatten(app, *position, id);
  }
}

// The broker's answers to the cancels: each taken one waits for its order
// to show CANCELLED, each refused one is noted with the broker's reason.
void cancels_answered(App& app, std::uint64_t id, const std::vector<std::string>& keys,
                      std::vector<core::Result<std::string>>& results) {
  BookAction* action = find_action(app, id);
  if (action == nullptr) return;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    // Results match keys by index. With three keys and two results, the third key is noted as
    // refused with "not answered".
    if (i < results.size() && results[i]) {
      await_outcome(app, {.kind = AwaitedOutcome::Kind::Cancel,
                          .subject = key,
                          .waiting = "Cancelling " + key,
                          .quiet = true});
      continue;
    }
    const std::string why = i < results.size() ? error_text(results[i].error()) : "not answered";
    app.status.log_only("Cancel error: order " + key + ": " + why);
    action->refused.emplace_back(key, why);
  }
  action->cancels_answered = true;
  // The limit runs from the broker's answer, not from the key press, so time spent queued does not
  // shorten the wait for CANCELLED.
  action->deadline = Clock::now() + kCancelLimit;
  // Followed at once: when every cancel was refused there is nothing to wait for, and the action
  // moves on in this same call.
  follow_book_actions(app);
}

void start_book_action(App& app, BookAction action, std::string line) {
  action.id = app.under_way.next_book_action_id++;
  action.waiting = line;
  const std::uint64_t id = action.id;
  // With no orders to cancel there is no broker call to queue, so this path asks trading_refusal
  // itself. It marks the cancels as answered, which lets follow_book_actions start a flatten's
  // closes straight away.
  if (action.cancels.empty()) {
    if (auto refusal = trading_refusal(app)) {
      app.status = std::move(*refusal);
      return;
    }
    action.cancels_answered = true;
    action.deadline = Clock::now();
    app.status = std::move(line);
    app.under_way.book_actions.push_back(std::move(action));
    follow_book_actions(app);
    return;
  }
  // Each cancel's outcome is a step of the action, not news of the order's.
  for (const std::string& key : action.cancels) app.book.news.cancel_asked(key);
  TradingCall call;
  call.what = (action.flatten ? "Flatten " : "Cancel all of ") + action.account;
  call.sending = std::move(line);
  // Captures copies only, since the action is moved into the list below. The call itself sees just
  // the broker handle; App is touched only in the answer it returns.
  call.call = [id, account = action.account, keys = action.cancels](core::BrokerHandle& handle) -> BrokerAnswer {
    auto results = handle.cancel_orders(account, keys);
    return [id, keys, results = std::move(results)](App& loop_app) mutable {
      cancels_answered(loop_app, id, keys, results);
    };
  };
  // Cancels that were never sent will get no answer, and follow_book_actions skips unanswered
  // actions, so without this the entry would stay in the list.
  call.not_sent = [id](App& loop_app) {
    std::erase_if(loop_app.under_way.book_actions, [&](const BookAction& a) { return a.id == id; });
  };
  if (queue_trading_call(app, std::move(call))) app.under_way.book_actions.push_back(std::move(action));
}

// The same orders to cancel and the same positions, of the same quantities,
// to close, above the same limits. The estimated value in a flatten's
// prompt is left out: it follows every quote, and a book that only moved
// with the market is the book the trader confirmed.
bool same_book(const BookPlan& a, const BookPlan& b) {
  // Cancels are compared in order as well as by key. A position whose quantity went from 100 to
  // 150 makes the books differ, so the trader is asked again.
  return a.action.account == b.action.account && a.action.cancels == b.action.cancels &&
         a.excesses == b.excesses &&
         std::ranges::equal(a.action.closes, b.action.closes, [](const BookClose& x, const BookClose& y) {
           return x.identity == y.identity && x.quantity == y.quantity;
         });
}

}  // namespace

std::string count_of(std::size_t n, std::string_view noun) {
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

std::optional<BookAccount> book_account(App& app) {
  const auto& account = app.state.current_account;
  if (!account) {
    app.status = "No current account";
    return std::nullopt;
  }
  // Only an account marked as paper money counts as paper; any other value is treated as live and
  // needs session_allow_live.
  const bool live = account->paper_money != true;
  if (live && !app.session_allow_live) {
    app.status = "Blocked: " + account->id + " is a live account (enable allow_live to trade live)";
    return std::nullopt;
  }
  return BookAccount{account->id, live};
}

std::string book_prompt(const BookAccount& account, const std::string& prompt) {
  // live_prompt_showing recognises a live prompt by this mark and the space after it, so both must
  // keep the same form.
  return account.live ? std::string(kLiveMark) + " " + prompt : prompt;
}

std::vector<std::string> working_order_keys(const App& app) {
  std::vector<std::string> keys;
  for (const ScreenOrder* order : app.session_orders.view().rows) {
    const std::string_view key = order_key(*order);
    // Cancels are sent by key, so an order without one cannot be named to the broker and is left
    // out.
    if (!is_finished(*order) && !key.empty()) keys.emplace_back(key);
  }
  return keys;
}

void ask_book_action(App& app, const term::KeyEvent& pressed, BookPlanner plan) {
  auto asked = plan(app);
  if (!asked) return;
  // Copied before the call, because asked is moved into the lambda among the same call's
  // arguments, whose evaluation order is not fixed.
  const std::string prompt = asked->prompt;
  const std::string dropped = asked->dropped;
  ask_to_confirm(app, pressed, prompt, dropped,
                 [pressed, plan = std::move(plan), asked = std::move(*asked)](App& confirming) mutable {
                   // The plan is made afresh at the confirming press. If an order filled since the
                   // prompt, the two books differ and a new prompt is shown instead of acting;
                   // otherwise the fresh plan is the one carried out.
                   auto now = plan(confirming);
                   if (!now) return;
                   if (!same_book(*now, asked)) {
                     ask_book_action(confirming, pressed, std::move(plan));
                     return;
                   }
                   std::string line = now->by + " at " + local_time_now() + ": " + now->counts;
                   start_book_action(confirming, std::move(now->action), std::move(line));
                 });
}

void follow_book_actions(App& app) {
  const auto now = Clock::now();
  // The loop goes over copied ids because its body can erase actions, which would break an
  // iteration over the vector itself.
  std::vector<std::uint64_t> ids;
  for (const BookAction& action : app.under_way.book_actions) ids.push_back(action.id);
  for (const std::uint64_t id : ids) {
    BookAction* action = find_action(app, id);
    if (action == nullptr || !action->cancels_answered) continue;
    // An ended action stays listed for another kCancelLimit, so is_book_action_step still
    // recognises late lines about its orders; only then is it erased.
    if (action->ended) {
      if (now >= action->deadline) {
        std::erase_if(app.under_way.book_actions, [&](const BookAction& a) { return a.id == id; });
      }
      continue;
    }
    if (!action->closing) {
      // Closes wait until the cancels have ended, as an order still working could fill and change
      // a position while it is being closed.
      if (!cancels_ended(app, *action, now)) continue;
      if (action->flatten) {
        start_closes(app, id, now);
        // Starting closes may have altered the list, so the earlier pointer is not used again.
        action = find_action(app, id);
      }
    }
    if (action->flatten && !closes_ended(app, *action, now)) continue;
    std::string outcome = outcome_of(app, *action);
    if (app.status == action->waiting) {
      app.status = std::move(outcome);
    } else {
      app.status.log_only(outcome);
    }
    action->ended = true;
    action->deadline = now + kCancelLimit;
  }
}

void book_close_failed(App& app, std::uint64_t action, const std::string& identity, std::string why) {
  BookAction* found = find_action(app, action);
  if (found == nullptr) return;
  for (BookClose& close : found->closes) {
    // The first reason is kept; a later failure of the same close does not replace it.
    if (close.identity == identity && !close.failed) close.failed = std::move(why);
  }
}

bool is_book_action_step(const App& app, std::string_view text) {
  constexpr std::string_view kOrder = "Order ";
  if (!text.starts_with(kOrder)) return false;
  const std::string_view rest = text.substr(kOrder.size());
  for (const BookAction& action : app.under_way.book_actions) {
    for (const std::string& key : action.cancels) {
      // The character after the key must end it: key "12" matches "Order 12: FILLED" but not
      // "Order 123: FILLED".
      if (rest.starts_with(key) && rest.size() > key.size() && (rest[key.size()] == ':' || rest[key.size()] == ' ')) {
        return true;
      }
    }
  }
  return false;
}

bool is_book_action_order(const App& app, std::string_view order_key, std::string_view symbol) {
  return std::ranges::any_of(app.under_way.book_actions, [&](const BookAction& action) {
    if (action.ended) return false;
    if (std::ranges::find(action.cancels, order_key) != action.cancels.end()) return true;
    // Symbols count only once the closes have started; during the cancel stage an order is matched
    // by its key alone.
    return action.closing && std::ranges::any_of(action.closes, [&](const BookClose& c) { return c.symbol == symbol; });
  });
}

bool live_prompt_showing(const App& app) {
  // The status must still equal the prompt: once another message has replaced it, the trader no
  // longer sees the live mark, even though the confirmation is pending.
  return app.confirmation && app.status == app.confirmation->prompt &&
         app.status.starts_with(std::string(kLiveMark) + " ");
}

}  // namespace vornix::tui
