#include "keys/cancel_all.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "book_actions.hpp"
#include "keys/confirmation.hpp"

namespace vornix::tui {

namespace {

struct Plan {
  BookAccount account;
  std::vector<std::string> keys;
  std::string prompt;
};

std::optional<Plan> plan_for(App& app, const std::string& key_name) {
  auto account = book_account(app);
  if (!account) return std::nullopt;
  std::vector<std::string> keys = working_order_keys(app);
  if (keys.empty()) {
    app.status = "No working orders in " + account->id;
    return std::nullopt;
  }
  const std::string count = keys.size() == 1 ? "1 working order" : fmt::format("all {} working orders", keys.size());
  std::string prompt =
      book_prompt(*account, fmt::format("Cancel {} of {}? {} again to confirm", count, account->id, key_name));
  return Plan{std::move(*account), std::move(keys), std::move(prompt)};
}

void ask(App& app, const std::string& key_name, const term::KeyEvent& pressed) {
  auto plan = plan_for(app, key_name);
  if (!plan) return;
  const std::string prompt = plan->prompt;
  const std::string dropped = "Cancel all of " + plan->account.id;
  ask_to_confirm(app, pressed, prompt, dropped,
                 [key_name, pressed, asked = std::move(*plan)](App& confirming) {
                   // Worked out afresh: orders that came or went since the
                   // first press make it ask again.
                   auto now = plan_for(confirming, key_name);
                   if (!now) return;
                   if (now->keys != asked.keys || now->prompt != asked.prompt) {
                     ask(confirming, key_name, pressed);
                     return;
                   }
                   const std::size_t n = now->keys.size();
                   std::string line = fmt::format("Cancel all {} by {} at {}: {} cancel{}", now->account.id,
                                                  key_name, local_time_now(), n, n == 1 ? "" : "s");
                   BookAction action;
                   action.account = now->account.id;
                   action.cancels = std::move(now->keys);
                   start_book_action(confirming, std::move(action), std::move(line));
                 });
}

}  // namespace

void cancel_all(App& app, const core::HotkeyBinding& binding, const term::KeyEvent& pressed) {
  ask(app, binding.key, pressed);
}

}  // namespace vornix::tui
