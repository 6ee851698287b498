// One WebSocket text message -> tracking id and messages (Atmosphere framing).

#include <algorithm>
#include <cctype>

#include "text_form.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/dxtrade/envelope.hpp"
#include "vornix/dxtrade/frame.hpp"

namespace vornix::dxtrade::types {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_tracking_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Also true for an empty part, since all_of holds when there are no characters.
bool is_length_prefix(std::string_view part) { return std::ranges::all_of(part, is_digit); }

bool looks_like_tracking_id(std::string_view part) {
  return part.size() == 36 && std::ranges::all_of(part, is_tracking_char);
}

// The part must not be empty because front() reads its first character; the frame loop skips empty
// parts before it gets here.
void report_dropped(std::string_view part, const core::Error& error) {
  if (!core::debug_enabled()) return;
  if (part.front() == '{') {
    core::debug_line("[ws] Failed to parse envelope: " + error.message +
                     " | raw: " + std::string(text::first_chars(part, 300)));
  } else {
    core::debug_line("[ws] Non-JSON frame part (" + std::to_string(part.size()) +
                     " chars): " + std::string(text::first_chars(part, 200)));
  }
}

}  // namespace

AtmosphereFrame parse_atmosphere_frame(std::string_view text) {
  AtmosphereFrame frame;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without min, a missing bar would leave npos here, and npos + 1 wraps to 0, so the loop would
    // start over for ever. With "5|hello" the parts are "5" and "hello"; start then becomes 8,
    // past the size of 7, and the loop ends.
    const std::size_t bar = std::min(text.find('|', start), text.size());
    const std::string_view part = text.substr(start, bar - start);
    start = bar + 1;
    if (part.empty() || is_length_prefix(part)) continue;
    if (!frame.tracking_id && looks_like_tracking_id(part)) {
      frame.tracking_id = std::string(part);
      continue;
    }
    auto envelope = WsEnvelope::parse(part);
    if (!envelope) {
      // A part that fails to parse is dropped alone; the parts after it are still read.
      report_dropped(part, envelope.error());
      continue;
    }
    if (core::debug_enabled()) {
      core::debug_line("[ws] Got message type=" + envelope->type +
                       " accountId=" + text::compact_json(envelope->account_id));
    }
    // The envelope is moved from here, so the debug line above has to come first.
    frame.messages.push_back(WsEnvelope::into_message(std::move(*envelope)));
  }
  return frame;
}

}  // namespace vornix::dxtrade::types
