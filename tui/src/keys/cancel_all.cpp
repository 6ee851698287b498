/*
 * Prepares a plan that cancels the working orders of the current account and hands its builder to
 * ask_book_action, which deals with the confirmation. Without an account or working orders there
 * is no plan, and so nothing to confirm.
 */
#include "keys/cancel_all.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "session/book_actions.hpp"

namespace vornix::tui {

namespace {

std::optional<BookPlan> plan_for(App& app, const std::string& key_name) {
  auto account = book_account(app);
  if (!account) return std::nullopt;
  std::vector<std::string> keys = working_order_keys(app);
  if (keys.empty()) {
    app.status = "No working orders in " + account->id;
    return std::nullopt;
  }
  // Counted before the keys are moved into the plan, because the summary below still needs the
  // number.
  const std::size_t n = keys.size();
  const std::string count = n == 1 ? "1 working order" : fmt::format("all {} working orders", n);
  BookPlan plan;
  plan.action.account = account->id;
  plan.action.cancels = std::move(keys);
  plan.prompt =
      book_prompt(*account, fmt::format("Cancel {} of {}? {} again to confirm", count, account->id, key_name));
  plan.dropped = "Cancel all of " + account->id;
  plan.by = "Cancel all " + account->id + " by " + key_name;
  plan.counts = count_of(n, "cancel");
  return plan;
}

}  // namespace

void cancel_all(App& app, const core::HotkeyBinding& binding, const term::KeyEvent& pressed) {
  // The lambda copies the key name and gets the App as an argument, so it holds no reference to
  // `binding` or `app`.
  ask_book_action(app, pressed, [key_name = binding.key](App& a) { return plan_for(a, key_name); });
}

}  // namespace vornix::tui
