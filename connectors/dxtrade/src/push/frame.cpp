// One WebSocket text message -> tracking id and messages (Atmosphere framing).

#include <algorithm>
#include <cctype>

#include "../json/text_form.hpp"
#include "conversions.hpp"
#include "quote_envelope.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/dxtrade/envelope.hpp"
#include "vornix/dxtrade/frame.hpp"

namespace vornix::dxtrade::types {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_tracking_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

bool is_length_prefix(std::string_view part) { return std::ranges::all_of(part, is_digit); }

bool looks_like_tracking_id(std::string_view part) {
  return part.size() == 36 && std::ranges::all_of(part, is_tracking_char);
}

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

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the string whose text begins at `from` ends: its closing quote, the
// first one not escaped (an odd run of backslashes before a quote escapes
// it); npos when the text ends inside the string.
std::size_t closing_quote(std::string_view text, std::size_t from) {
  for (std::size_t quote = text.find('"', from); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    std::size_t backslashes = 0;
    while (quote - backslashes > from && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
  }
  return std::string_view::npos;
}

// Where the part that begins at `start` ends: at the next "|", except that a
// "|" inside a string of the JSON value that opens the part belongs to it.
// When that string never ends, the message was cut short and the first "|"
// ends the part as for any other text. Strings are followed only until the
// value's last bracket closes. A scan that runs to the end of the text inside
// a string clears `follow_strings` for the rest of the message, which keeps
// the whole walk linear in the message's length.
std::size_t part_end(std::string_view text, std::size_t start, bool& follow_strings) {
  const std::size_t first_bar = std::min(text.find('|', start), text.size());
  std::size_t i = start;
  while (i < text.size() && is_json_space(text[i])) ++i;
  if (!follow_strings || i >= first_bar || (text[i] != '{' && text[i] != '[')) return first_bar;

  std::size_t depth = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = closing_quote(text, i + 1);
      if (i == std::string_view::npos) {
        follow_strings = false;
        return first_bar;
      }
    } else if (c == '|') {
      return i;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return std::min(text.find('|', i + 1), text.size());
    }
  }
  return text.size();
}

}  // namespace

AtmosphereFrame parse_atmosphere_frame(std::string_view text) {
  AtmosphereFrame frame;
  bool follow_strings = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t bar = part_end(text, start, follow_strings);
    const std::string_view part = text.substr(start, bar - start);
    start = bar + 1;
    if (part.empty() || is_length_prefix(part)) continue;
    if (!frame.tracking_id && looks_like_tracking_id(part)) {
      frame.tracking_id = std::string(part);
      continue;
    }
    // Quotes, most of what the platform pushes, take the short way, without
    // the JSON tree; everything else, and everything while diagnostics are
    // on (whose lines the general reading writes), the general one.
    if (!core::debug_enabled()) {
      if (auto quotes = read_quote_envelope(part)) {
        frame.messages.push_back(message::Quotes{convert::quotes_from_wire(std::move(*quotes))});
        continue;
      }
    }
    auto envelope = WsEnvelope::parse(part);
    if (!envelope) {
      report_dropped(part, envelope.error());
      continue;
    }
    if (core::debug_enabled()) {
      core::debug_line("[ws] Got message type=" + envelope->type +
                       " accountId=" + text::compact_json(envelope->account_id));
    }
    frame.messages.push_back(WsEnvelope::into_message(std::move(*envelope)));
  }
  return frame;
}

}  // namespace vornix::dxtrade::types
