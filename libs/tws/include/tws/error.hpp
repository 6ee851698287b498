#pragma once
// The one error type of the TWS client. Every fallible operation returns
// std::expected<T, tws::Error>. `message` is the whole display text: it
// names what failed and, for TWS's own errors, carries TWS's text. TWS's
// numeric code travels beside it, so callers key on the code, never on the
// (localised, reworded) text.

#include <expected>
#include <optional>
#include <string>

namespace tws {

struct Error {
  enum class Kind {
    Connect,         // TCP connect failed or timed out; nothing was said by TWS
    Refused,         // TWS ended the session during the handshake (326, a closed socket, a bad version)
    Timeout,         // no answer within the time limit
    ConnectionLost,  // the socket closed or the reader failed after the session was ready
    Released,        // the client was released while the request was open
    Tws,             // an errMsg from TWS for this request or order; `code` holds TWS's code
    Protocol,        // bytes that break the wire format
    InvalidRequest,  // the request cannot be encoded (a NUL byte or non-ASCII text, an unset field)
    Overflow,        // an answer lost messages: more were waiting to be taken than a queue holds
  };

  Kind kind = Kind::Protocol;
  std::optional<int> code;  // TWS's error code, when TWS said something
  std::string message;

  static Error make(Kind kind, std::string message, std::optional<int> code = std::nullopt) {
    return Error{kind, code, std::move(message)};
  }

  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace tws
