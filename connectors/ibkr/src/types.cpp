/*
 * Turns TWS's accounts, positions and orders into the core types, and TWS's short codes into the
 * words the core uses. The converters keep no state: each works from its arguments and the
 * constant tables, and order_from_ibkr calls the string converters for its type, status and time
 * in force. A code that is not recognised is no error: a status is upper-cased, an order type
 * passes through, a time in force becomes DAY and a security type is wrapped in Other("...").
 */
#include "vornix/ibkr/types.hpp"

#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "vornix/core/unicode.hpp"

namespace vornix::ibkr::types {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// The match is exact and case-sensitive. The returned view points into the table's string
// literals, so it outlives the call; the fallback for a miss is left to the caller.
std::optional<std::string_view> look_up(std::span<const Pair> table, std::string_view key) {
  for (const auto& [from, to] : table) {
    if (from == key) return to;
  }
  return std::nullopt;
}

// The row count is part of the type: a new row needs a higher count, and a count above the rows
// would add empty pairs that match an empty key.
constexpr std::array<Pair, 8> kStatuses = {{
    {"ApiPending", "PENDING"},
    {"PendingSubmit", "PENDING"},
    {"PreSubmitted", "PENDING"},
    {"Submitted", "WORKING"},
    {"Filled", "FILLED"},
    {"Cancelled", "CANCELLED"},
    {"ApiCancelled", "CANCELLED"},
    {"Inactive", "REJECTED"},
}};

constexpr std::array<Pair, 4> kOrderTypes = {{
    {"MKT", "MARKET"},
    {"LMT", "LIMIT"},
    {"STP", "STOP"},
    {"STP LMT", "STOP_LIMIT"},
}};

constexpr std::array<Pair, 14> kSecurityTypes = {{
    {"STK", "Stock"},
    {"OPT", "Option"},
    {"FUT", "Future"},
    {"IND", "Index"},
    {"FOP", "FuturesOption"},
    {"CASH", "ForexPair"},
    {"BAG", "Spread"},
    {"WAR", "Warrant"},
    {"BOND", "Bond"},
    {"CMDTY", "Commodity"},
    {"NEWS", "News"},
    {"FUND", "MutualFund"},
    {"CRYPTO", "Crypto"},
    {"CFD", "CFD"},
}};

}  // namespace

core::Account account_from_ibkr(const std::string& name) {
  core::Account account;
  account.id = name;
  account.account_code = name;
  account.currency = "USD";
  // IBKR's paper accounts are the ones named DU...; anything else is treated
  // as live, so the guard refuses it unless live trading is allowed.
  account.paper_money = name.starts_with("DU");
  return account;
}

// The quantity keeps its sign while the cost does not: -10 at an average cost of 50 gives quantity
// -10, cost 500 and cost basis 50. The uid joins account and contract id, so one contract held in
// two accounts stays two positions.
core::Position position_from_ibkr(const tws::Position& row) {
  const std::string con_id = std::to_string(row.contract.con_id);
  core::Position position;
  position.quantity = row.position;
  position.cost = std::abs(row.position) * row.avg_cost;
  position.cost_basis = row.avg_cost;
  position.uid = row.account + "-" + con_id;
  position.account_id = row.account;
  position.symbol = row.contract.symbol;
  position.position_key = core::PositionKey{.instrument_id = con_id, .position_code = row.contract.symbol};
  return position;
}

core::Order order_from_ibkr(const tws::OpenOrder& record,
                            const std::optional<tws::OrderStatus>& status) {
  core::Order order;
  const std::string id = std::to_string(record.order_id);
  order.account = record.order.account;
  order.order_id = id;
  order.order_chain_id = id;
  order.type = order_type_from_ibkr(record.order.order_type);
  order.instrument = record.contract.symbol;
  // A separate status message wins over the state inside the record. Without one, the filled,
  // remaining and average values below keep their defaults.
  order.status = normalize_order_status(status ? status->status : record.state.status);
  // SSHORT and SLONG are sells as far as the screen is concerned.
  order.side = record.order.action == "BUY" ? "BUY" : "SELL";
  order.tif = tif_from_ibkr(record.order.tif);
  order.time_in_force = order.tif;
  order.quantity = record.order.total_quantity;
  order.limit_price = record.order.lmt_price;
  // This compares core names, so the type must be converted first. For other order types the
  // auxiliary price can mean something else, such as a trailing amount.
  if (order.type == "STOP" || order.type == "STOP_LIMIT") order.stop_price = record.order.aux_price;
  if (status) {
    order.filled_quantity = status->filled;
    order.remaining_quantity = status->remaining;
    // TWS reports 0 until the first fill.
    if (status->avg_fill_price > 0) order.average_price = status->avg_fill_price;
  }
  return order;
}

std::string normalize_order_status(std::string_view status) {
  if (const auto known = look_up(kStatuses, status)) return std::string(*known);
  return core::to_upper_unicode(status);
}

std::string order_type_from_ibkr(std::string_view order_type) {
  return std::string(look_up(kOrderTypes, order_type).value_or(order_type));
}

std::string tif_from_ibkr(std::string_view tif) {
  if (tif == "GTC" || tif == "IOC" || tif == "GTD") return std::string(tif);
  return "DAY";
}

std::string security_type_name(std::string_view sec_type) {
  if (const auto known = look_up(kSecurityTypes, sec_type)) return std::string(*known);
  return "Other(\"" + std::string(sec_type) + "\")";
}

}  // namespace vornix::ibkr::types
