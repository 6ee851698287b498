#pragma once
// The one error type of the system. Every fallible operation returns
// std::expected<T, Error>; errors are moved, never shared, and reach the user
// through their display text.

#include <expected>
#include <optional>
#include <string>

namespace vornix::core {

struct Error {
  enum class Kind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard, OrderStateUnknown };

  Kind kind = Kind::Config;
  // The variant's message; for Json and Io the library's or system's error
  // text; for LiveAccountGuard the account id. OrderStateUnknown: a request
  // that may have changed an order or a position got an answer that does not
  // say whether it did; the message tells the trader where to look.
  std::string message;
  // LiveAccountGuard only: what the broker said about the account.
  std::optional<bool> paper_money;

  static Error config(std::string message);
  static Error login(std::string message);
  static Error http(std::string message);
  static Error websocket(std::string message);
  static Error json(std::string library_error);
  static Error io(std::string system_error);
  static Error live_account_guard(std::string account, std::optional<bool> paper_money);
  static Error order_state_unknown(std::string message);

  // "config error: {message}", "login failed: {message}", "HTTP error: {message}", ...;
  // an OrderStateUnknown error reads as its message alone.
  std::string display() const;

  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace vornix::core
