#include "keys/account_switch.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "program/debug_log.hpp"
#include "session/broker_calls.hpp"
#include "session/order_range.hpp"

namespace vornix::tui {

namespace {

bool is_char(const term::KeyEvent& key, char32_t c) { return key.code == term::KeyCode::Char && key.ch == c; }

// The broker took the switch from account `was` to `id`. The update that
// makes `id` current may come before this answer or after it; either way
// "Switched to" comes last.
void switch_answered(App& app, const std::optional<std::string>& was, const std::string& id) {
  if (app.state.current_account_id() == id) {
    // The screen shows the account already: nothing more waits. A switch to
    // the account that was current changes nothing and ends here; for
    // another, the drain that made it current has said so.
    if (app.under_way.switching_to == id) app.under_way.switching_to.reset();
    if (was == id) app.status = "Switched to " + id;
    return;
  }
  // The new account's orders arrive as events; none of the old ones may stay
  // in the table meanwhile.
  app.session_orders.clear();
  app.status = "Switching to " + id;
}

void switch_to_cursor(App& app) {
  if (!app.connected() || app.account_cursor >= app.state.accounts.size()) return;
  const core::Account account = app.state.accounts[app.account_cursor];
  // The session's own allow_live: a value saved in the editor since it
  // connected waits for the next connect.
  if (!app.session_allow_live && account.paper_money != true) {
    app.status = "Blocked: " + account.id + " is a live account (enable allow_live to trade live)";
    return;
  }
  // The switcher closes at once; the answer comes back through the loop.
  // Until the screen shows the new account, the trading keys wait.
  const bool queued = queue_broker_call(
      app, "Sending switch to " + account.id + "…",
      [was = app.state.current_account_id(), id = account.id](core::BrokerHandle& handle) -> BrokerAnswer {
        auto switched = handle.switch_account(id);
        if (!switched) {
          return [id, text = "Switch error: " + switched.error().display()](App& loop_app) {
            if (loop_app.under_way.switching_to == id) loop_app.under_way.switching_to.reset();
            loop_app.status = text;
          };
        }
        const auto [from, to] = today_order_range_ms();
        if (auto history = handle.request_order_history(from, to); !history) {
          debug_log_line("request_order_history after switch failed: " + history.error().display());
        }
        return [was, id](App& loop_app) { switch_answered(loop_app, was, id); };
      });
  if (queued) app.under_way.switching_to = account.id;
  app.mode = Mode::Normal;
}

}  // namespace

void open_account_switch(App& app) {
  if (!app.connected()) {
    app.status = "Not connected";
    return;
  }
  const auto& accounts = app.state.accounts;
  if (accounts.empty()) {
    app.status = "No accounts available";
    return;
  }
  if (const auto current = app.state.current_account_id()) {
    const auto found = std::ranges::find_if(accounts, [&](const core::Account& a) { return a.id == *current; });
    app.account_cursor = found == accounts.end() ? 0 : static_cast<std::size_t>(found - accounts.begin());
  }
  app.mode = Mode::AccountSwitch;
}

void account_switch_key(App& app, const term::KeyEvent& key) {
  const std::size_t count = app.state.accounts.size();
  if (key.code == term::KeyCode::Esc || is_char(key, U'q')) {
    app.mode = Mode::Normal;
  } else if (key.code == term::KeyCode::Up || is_char(key, U'k')) {
    if (count > 0) app.account_cursor = (app.account_cursor == 0 || app.account_cursor > count) ? count - 1 : app.account_cursor - 1;
  } else if (key.code == term::KeyCode::Down || is_char(key, U'j')) {
    if (count > 0) app.account_cursor = (app.account_cursor + 1) % count;
  } else if (key.code == term::KeyCode::Enter) {
    switch_to_cursor(app);
  }
}

}  // namespace vornix::tui
