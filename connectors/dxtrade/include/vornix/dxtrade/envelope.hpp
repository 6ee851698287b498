#pragma once
// One JSON part of a push-channel frame: a message type, an account id and a
// body. Either an object {"type":..., "accountId":..., "body":...} (other
// members ignored, a member given twice is an error) or an array
// [type, accountId, body] (at most three elements; only the type required).

#include <optional>
#include <string>
#include <string_view>

#include "vornix/core/error.hpp"
#include "vornix/dxtrade/messages.hpp"

namespace vornix::dxtrade::types {

// null -> ""; number -> its decimal text (integers without a decimal point);
// string -> itself; true/false/array/object -> compact JSON text.
std::string value_to_string(const Json& value);

struct WsEnvelope {
  std::string type;
  Json account_id;  // accountId; null when absent
  Json body;        // null when absent
  // A member name given twice somewhere inside the body (the later value is
  // kept in `body`); such a body never decodes into a record.
  std::optional<std::string> duplicate_in_body;

  // Exactly one JSON value of the envelope form; only white space may follow.
  // Fails with Error::Json (the reader's description in its message).
  static core::Result<WsEnvelope> parse(std::string_view text);

  // Never fails: an unknown type or a body that does not decode gives
  // message::Unhandled. Writes the "[ws]" lines of the decoding under VORNIX_DEBUG.
  static DxTradeMessage into_message(WsEnvelope envelope);

  bool operator==(const WsEnvelope&) const = default;
};

}  // namespace vornix::dxtrade::types
