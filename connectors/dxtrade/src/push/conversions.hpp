#pragma once
// Turning decoded wire bodies into the system's records.

#include <optional>
#include <string>
#include <vector>

#include "vornix/core/types.hpp"
#include "vornix/dxtrade/messages.hpp"

namespace vornix::dxtrade::types::convert {

// Fills the order fields the platform leaves out; each only when absent:
// account (from a non-empty envelope account id), instrument (first member of
// `instruments` in byte order), side (from the quantity's sign), tif (from
// timeInForce), issueTime (createdTime), transactionTime (lastFillTime, else
// modifiedTime).
void fill_in_order(core::Order& order, const std::string& envelope_account_id);

// Quotes and trades with a symbol, in body order; the rest are dropped.
std::vector<core::PriceQuote> quotes_from_wire(std::vector<QuoteWire> quotes);
std::vector<core::PriceQuote> quotes_from_wire(std::vector<TradeWire> trades);

// Absent when the body has neither id nor requestId. `now_iso` is used as the
// creation time when the body has none.
std::optional<core::ShortLocateRequest> short_locate_request(ShortLocateUpdateBody body,
                                                             const std::string& now_iso);

core::ShortLocateStatus short_locate_status(const std::optional<std::string>& status);

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string now_iso();

}  // namespace vornix::dxtrade::types::convert
