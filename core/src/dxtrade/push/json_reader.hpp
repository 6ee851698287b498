#pragma once
// JSON from the server, read and written back within bounds. Every text the
// platform sends (push frames and REST answers alike) is read with one depth
// limit: later steps (decoding, writing back) recurse, and a hostile answer of
// a million "[" must not exhaust the stack. Text quoted from the server in
// error messages and diagnostics is cut to a bounded length.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "vornix/core/types.hpp"

namespace vornix::dxtrade::json {

using Json = core::Json;

// The deepest nesting of arrays and objects accepted from the server.
inline constexpr std::size_t max_depth = 128;

// At most this many characters of a server's text go into one message.
inline constexpr std::size_t max_quoted_chars = 2000;

struct ReadError {
  std::string message;  // the reader's description, already cut to size
  bool too_deep = false;
};

// Exactly one JSON value; only white space may follow. Nested deeper than
// max_depth fails with too_deep set. A member given twice keeps the later value.
std::expected<Json, ReadError> read(std::string_view text);

// The reader's message for a value nested too deep.
std::string too_deep_message();

// `text` itself when it has at most max_quoted_chars characters (UTF-8 code
// points), else its first max_quoted_chars characters and a cut mark.
std::string quote(std::string_view text);

// value.dump(indent) cut like quote(), without ever writing more than the
// part that is kept. Throws what dump throws (invalid UTF-8 in a string).
std::string quote_dump(const Json& value, int indent);

}  // namespace vornix::dxtrade::json
