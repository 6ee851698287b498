/*
 * Takes an order through two checks and then sends it, stopping at a check that has a question
 * until the key is pressed again. Each question stores a continuation that enters go_on at the
 * following step, so an answered question is not asked a second time.
 */
#include "keys/order_questions.hpp"

#include <chrono>
#include <utility>

#include "app/app.hpp"
#include "keys/confirmation.hpp"
#include "keys/market_check.hpp"

namespace vornix::tui {

namespace {

enum class Step { MarketCheck, DuplicateCheck, Send };

void ask(App& app, const OrderToSend& order, const std::string& question, std::function<void(App&)> then) {
  const std::string prompt = order.from_form ? question : order.shown + "? " + question;
  ask_to_confirm(app, app.current_press.key, prompt, order.shown, std::move(then));
  if (order.from_form) app.order_entry.message = prompt;
}

void go_on(App& app, const OrderToSend& order, const std::function<bool(App&)>& send, Step step) {
  // The order and send are captured by value: the continuation runs on a later key press, when the
  // caller's objects are gone.
  const auto then = [order, send](Step next) { return [order, send, next](App& a) { go_on(a, order, send, next); }; };
  if (step == Step::MarketCheck) {
    if (const auto far = far_from_market(app, order.ticket)) {
      const char* again = order.from_form ? " — Enter again to send, Esc to change it" : " — press again to send";
      return ask(app, order, *far + again, then(Step::DuplicateCheck));
    }
    // Nothing to ask, so the same press goes straight on to the duplicate check.
    step = Step::DuplicateCheck;
  }
  if (step == Step::DuplicateCheck) {
    const std::chrono::milliseconds window(app.config.account.duplicate_window_ms);
    if (const auto ago = app.recent_orders.sent_within(order.ticket, window, app.current_press.at)) {
      return ask(app, order, same_order_text(*ago) + " — press again to send it twice", then(Step::Send));
    }
  }
  // An order that send did not queue is not remembered, so trying it again raises no duplicate
  // question.
  if (send(app)) app.recent_orders.sent(order.ticket, app.current_press.at);
}

}  // namespace

void send_after_questions(App& app, OrderToSend order, std::function<bool(App&)> send) {
  go_on(app, order, send, Step::MarketCheck);
}

}  // namespace vornix::tui
