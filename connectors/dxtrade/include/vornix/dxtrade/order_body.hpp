#pragma once
// Request bodies of the DXtrade trading requests, written as the web client
// writes them, and the web client's request ids.

#include <optional>
#include <string>
#include <string_view>

#include "vornix/core/error.hpp"

namespace vornix::dxtrade {

struct OrderRequest {
  std::string account_id;  // empty when no account is current
  std::string symbol;
  std::string side;
  double quantity = 0;
  std::string order_type;
  std::optional<double> limit_price;
  std::string time_in_force;
  std::optional<std::string> position_effect;
  std::optional<std::string> instrument_id;
};

// Compact JSON, members sorted. The quantity is signed (negative only for the
// side "SELL"), an integer when whole and non-zero, else a float (0.0 / -0.0);
// limitPrice only for LIMIT and STOP_LIMIT orders; the leg's instrumentId only
// for a decimal id that fits 64 bits. NaN and infinities are written null.
// Text that is not valid UTF-8 fails with Error::Json.
core::Result<std::string> order_body(const OrderRequest& order, std::string_view request_id);

// {"positionKey":{"accountId":...,"positionCode":...,"symbol":...},"requestId":...}
// in this member order; accountId left out when absent.
core::Result<std::string> close_position_body(const std::optional<std::string>& account_id,
                                              std::string_view position_code,
                                              std::string_view symbol,
                                              std::string_view request_id);

// "gwt-uid-{1000..9999}-{suffix}".
std::string request_id(std::string_view suffix);
// A random version-4 UUID, lower case and hyphenated.
std::string random_uuid();

}  // namespace vornix::dxtrade
