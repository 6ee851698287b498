/*
 * Builds errors by kind and turns them into text for the user. The factories store the bare
 * message, and display() puts the prefix of the kind in front, so a caller that adds its own
 * prefix would show it twice.
 */
#include "vornix/core/error.hpp"

namespace vornix::core {

namespace {
Error make(Error::Kind kind, std::string message) {
  return Error{.kind = kind, .message = std::move(message), .paper_money = std::nullopt};
}

std::string optional_bool_debug(std::optional<bool> value) {
  if (!value) return "None";
  return *value ? "Some(true)" : "Some(false)";
}
}  // namespace

Error Error::config(std::string message) { return make(Kind::Config, std::move(message)); }
Error Error::login(std::string message) { return make(Kind::Login, std::move(message)); }
Error Error::http(std::string message) { return make(Kind::Http, std::move(message)); }
Error Error::websocket(std::string message) { return make(Kind::WebSocket, std::move(message)); }
Error Error::json(std::string library_error) { return make(Kind::Json, std::move(library_error)); }
Error Error::io(std::string system_error) { return make(Kind::Io, std::move(system_error)); }
Error Error::order_state_unknown(std::string message) { return make(Kind::OrderStateUnknown, std::move(message)); }

// Here the message field holds only the account id; display() builds the sentence around it.
// Account A1 with an unknown flag gives "account A1 is not a paper account (paperMoney=None)".
Error Error::live_account_guard(std::string account, std::optional<bool> paper_money) {
  return Error{.kind = Kind::LiveAccountGuard, .message = std::move(account), .paper_money = paper_money};
}

std::string Error::display() const {
  switch (kind) {
    case Kind::Config: return "config error: " + message;
    case Kind::Login: return "login failed: " + message;
    case Kind::Http: return "HTTP error: " + message;
    case Kind::WebSocket: return "WebSocket error: " + message;
    case Kind::Json: return "JSON error: " + message;
    case Kind::Io: return "IO error: " + message;
    case Kind::LiveAccountGuard:
      return "live account guard: account " + message + " is not a paper account (paperMoney=" +
             optional_bool_debug(paper_money) +
             "). Set allow_live = true to trade on live accounts.";
    // Shown without a prefix, so the message must be a full sentence by itself.
    case Kind::OrderStateUnknown: return message;
  }
  // Reached only by a value outside the cases above; without a default label, compilers can warn
  // when a new kind is not handled.
  return message;
}

}  // namespace vornix::core
