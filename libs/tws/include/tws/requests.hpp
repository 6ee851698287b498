#pragma once
// Outgoing messages at server version 193, each as one whole frame (length
// prefix included), field for field as TWS expects them. A request that
// carries caller text fails with Error::Kind::InvalidRequest when a text
// cannot travel (a NUL byte, a byte outside printable ASCII), so a bad symbol
// or account never shifts the fields after it.

#include <tws/error.hpp>
#include <tws/messages.hpp>

#include <string>
#include <string_view>

namespace tws::request {

// Outgoing message ids.
inline constexpr int place_order_id = 3;
inline constexpr int cancel_order_id = 4;
inline constexpr int req_ids_id = 8;
inline constexpr int req_contract_details_id = 9;
inline constexpr int req_all_open_orders_id = 16;
inline constexpr int req_managed_accounts_id = 17;
inline constexpr int req_positions_id = 61;
inline constexpr int req_account_summary_id = 62;
inline constexpr int cancel_account_summary_id = 63;
inline constexpr int cancel_positions_id = 64;
inline constexpr int start_api_id = 71;
inline constexpr int req_matching_symbols_id = 81;
inline constexpr int req_pnl_id = 92;
inline constexpr int cancel_pnl_id = 93;
inline constexpr int req_mkt_data_id = 1;
inline constexpr int cancel_mkt_data_id = 2;
inline constexpr int req_market_data_type_id = 59;

// startApi: [71, 2, client id, optional capabilities].
Result<std::string> start_api(int client_id, std::string_view optional_capabilities = {});
// reqManagedAccts: [17, 1].
std::string req_managed_accounts();
// reqIds: [8, 1, num ids].
std::string req_ids(int num_ids = 1);
// reqAccountSummary: [62, 1, req id, group, tags joined by commas].
Result<std::string> req_account_summary(int req_id, std::string_view group, std::string_view tags);
// cancelAccountSummary: [63, 1, req id].
std::string cancel_account_summary(int req_id);
// reqPositions: [61, 1]; cancelPositions: [64, 1].
std::string req_positions();
std::string cancel_positions();
// reqAllOpenOrders: [16, 1].
std::string req_all_open_orders();
// reqPnL: [92, req id, account, model code].
Result<std::string> req_pnl(int req_id, std::string_view account, std::string_view model_code);
// cancelPnL: [93, req id].
std::string cancel_pnl(int req_id);
// reqMatchingSymbols: [81, req id, pattern].
Result<std::string> req_matching_symbols(int req_id, std::string_view pattern);
// reqContractDetails: [9, 8, req id, con id, symbol, sec type, ..., issuer id] (19 fields).
Result<std::string> req_contract_details(int req_id, const Contract& contract);
// placeOrder for a plain order (118 fields at 193). The order types "MKT",
// "LMT", "STP" and "STP LMT" are accepted: "LMT" and "STP LMT" need a limit
// price (lmtPrice), "STP" and "STP LMT" a stop price (auxPrice); each price
// field is sent only for the types that have it. The same order id again
// changes that working order. Combo (BAG) contracts are refused.
Result<std::string> place_order(int order_id, const Contract& contract, const Order& order);
// cancelOrder: [4, order id, manual cancel time, ext operator "", 2147483647].
Result<std::string> cancel_order(int order_id, std::string_view manual_order_cancel_time = {});

// reqMktData for a streaming line of the default ticks: [1, 11, ticker id,
// con id (empty when 0), symbol, sec type, contract month, strike, right,
// multiplier, exchange, primary exchange, currency, local symbol, trading
// class, 0 (no delta-neutral), "" (default ticks), 0, 0, ""] (20 fields).
Result<std::string> req_mkt_data(int ticker_id, const Contract& contract);
// cancelMktData: [2, 1, ticker id].
std::string cancel_mkt_data(int ticker_id);
// reqMarketDataType: [59, 1, type] (1 live, 2 frozen, 3 delayed, 4 delayed frozen).
std::string req_market_data_type(int type);

}  // namespace tws::request
