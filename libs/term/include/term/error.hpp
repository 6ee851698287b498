#pragma once
// The one error type of the terminal library: a terminal I/O failure with the
// system's or the library's words. Fallible operations return Result<T>.

#include <expected>
#include <string>

namespace term {

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace term
