#include "keys/flatten.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "book_actions.hpp"
#include "keys/confirmation.hpp"
#include "keys/hotkeys.hpp"
#include "keys/order_limits.hpp"
#include "selection.hpp"

namespace vornix::tui {

namespace {

struct Plan {
  BookAccount account;
  std::vector<std::string> keys;
  std::vector<BookClose> closes;
  std::string prompt;
};

// 51230 → "51,230.00".
std::string grouped(double value) {
  std::string digits = fmt::format("{:.2f}", std::fabs(value));
  for (auto at = static_cast<std::ptrdiff_t>(digits.find('.')) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return (value < 0 ? "-" : "") + digits;
}

std::string count(std::size_t n, const char* what) { return fmt::format("{} {}{}", n, what, n == 1 ? "" : "s"); }

std::optional<Plan> plan_for(App& app, const std::string& key_name) {
  auto account = book_account(app);
  if (!account) return std::nullopt;
  Plan plan{std::move(*account), working_order_keys(app), {}, {}};
  double value = 0;
  std::vector<std::string> excesses;
  for (const core::Position& position : app.state.positions) {
    const double quantity = position.quantity.value_or(0.0);
    if (quantity == 0.0 || !std::isfinite(quantity)) continue;
    const std::string symbol = position.symbol.value_or(position_identity(position));
    plan.closes.push_back({.identity = position_identity(position), .symbol = symbol, .failed = std::nullopt});
    // What the close would meet: the bid for a long, the ask for a short.
    std::optional<double> price = get_limit_price(app, symbol, quantity < 0, std::nullopt);
    if (!price) price = position.cost_basis;
    value += std::fabs(quantity) * price.value_or(0.0);
    if (auto excess = order_limit_excess(app.config.account, symbol, std::fabs(quantity), price)) {
      excesses.push_back(std::move(*excess));
    }
  }
  const std::string& id = plan.account.id;
  if (plan.keys.empty() && plan.closes.empty()) {
    app.status = "Nothing to flatten in " + id + ": no working order, no position";
    return std::nullopt;
  }
  std::string what;
  if (!plan.closes.empty()) {
    what = "close " + count(plan.closes.size(), "position") + " (≈ " + grouped(value);
    for (const std::string& excess : excesses) what += "; " + excess;
    what += ")";
  }
  if (!plan.keys.empty()) what += (what.empty() ? "cancel " : " and cancel ") + count(plan.keys.size(), "order");
  plan.prompt = book_prompt(plan.account, fmt::format("Flatten {}: {}? {} again", id, what, key_name));
  return plan;
}

bool same_book(const Plan& a, const Plan& b) {
  if (a.prompt != b.prompt || a.keys != b.keys || a.closes.size() != b.closes.size()) return false;
  for (std::size_t i = 0; i < a.closes.size(); ++i) {
    if (a.closes[i].identity != b.closes[i].identity) return false;
  }
  return true;
}

void ask(App& app, const std::string& key_name, const term::KeyEvent& pressed) {
  auto plan = plan_for(app, key_name);
  if (!plan) return;
  const std::string prompt = plan->prompt;
  const std::string dropped = "Flatten " + plan->account.id;
  ask_to_confirm(app, pressed, prompt, dropped,
                 [key_name, pressed, asked = std::move(*plan)](App& confirming) {
                   // Worked out afresh: a book that changed since the first
                   // press makes it ask again.
                   auto now = plan_for(confirming, key_name);
                   if (!now) return;
                   if (!same_book(*now, asked)) {
                     ask(confirming, key_name, pressed);
                     return;
                   }
                   std::string line =
                       fmt::format("Flatten {} by {} at {}: {}, {}", now->account.id, key_name, local_time_now(),
                                   count(now->keys.size(), "cancel"), count(now->closes.size(), "close"));
                   BookAction action;
                   action.flatten = true;
                   action.account = now->account.id;
                   action.cancels = std::move(now->keys);
                   action.closes = std::move(now->closes);
                   start_book_action(confirming, std::move(action), std::move(line));
                 });
}

}  // namespace

void flatten(App& app, const core::HotkeyBinding& binding, const term::KeyEvent& pressed) {
  ask(app, binding.key, pressed);
}

}  // namespace vornix::tui
