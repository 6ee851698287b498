#pragma once
// The records the TWS client sends and receives, as plain data. Field names
// follow TWS's own (in lower snake case); optional fields are the ones TWS
// may leave unset. Quantities are doubles (TWS sends them as decimal text).

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tws {

struct Contract {
  int con_id = 0;  // 0: unknown; a known id alone identifies the contract
  std::string symbol;
  std::string sec_type;  // "STK", "OPT", ...
  std::string last_trade_date_or_contract_month;
  std::optional<double> strike;
  std::string right;
  std::string multiplier;
  std::string exchange;
  std::string primary_exchange;
  std::string currency;
  std::string local_symbol;
  std::string trading_class;
  std::string sec_id_type;
  std::string sec_id;

  bool operator==(const Contract&) const = default;
};

// A stock traded through SMART in US dollars: the only contract the terminal trades.
Contract stock_contract(std::string symbol);

// An order. place_order sends a plain stock order: action, total_quantity,
// order_type "MKT" or "LMT", lmt_price (LMT only), tif and account, with the
// few other fields below; every other TWS order field goes at its default.
// An openOrder answer fills the same record, plus client_id and perm_id.
struct Order {
  std::string action;  // "BUY", "SELL", "SSHORT"
  double total_quantity = 0;
  std::string order_type;  // "MKT", "LMT", ...
  std::optional<double> lmt_price;
  std::optional<double> aux_price;
  std::string tif;  // "DAY", "GTC", "IOC", ...
  std::string oca_group;
  std::string account;  // may be empty for single-account logins
  std::string open_close;
  int origin = 0;  // 0: customer
  std::string order_ref;  // free text echoed back in openOrder and execDetails
  bool transmit = true;
  int parent_id = 0;
  bool outside_rth = false;
  bool hidden = false;
  // Filled by TWS's answers only.
  int client_id = 0;
  long long perm_id = 0;

  bool operator==(const Order&) const = default;
};

// TWS's view of an order inside an openOrder answer.
struct OrderState {
  std::string status;  // "Submitted", "PreSubmitted", "Filled", "Cancelled", ...
  std::string init_margin_before;
  std::string maint_margin_before;
  std::string equity_with_loan_before;
  std::string init_margin_change;
  std::string maint_margin_change;
  std::string equity_with_loan_change;
  std::string init_margin_after;
  std::string maint_margin_after;
  std::string equity_with_loan_after;
  std::optional<double> commission;
  std::optional<double> min_commission;
  std::optional<double> max_commission;
  std::string commission_currency;
  std::string warning_text;

  bool operator==(const OrderState&) const = default;
};

// The openOrder answer: one order with its contract and state.
struct OpenOrder {
  int order_id = 0;  // 0 or negative for some orders entered in TWS
  Contract contract;
  Order order;
  OrderState state;

  bool operator==(const OpenOrder&) const = default;
};

struct OrderStatus {
  int order_id = 0;
  std::string status;  // "PendingSubmit", "Submitted", "Cancelled", "Filled", ...
  double filled = 0;   // cumulative
  double remaining = 0;
  double avg_fill_price = 0;
  long long perm_id = 0;
  int parent_id = 0;
  double last_fill_price = 0;
  int client_id = 0;
  std::string why_held;
  double mkt_cap_price = 0;

  bool operator==(const OrderStatus&) const = default;
};

// One fill (execDetails); req_id is -1 for fills pushed without a request.
struct Execution {
  int req_id = -1;
  int order_id = 0;
  Contract contract;  // exchange holds the contract's exchange
  std::string exec_id;
  std::string time;  // "YYYYMMDD HH:MM:SS[ zone]", as TWS writes it
  std::string account;
  std::string exchange;  // where it executed
  std::string side;      // "BOT" / "SLD"
  double shares = 0;
  double price = 0;
  long long perm_id = 0;
  int client_id = 0;
  int liquidation = 0;
  double cum_qty = 0;
  double avg_price = 0;
  std::string order_ref;
  std::string ev_rule;
  double ev_multiplier = 0;
  std::string model_code;
  int last_liquidity = 0;
  bool pending_price_revision = false;

  bool operator==(const Execution&) const = default;
};

struct CommissionReport {
  std::string exec_id;  // joins to Execution::exec_id
  double commission = 0;
  std::string currency;
  std::optional<double> realized_pnl;  // unset for an opening trade
  std::optional<double> yield;
  int yield_redemption_date = 0;  // YYYYMMDD, 0: none

  bool operator==(const CommissionReport&) const = default;
};

struct Position {
  std::string account;
  Contract contract;
  double position = 0;  // signed; 0 in an update: closed
  double avg_cost = 0;

  bool operator==(const Position&) const = default;
};

struct AccountSummaryRow {
  int req_id = 0;
  std::string account;  // "All" for some aggregate ledger rows
  std::string tag;
  std::string value;  // a number for most tags, text for e.g. AccountType
  std::string currency;

  bool operator==(const AccountSummaryRow&) const = default;
};

// One P&L update of an account; unset values are ones TWS did not supply.
struct PnL {
  int req_id = 0;
  std::optional<double> daily_pnl;
  std::optional<double> unrealized_pnl;
  std::optional<double> realized_pnl;

  bool operator==(const PnL&) const = default;
};

// One match of a symbol search: the contract carries con_id, symbol,
// sec_type, primary_exchange and currency.
struct ContractDescription {
  Contract contract;
  std::vector<std::string> derivative_sec_types;
  std::string description;  // the company name
  std::string issuer_id;

  bool operator==(const ContractDescription&) const = default;
};

struct ContractDetails {
  Contract contract;  // con_id, symbol, sec_type, exchange, currency, multiplier, ...
  std::string market_name;
  double min_tick = 0;
  std::string order_types;       // comma-separated
  std::string valid_exchanges;   // comma-separated
  int price_magnifier = 0;
  int under_con_id = 0;
  std::string long_name;
  std::string contract_month;
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string time_zone_id;
  std::string trading_hours;  // "YYYYMMDD:HHMM-YYYYMMDD:HHMM;..." in time_zone_id
  std::string liquid_hours;
  std::string ev_rule;
  double ev_multiplier = 0;
  std::vector<std::pair<std::string, std::string>> sec_id_list;  // e.g. {"ISIN", "US0378331005"}
  int agg_group = 0;
  std::string under_symbol;
  std::string under_sec_type;
  std::string market_rule_ids;
  std::string real_expiration_date;
  std::string last_trade_date;
  std::string stock_type;  // "COMMON", "ETF", ...
  std::optional<double> min_size;
  std::optional<double> size_increment;
  std::optional<double> suggested_size_increment;
  std::vector<std::pair<std::string, std::string>> ineligibility_reasons;

  bool operator==(const ContractDetails&) const = default;
};

// An errMsg from TWS. id is the request id or order id it concerns, or -1
// for connection-level notices (data farms, connectivity, 326, 1300). What
// its code means: codes.hpp.
struct Notice {
  int id = -1;
  int code = 0;
  std::string message;  // \uXXXX escapes decoded
  std::string advanced_order_reject_json;

  bool operator==(const Notice&) const = default;
};

// What the order-update stream carries: everything TWS reports about this
// client's orders.
using OrderUpdate = std::variant<OrderStatus, OpenOrder, Execution, CommissionReport, Notice>;

// What the all-open-orders answer carries up to its end.
using OpenOrdersItem = std::variant<OpenOrder, OrderStatus, Notice>;

// What a cancel's answer carries: the order's statuses and the notices about it.
using CancelAnswer = std::variant<OrderStatus, Notice>;

}  // namespace tws
