#pragma once
// How TWS's records become the system's records: account names, open order
// records with their latest status, status words, order types, times in
// force and security types. Pure functions, no I/O.

#include <optional>
#include <string>
#include <string_view>

#include <tws/messages.hpp>

#include "vornix/core/types.hpp"

namespace vornix::ibkr::types {

// id and accountCode the name, currency "USD", paperMoney true exactly when
// the name begins with "DU" (case-sensitive); the rest absent.
core::Account account_from_ibkr(const std::string& name);

// One position row: quantity signed as TWS gives it, cost |position| times
// the average cost, costBasis the average cost, uid "{account}-{conId}",
// positionKey {conId, symbol}.
core::Position position_from_ibkr(const tws::Position& row);

// One order from TWS's open order record and, when one is known, the order's
// latest status message. The status message, when given, decides the status
// and supplies the filled and remaining quantities and the average price
// (only when above 0); without it the status is the record's own and those
// three are absent.
core::Order order_from_ibkr(const tws::OpenOrder& record,
                            const std::optional<tws::OrderStatus>& status);

// TWS status words to the system's: ApiPending, PendingSubmit, PreSubmitted
// -> PENDING; Submitted -> WORKING; Filled -> FILLED; Cancelled,
// ApiCancelled -> CANCELLED; Inactive -> REJECTED; any other word in full
// Unicode upper case (PendingCancel -> PENDINGCANCEL).
std::string normalize_order_status(std::string_view status);

// MKT -> MARKET, LMT -> LIMIT, STP -> STOP, "STP LMT" -> STOP_LIMIT; any
// other text unchanged.
std::string order_type_from_ibkr(std::string_view order_type);

// GTC, IOC and GTD stay; every other time in force (DAY, OPG, FOK, DTC,
// AUC, ...) is DAY.
std::string tif_from_ibkr(std::string_view tif);

// The name of a TWS security type code: STK -> Stock, OPT -> Option, ...;
// an unknown code XYZ -> Other("XYZ").
std::string security_type_name(std::string_view sec_type);

}  // namespace vornix::ibkr::types
