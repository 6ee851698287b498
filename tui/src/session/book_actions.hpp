#pragma once
// Cancel all and flatten: actions on the whole book of the current account,
// followed from their second press to their outcome.
//
// - Cancel all sends one cancel per working order the orders table shows,
//   by the order's own id, in table order, in one call to the broker
//   (never a broker-wide cancel, which would also cancel orders placed by
//   hand or by other programs). It ends once every order shows finished or
//   its cancel was refused, at most kCancelLimit after the broker answered:
//   "Cancelled 3 of 3", "Cancelled 2 of 3; order 1003: {reason}".
// - Flatten cancels the same way first; once the cancels have ended it
//   closes each position its second press named, by the close rules (see
//   closes.hpp), and ends once each is gone or its close ended unsent, at
//   most kUnseenCloseWindow later: "Flattened DU111: 3 orders cancelled, 4
//   positions closed", else what is left and why.
//
// The status line shows the action's own line ("Flatten DU111 by Shift+F at
// 14:02:11: 3 cancels, 4 closes"), then its outcome; each cancel and close
// goes to the message log as a step of its own ("Cancelling 7001",
// "Cancelled 7001", "Closing AAPL", "Closed AAPL"). Nothing is undone: the
// journal keeps the order versions the action caused, as for any order.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <term/key.hpp>

#include "app/app.hpp"

namespace vornix::tui {

// The first word of a confirmation that acts on a live account; the status
// line draws it in red.
inline constexpr std::string_view kLiveMark = "LIVE";

// The account a book action acts on: the current one. Nothing, with the
// status saying why, without a current account or for a live account that
// the session does not allow (allow_live).
struct BookAccount {
  std::string id;
  bool live = false;
};
std::optional<BookAccount> book_account(App& app);

// "1 order", "3 orders": the count and the noun, plural but for one.
std::string count_of(std::size_t n, std::string_view noun);

// The prompt as the account asks for it: "LIVE …" on a live account.
std::string book_prompt(const BookAccount& account, const std::string& prompt);

// The keys of the working orders (not finished) that the orders table
// shows, in table order.
std::vector<std::string> working_order_keys(const App& app);

// What a book action would do now, as its first press says it.
struct BookPlan {
  BookAction action;    // its account, cancels and closes
  std::string prompt;   // "Cancel all 3 working orders of DU111? Shift+K again to confirm"
  std::string dropped;  // "Cancel all of DU111" ("… — not sent" when dropped)
  std::string by;       // "Cancel all DU111 by Shift+K"
  std::string counts;   // "3 cancels"
  // The limits the closes are above ("100 AAPL is above max_order_quantity
  // 10"): the prompt names them, and a second press must find the same.
  std::vector<std::string> excesses;
};
// The plan for the book as it is, or nothing with the status saying why.
using BookPlanner = std::function<std::optional<BookPlan>(App&)>;

// Asks the plan's question. The same key again works the plan out afresh:
// a book that changed meanwhile (other orders or positions) asks again;
// otherwise the action starts, its status the action's own line ("Cancel
// all DU111 by Shift+K at 14:02:11: 3 cancels"): the cancels are sent (and,
// for a flatten, its closes once they have ended) and followed.
void ask_book_action(App& app, const term::KeyEvent& pressed, BookPlanner plan);

// A loop turn's look at the actions under way: the next step of each, and
// the outcome of those that have ended.
void follow_book_actions(App& app);

// A close of the flatten `action` ended without closing the position
// `identity`.
void book_close_failed(App& app, std::uint64_t action, const std::string& identity, std::string why);

// A broker's text about one of the orders a book action under way is
// cancelling ("Order 1001: …"): a step of that action, for the message log
// only, so that the action's status and outcome stay on the status line.
bool is_book_action_step(const App& app, std::string_view text);

// News of an order (its fill, its cancel) that is a step of a book action
// under way: one of the orders it cancels, or an order in a symbol a flatten
// is closing. The message log tells it; the status line keeps the action's.
bool is_book_action_order(const App& app, std::string_view order_key, std::string_view symbol);

// The confirmation waiting now is one on a live account, and the status line
// shows its prompt.
bool live_prompt_showing(const App& app);

}  // namespace vornix::tui
