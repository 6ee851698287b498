#pragma once
// The push channel's most frequent message, a QUOTE envelope, read straight
// from its text into its quote records, without the JSON reader and tree of
// the general reading (envelope_parse.cpp, envelope_dispatch.cpp,
// wire_records.cpp), which build and take apart a tree for every message.

#include <optional>
#include <string_view>
#include <vector>

#include "vornix/dxtrade/messages.hpp"

namespace vornix::dxtrade::types {

// The quote records of `text` when it is a QUOTE envelope of the usual form:
// an object with "type", "body" and perhaps "accountId" (null, a string, a
// number or a boolean), the body a list of objects whose members are among
// symbol, bid, ask, markPrice and date, each at most once, each of its type
// or null. Absent for anything else, also for a QUOTE in another form (the
// array forms, a member the general reading ignores): the general reading
// then reads the text and decides. Whatever it answers is what the general
// reading gives for the text.
std::optional<std::vector<QuoteWire>> read_quote_envelope(std::string_view text);

}  // namespace vornix::dxtrade::types
