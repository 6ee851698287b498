#pragma once
// Atmosphere framing of the push channel: one WebSocket text message holds
// parts separated by "|". A "|" inside a string of a JSON value belongs to
// the value and separates nothing (a string still open at the end of the
// message does not count: that message was cut short). Digit-only parts are
// length prefixes (skipped, never checked); the first 36-byte part of hex
// digits and "-" is the tracking id; every other non-empty part must be one
// complete envelope, else it is dropped (with a "[ws]" line under
// VORNIX_DEBUG). A part never spans two messages.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vornix/dxtrade/messages.hpp"

namespace vornix::dxtrade::types {

struct AtmosphereFrame {
  std::optional<std::string> tracking_id;  // the first one in the message, if any
  std::vector<DxTradeMessage> messages;    // in the order of their parts
};

// Never fails.
AtmosphereFrame parse_atmosphere_frame(std::string_view text);

}  // namespace vornix::dxtrade::types
