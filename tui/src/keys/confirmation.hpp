#pragma once
// A second press that confirms. An action that needs the trader's second
// thought (a close above an order limit, an order just like one sent a
// moment ago, a limit far through the market) is not done by the first
// press: that press only says what would happen and how to confirm it. The
// same key again within kConfirmWindow does it; any other key, or the
// window running out, drops it and says so. Keyboard only, one key, bounded.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <term/key.hpp>

namespace vornix::core {
class BrokerHandle;
}

namespace vornix::tui {

struct App;

using ConfirmClock = std::chrono::steady_clock;
inline constexpr std::chrono::seconds kConfirmWindow{5};

// One action waiting for its second press; held in App::confirmation.
struct Confirmation {
  // The press that confirms: the same key and modifiers again.
  term::KeyEvent key;
  // The mode the first press came from; a second press in another mode is
  // another key.
  int mode = 0;
  // Shown while it waits (the status line, or the form's message line).
  std::string prompt;
  // Shown when it is dropped: "{dropped} — not sent".
  std::string dropped;
  ConfirmClock::time_point deadline;
  // The account and the session the question was about: when either has
  // changed, the question is dropped and its second press does nothing.
  std::string account;
  std::weak_ptr<core::BrokerHandle> session;
  // Runs on the confirming press.
  std::function<void(App&)> action;
};

// Asks for the same press again: the prompt becomes the status, or, in the
// order form, goes to the message log only (the form shows it on its own
// message line).
// Replaces a confirmation already waiting. The window starts at `now`, by
// default when the key press being handled came (App::current_press), or
// the clock's now when no key is being handled.
void ask_to_confirm(App& app, const term::KeyEvent& key, std::string prompt, std::string dropped,
                    std::function<void(App&)> action, std::optional<ConfirmClock::time_point> now = std::nullopt);

// The first look at every key press while a confirmation waits. The same
// press within the window runs the action and consumes the key (true). Any
// other press drops the confirmation with "{dropped} — not sent"; Esc is
// then consumed (true), every other key goes on to its handler (false). A
// window that has run out is dropped first, and the key goes on. A
// question about an account or a session that is no longer current is
// dropped, and the press that would have confirmed it is consumed.
bool confirmation_key(App& app, const term::KeyEvent& key, ConfirmClock::time_point now = ConfirmClock::now());

// A loop turn's look: a confirmation whose window has run out, or whose
// account or session is no longer current, is dropped, saying so. Returns whether it dropped one (the screen changed).
bool expire_confirmation(App& app, ConfirmClock::time_point now = ConfirmClock::now());

// When the waiting confirmation runs out, for the loop's input wait.
std::optional<ConfirmClock::time_point> confirmation_deadline(const App& app);

}  // namespace vornix::tui
