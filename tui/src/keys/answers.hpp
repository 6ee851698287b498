#pragma once
// How a broker's answers read in the status line: an order id instead of a
// raw JSON answer, and the server's reason for a refusal ahead of the URL it
// came from, so that the part that matters shows first on a narrow line.

#include <string>
#include <string_view>

#include "vornix/core/error.hpp"

namespace vornix::tui {

// "order {id}" when the answer is a JSON object naming the order
// ("orderId", else "orderChainId"); any other answer as it is.
std::string order_answer(std::string_view answer);

// The error's display text; for "HTTP {status} from {url}: {body}" with a
// body that holds a reason, "HTTP error: HTTP {status}: {reason} (from
// {url})". The reason is a JSON body's message field ("description",
// "message", "errorMessage", "error", "reason" or "detail"), else the body
// itself, its white space runs made single spaces.
std::string error_text(const core::Error& error);

// The status of a trading call that failed: `prefix` ("Buy error: ") and
// error_text, except for an order whose state is unknown: its own words
// alone, which tell the trader what to do and fit a narrow status line.
std::string failure_text(std::string_view prefix, const core::Error& error);

}  // namespace vornix::tui
