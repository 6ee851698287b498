/*
 * Keeps at most one action waiting in App::confirmation and decides what the next key or the clock
 * does to it. ask_to_confirm fills the slot, confirmation_key runs or drops what is in it, and
 * expire_confirmation drops it once the deadline is reached or the account or session has changed.
 * A dropped action is reported as not sent, on the form's message line in the order form and on
 * the status line elsewhere.
 */
#include "keys/confirmation.hpp"

#include <utility>

#include "app/app.hpp"

namespace vornix::tui {

namespace {

bool same_press(const term::KeyEvent& a, const term::KeyEvent& b) {
  return a.code == b.code && a.ch == b.ch && a.modifiers == b.modifiers;
}

bool book_changed(const App& app) {
  const Confirmation& waiting = *app.confirmation;
  // A session that is gone locks to null, so it differs from a live handle. No account compares as
  // "" on both sides and counts as unchanged.
  return waiting.session.lock() != app.handle || app.state.current_account_id().value_or("") != waiting.account;
}

void drop(App& app) {
  const Confirmation waiting = std::move(*app.confirmation);
  app.confirmation.reset();
  const std::string text = waiting.dropped + " — not sent";
  if (app.mode == Mode::OrderEntry) {
    app.order_entry.message = text;
    app.status.log_only(text);
  } else {
    app.status = text;
  }
}

}  // namespace

void ask_to_confirm(App& app, const term::KeyEvent& key, std::string prompt, std::string dropped,
                    std::function<void(App&)> action, std::optional<ConfirmClock::time_point> now) {
  // A default time_point in current_press.at marks that no key is being handled.
  if (!now) now = app.current_press.at == KeyClock::time_point{} ? ConfirmClock::now() : app.current_press.at;
  // The order form asks on its own message line; the status line behind it
  // would keep the question after it was answered.
  if (app.mode == Mode::OrderEntry) {
    app.status.log_only(prompt);
  } else {
    app.status = prompt;
  }
  app.confirmation = Confirmation{.key = key,
                                  .mode = static_cast<int>(app.mode),
                                  .prompt = std::move(prompt),
                                  .dropped = std::move(dropped),
                                  .deadline = *now + kConfirmWindow,
                                  .account = app.state.current_account_id().value_or(""),
                                  .session = app.handle,
                                  .action = std::move(action)};
}

bool confirmation_key(App& app, const term::KeyEvent& key, ConfirmClock::time_point now) {
  if (!app.confirmation) return false;
  if (book_changed(app)) {
    // Compared before drop() empties the slot that holds the key.
    const bool same = same_press(app.confirmation->key, key);
    drop(app);
    return same || key.code == term::KeyCode::Esc;
  }
  if (expire_confirmation(app, now)) return false;
  if (same_press(app.confirmation->key, key) && app.confirmation->mode == static_cast<int>(app.mode)) {
    // The slot is emptied before the action runs, so an action that asks again leaves its new
    // question waiting instead of having it wiped.
    auto action = std::move(app.confirmation->action);
    app.confirmation.reset();
    action(app);
    return true;
  }
  drop(app);
  return key.code == term::KeyCode::Esc;
}

bool expire_confirmation(App& app, ConfirmClock::time_point now) {
  // The deadline itself is already too late: asked at 10.0 s, a press at 14.9 s confirms and one
  // at 15.0 s does not.
  if (!app.confirmation || (now < app.confirmation->deadline && !book_changed(app))) return false;
  drop(app);
  return true;
}

std::optional<ConfirmClock::time_point> confirmation_deadline(const App& app) {
  if (!app.confirmation) return std::nullopt;
  return app.confirmation->deadline;
}

}  // namespace vornix::tui
