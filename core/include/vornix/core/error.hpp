#pragma once
// The one error type of the system. Every fallible operation returns
// std::expected<T, Error>; errors are moved, never shared, and reach the user
// through their display text.

#include <expected>
#include <optional>
#include <string>

namespace vornix::core {

struct Error {
  enum class Kind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard };

  Kind kind = Kind::Config;
  // The variant's message; for Json and Io the library's or system's error
  // text; for LiveAccountGuard the account id.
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

  // "config error: {message}", "login failed: {message}", "HTTP error: {message}", ...
  std::string display() const;

  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace vornix::core
