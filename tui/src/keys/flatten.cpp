/*
 * Works out what flattening the current account would do and hands that to ask_book_action as a
 * callback that builds the plan. The plan carries both the work (order keys to cancel, positions
 * to close) and the texts that describe it, built from the same lists so that the prompt and the
 * work agree. Nothing is sent from here.
 */
#include "keys/flatten.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/selection.hpp"
#include "keys/hotkeys.hpp"
#include "keys/order_limits.hpp"
#include "session/book_actions.hpp"

namespace vornix::tui {

namespace {

// 51230 → "51,230.00".
std::string grouped(double value) {
  std::string digits = fmt::format("{:.2f}", std::fabs(value));
  // Commas go in from the right: 1234567.50 has its point at 7, so they land at 4 and then 1,
  // giving 1,234,567.50. The index is signed because 12.00 starts at -1, which must end the loop.
  for (auto at = static_cast<std::ptrdiff_t>(digits.find('.')) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return (value < 0 ? "-" : "") + digits;
}

std::optional<BookPlan> plan_for(App& app, const std::string& key_name) {
  auto account = book_account(app);
  if (!account) return std::nullopt;
  BookPlan plan;
  plan.action.flatten = true;
  plan.action.account = account->id;
  plan.action.cancels = working_order_keys(app);
  std::vector<BookClose>& closes = plan.action.closes;
  double value = 0;
  std::vector<std::string>& excesses = plan.excesses;
  for (const core::Position& position : app.state.positions) {
    const double quantity = position.quantity.value_or(0.0);
    // A missing quantity reads as 0, so it is skipped like a flat position.
    if (quantity == 0.0 || !std::isfinite(quantity)) continue;
    const std::string symbol = position.symbol.value_or(position_identity(position));
    closes.push_back(
        {.identity = position_identity(position), .symbol = symbol, .quantity = quantity, .failed = std::nullopt});
    // What the close would meet: the bid for a long, the ask for a short.
    std::optional<double> price = get_limit_price(app, symbol, quantity < 0, std::nullopt);
    // Without a quote the cost basis stands in; with neither, the position adds 0 to the value
    // shown.
    if (!price) price = position.cost_basis;
    value += std::fabs(quantity) * price.value_or(0.0);
    // Checked for each position by itself, not against the running total.
    if (auto excess = order_limit_excess(app.config.account, symbol, std::fabs(quantity), price)) {
      excesses.push_back(std::move(*excess));
    }
  }
  const std::string& id = account->id;
  const std::size_t orders = plan.action.cancels.size();
  if (orders == 0 && closes.empty()) {
    app.status = "Nothing to flatten in " + id + ": no working order, no position";
    return std::nullopt;
  }
  std::string what;
  if (!closes.empty()) {
    what = "close " + count_of(closes.size(), "position") + " (≈ " + grouped(value);
    for (const std::string& excess : excesses) what += "; " + excess;
    what += ")";
  }
  // With no position to close the sentence starts at "cancel 3 orders", without the "and".
  if (orders > 0) what += (what.empty() ? "cancel " : " and cancel ") + count_of(orders, "order");
  plan.prompt = book_prompt(*account, fmt::format("Flatten {}: {}? {} again", id, what, key_name));
  plan.dropped = "Flatten " + id;
  plan.by = "Flatten " + id + " by " + key_name;
  plan.counts = count_of(orders, "cancel") + ", " + count_of(closes.size(), "close");
  return plan;
}

}  // namespace

void flatten(App& app, const core::HotkeyBinding& binding, const term::KeyEvent& pressed) {
  // The key name is copied into the callback, which therefore does not depend on how long
  // `binding` lives.
  ask_book_action(app, pressed, [key_name = binding.key](App& a) { return plan_for(a, key_name); });
}

}  // namespace vornix::tui
