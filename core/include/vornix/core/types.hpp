#pragma once
// Broker-neutral domain records. Members are the JSON keys in lower_snake
// spelling; the JSON names (camelCase) are part of two external formats: the
// DXtrade wire format and the journal's raw_json column.
//
// Decoding rules (see the decode functions below):
//  - a missing key and JSON null both give an absent optional; unknown keys are ignored;
//  - plain f64 takes any JSON number; plain u64 only non-negative integers;
//    plain i32 only integers within 32 bits; a wrong type fails the whole record;
//  - string_or_number and nan_as_none fields follow those helpers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vornix/core/error.hpp"

namespace vornix::core {

using Json = nlohmann::json;

struct OrderLeg {
  std::optional<std::string> instrument;
  std::optional<std::string> position_effect;
  std::optional<double> price;               // nan_as_none
  std::optional<double> leg_ratio;           // nan_as_none
  std::optional<double> quantity;            // nan_as_none
  std::optional<double> filled_quantity;     // nan_as_none
  std::optional<double> remaining_quantity;  // nan_as_none
  std::optional<double> average_price;       // nan_as_none
  bool operator==(const OrderLeg&) const = default;
};

struct Order {
  std::optional<std::string> account;             // 1
  std::optional<std::string> order_id;            // 2  string_or_number
  std::optional<std::string> order_code;          // 3
  std::optional<std::uint64_t> version;           // 4
  std::optional<std::string> client_order_id;     // 5
  std::optional<std::string> action_code;         // 6
  std::optional<std::uint64_t> leg_count;         // 7
  std::optional<std::string> type;                // 8
  std::optional<std::string> instrument;          // 9
  std::optional<std::string> status;              // 10
  std::optional<bool> final_status;               // 11
  std::optional<std::string> side;                // 12
  std::optional<std::string> tif;                 // 13
  std::optional<std::vector<OrderLeg>> legs;      // 14
  std::optional<std::string> issue_time;          // 15
  std::optional<std::string> transaction_time;    // 16
  std::optional<std::string> order_chain_id;      // 17 string_or_number
  std::optional<double> quantity;                 // 18 nan_as_none
  std::optional<double> limit_price;              // 19 nan_as_none
  std::optional<double> average_price;            // 20 nan_as_none
  std::optional<double> filled_quantity;          // 21 nan_as_none
  std::optional<double> remaining_quantity;       // 22 nan_as_none
  std::optional<std::string> time_in_force;       // 23
  // Input only: decoded, never encoded.
  std::optional<Json> instruments;                // 24 raw JSON
  std::optional<std::uint64_t> created_time;      // 25
  std::optional<std::uint64_t> modified_time;     // 26
  std::optional<std::uint64_t> last_fill_time;    // 27
  // Output only: the broker's words about the order, such as the reason TWS
  // gave for a reject. Encoded as "text" when present, left out otherwise;
  // never decoded.
  std::optional<std::string> text;                // 28
  // Output only: the price that triggers a stop or stop limit order (TWS's
  // auxPrice). Encoded as "stopPrice" when present; never decoded.
  std::optional<double> stop_price;               // 29
  bool operator==(const Order&) const = default;
};

struct PositionKey {
  std::optional<std::string> instrument_id;  // string_or_number
  std::optional<std::string> position_code;
  bool operator==(const PositionKey&) const = default;
};

struct Position {
  std::optional<std::string> uid;
  std::optional<std::string> account_id;
  std::optional<PositionKey> position_key;
  std::optional<double> quantity;  // signed; negative is short
  std::optional<double> cost;
  std::optional<double> cost_basis;
  std::optional<double> open_cost;
  std::optional<double> margin_rate;
  std::optional<std::uint64_t> time;
  std::optional<std::uint64_t> modified_time;
  std::optional<std::string> user_login;
  std::optional<Json> take_profit;  // raw JSON
  std::optional<Json> stop_loss;    // raw JSON
  std::optional<std::string> symbol;
  bool operator==(const Position&) const = default;
};

struct Instrument {
  std::optional<std::string> id;  // string_or_number
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::optional<std::string> type;
  std::optional<std::string> subtype;
  std::optional<std::string> currency;
  std::optional<std::int32_t> currency_precision;
  std::optional<std::int32_t> precision;
  std::optional<double> pips_size;
  std::optional<double> quantity_increment;
  std::optional<std::int32_t> quantity_precision;
  std::optional<double> price_increment;
  std::optional<double> lot_size;
  std::optional<double> multiplier;
  std::optional<bool> open;
  std::optional<std::string> trading_hours;
  std::optional<std::map<std::string, std::string>> additional_fields;
  bool operator==(const Instrument&) const = default;
};

struct AccountMetrics {
  std::optional<double> available_funds;
  std::optional<double> open_pl;
  std::optional<double> equity;
  std::optional<double> initial_margin;
  std::optional<double> maintenance_margin;
  std::optional<double> net_liquidation;
  std::optional<double> cash_without_loan;
  std::optional<double> stock_buying_power;
  std::optional<double> settled_funds;
  std::optional<double> day_closed_pl;
  std::optional<double> day_net_pl;
  std::optional<double> day_open_pl;
  bool operator==(const AccountMetrics&) const = default;
};

struct Account {
  std::string id;
  std::optional<std::string> account_code;
  std::optional<std::string> cash_type;
  std::optional<std::vector<std::string>> trade_asset_types;
  std::optional<std::string> currency;
  std::optional<bool> paper_money;  // true: paper (demo); false: live; absent: unknown
  bool operator==(const Account&) const = default;
};

// Also an update: an absent field leaves the stored value unchanged on merge.
struct PriceQuote {
  std::string symbol;
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;
  std::optional<std::uint64_t> time;
  // Delayed market data (IBKR without a live subscription), not live prices.
  bool delayed = false;
  bool operator==(const PriceQuote&) const = default;
};

struct SymbolSuggest {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> type;
  bool operator==(const SymbolSuggest&) const = default;
};

enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// The value's name: "Pending", "Quoted", ...
std::string_view to_string(ShortLocateStatus status);

struct ShortLocateRequest {
  std::string id;
  std::string symbol;       // empty when unknown
  std::string destination;  // empty when unknown
  std::string created_time; // ISO-8601 UTC
  std::optional<std::string> expires_at;
  std::uint64_t available_quantity = 0;
  double rate_per_share = 0.0;
  double total_cost = 0.0;
  std::uint64_t quantity = 0;
  ShortLocateStatus status = ShortLocateStatus::Pending;
  bool operator==(const ShortLocateRequest&) const = default;
};

// ---- Field rules, usable by any decoder -------------------------------------

// null -> absent; string -> itself; number -> its decimal text (integers as
// digits, fractions shortest round-trip with "5.0" for whole doubles); any
// other value -> its compact JSON text.
std::optional<std::string> string_or_number(const Json& value);

// A JSON number -> its value; anything else (null, strings, bools, ...) -> absent.
std::optional<double> nan_as_none(const Json& value);

// Shortest text that reads back to the same double; whole values keep ".0".
std::string format_double(double value);

// UTC "%Y-%m-%dT%H:%M:%SZ", milliseconds dropped; the empty text for a
// negative input that is not a whole number of seconds, or an unrepresentable date.
std::string epoch_ms_to_iso(std::int64_t ms);

// ---- Decoding ---------------------------------------------------------------
// Each decodes one JSON object (or raw JSON text) into its record; any rule
// violation is Error::Json with a description naming the field.

template <typename T>
Result<T> decode(const Json& value);

template <> Result<Order> decode<Order>(const Json& value);
template <> Result<OrderLeg> decode<OrderLeg>(const Json& value);
template <> Result<Position> decode<Position>(const Json& value);
template <> Result<PositionKey> decode<PositionKey>(const Json& value);
template <> Result<Instrument> decode<Instrument>(const Json& value);
template <> Result<AccountMetrics> decode<AccountMetrics>(const Json& value);

// Parses the text, then decodes it as above; a parse failure is Error::Json.
// Instantiated for the six decodable records.
template <typename T>
Result<T> decode_text(std::string_view text);

// ---- Encoding ---------------------------------------------------------------

// Compact JSON object with fields 1 to 23 in table order; absent -> null,
// non-finite numbers -> null, whole doubles as 3.0. Then "text" (field 28),
// only when present.
std::string encode_order(const Order& order);

}  // namespace vornix::core
