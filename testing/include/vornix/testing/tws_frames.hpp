#pragma once
// The TWS API socket protocol as TWS writes it at server version 193: the
// records a fake TWS keeps, and the frames (length-prefixed lists of
// NUL-terminated fields) it sends for them. Written independently of the
// client library in libs/tws, so that a fault in the client's codec cannot
// hide behind the same fault in the fake.
//
// Numbers are written the way the protocol examples show them: quantities
// and most prices in their shortest form ("100", "150.25", "0"); the fields
// TWS writes as Java doubles (strikes, commissions, P&L, minimum ticks) with
// a ".0" for whole numbers ("0.0", "1.0"); an absent optional double as the
// Java text of DBL_MAX ("1.7976931348623157E308").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornix::testing {

// One message as its list of fields, message id first (an incoming answer,
// or a request as the fake received it).
using TwsFields = std::vector<std::string>;

// One row of a position answer.
struct TwsPosition {
  std::string account = "DU1234567";
  int con_id = 265598;
  std::string symbol = "AAPL";
  std::string sec_type = "STK";
  std::string exchange = "NASDAQ";
  std::string currency = "USD";
  std::string local_symbol = "AAPL";
  std::string trading_class = "NMS";
  double position = 100;   // signed; 0 in an update means closed
  double avg_cost = 150.25;
};

// One row of an account summary answer. Ledger rows answer the "$LEDGER",
// "$LEDGER:ALL" and "$LEDGER:{currency}" tags; the others answer their own tag.
struct TwsSummaryRow {
  std::string account;
  std::string tag;
  std::string value;
  std::string currency;
  bool ledger = false;
};

// An order as the fake's order book holds it: what openOrder and orderStatus
// tell about it.
struct TwsOrder {
  int order_id = 0;
  int client_id = 0;
  std::int64_t perm_id = 0;
  std::string account;
  // contract
  int con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string exchange = "SMART";
  std::string currency = "USD";
  std::string local_symbol;   // empty: the symbol
  std::string trading_class;
  // order
  std::string action = "BUY";  // BUY, SELL, SSHORT
  double quantity = 0;
  std::string order_type = "LMT";
  std::optional<double> limit_price;  // absent: an empty field
  std::optional<double> aux_price;    // absent: "0.0", as TWS writes an unused aux price
  std::string tif = "DAY";
  std::string order_ref;
  int parent_id = 0;
  // state
  std::string status = "Submitted";
  double filled = 0;
  double avg_fill_price = 0;
  double last_fill_price = 0;
  std::string why_held;
  std::string warning_text;

  double remaining() const { return quantity - filled; }
  // Filled, Cancelled, ApiCancelled and Inactive orders are no longer open.
  bool working() const;
};

// One fill, as execDetails reports it.
struct TwsExecution {
  int req_id = -1;  // -1: an unsolicited fill of an own order
  int order_id = 0;
  int con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string exchange = "ISLAND";  // contract exchange and execution venue
  std::string currency = "USD";
  std::string local_symbol;  // empty: the symbol
  std::string trading_class;
  std::string exec_id;
  std::string time = "20250102 10:15:30 US/Eastern";
  std::string account;
  std::string side = "BOT";  // BOT or SLD
  double shares = 0;
  double price = 0;
  std::int64_t perm_id = 0;
  int client_id = 0;
  double cum_qty = 0;
  double avg_price = 0;
  std::string order_ref;
  int last_liquidity = 1;
};

struct TwsCommission {
  std::string exec_id;
  double commission = 1.0;
  std::string currency = "USD";
  std::optional<double> realized_pnl;  // absent: DBL_MAX text (an opening trade)
  std::optional<double> yield;
  int yield_redemption_date = 0;
};

// The quote of one symbol, as a market data line's ticks tell it.
struct TwsQuote {
  std::optional<double> bid{};  // absent: the price -1 ("no price now")
  std::optional<double> ask{};
  std::optional<double> last{};
  double size = 100;  // bid, ask and last size alike
};

struct TwsPnl {
  std::optional<double> daily = -25.5;  // absent: DBL_MAX text
  std::optional<double> unrealized = 310.75;
  std::optional<double> realized = 0.0;
};

// One contract description of a symbolSamples answer.
struct TwsSymbolMatch {
  int con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string primary_exchange;
  std::string currency = "USD";
  std::vector<std::string> derivative_sec_types;
  std::string description;
  std::string issuer_id;
};

// The contract details of one stock, as contractData carries them.
struct TwsContractDetails {
  std::string symbol;
  std::string sec_type = "STK";
  std::string exchange = "SMART";
  std::string currency = "USD";
  std::string local_symbol;  // empty: the symbol
  std::string market_name;
  std::string trading_class;
  int con_id = 0;
  double min_tick = 0.01;
  std::string multiplier;  // empty for stocks
  std::string order_types = "ACTIVETIM,AD,ALERT,ALLOC,AVGCOST,LMT,MKT,STP";
  std::string valid_exchanges = "SMART,AMEX,NYSE,ISLAND";
  std::string long_name;  // written as is: a test that wants \uXXXX escapes puts them here
  std::string primary_exchange;
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string time_zone_id = "US/Eastern";
  std::string trading_hours;
  std::string liquid_hours;
  std::vector<std::pair<std::string, std::string>> sec_ids;  // e.g. {"ISIN", "US0378331005"}
  std::string market_rule_ids;
  std::string stock_type = "COMMON";
  double min_size = 0.0001;
  double size_increment = 0.0001;
  double suggested_size_increment = 100;
};

namespace tws_frames {

// "1.7976931348623157E308": DBL_MAX as TWS (Java) writes it, meaning "no value".
inline constexpr std::string_view dbl_max_text = "1.7976931348623157E308";
// Largest payload the protocol allows; a longer length prefix is a fatal framing error.
inline constexpr std::uint32_t max_payload = 0xFFFFFF;

// ---- framing

// Each field followed by one NUL, the last one included.
std::string payload(const TwsFields& fields);
// The 4-byte big-endian length of the payload, then the payload.
std::string frame(const TwsFields& fields);
// The fields of one payload (the trailing NUL's empty piece dropped), or
// nothing when the payload does not end with a NUL.
std::optional<TwsFields> split(std::string_view payload);
// The client's opening bytes: "API\0", a 4-byte length, the version text
// (without NUL), e.g. handshake("v100..193").
std::string handshake(std::string_view version_text = "v100..193");
// TWS's first frame: the server version and the connection time, no message id.
std::string handshake_reply(int server_version = 193,
                            std::string_view connection_time = "20250102 09:30:01 EST");

// ---- number texts

std::string shortest(double value);     // "100", "150.25", "0", "0.0001"
std::string java_double(double value);  // "0.0", "1.0", "150.25", "-25.5"
std::string java_or_unset(const std::optional<double>& value);  // DBL_MAX text when absent

// ---- answers (field lists; pass them to frame() or FakeTws::push)

TwsFields managed_accounts(const std::vector<std::string>& accounts);  // 15, comma-joined
TwsFields next_valid_id(int order_id);                                 // 9
// 4: errMsg, message version 2.
TwsFields error(int id, int code, std::string_view text, std::string_view advanced_json = {});
TwsFields account_summary(int req_id, const TwsSummaryRow& row);  // 63
TwsFields account_summary_end(int req_id);                        // 64
TwsFields position(const TwsPosition& position);                  // 61, message version 3
TwsFields position_end();                                         // 62
TwsFields open_order(const TwsOrder& order);    // 5: 133 fields, a plain order without groups
TwsFields order_status(const TwsOrder& order);  // 3: 12 fields
TwsFields open_order_end();                     // 53
TwsFields exec_details(const TwsExecution& execution);       // 11: 32 fields
TwsFields commission_report(const TwsCommission& report);    // 59
TwsFields pnl(int req_id, const TwsPnl& pnl);                // 94
TwsFields symbol_samples(int req_id, const std::vector<TwsSymbolMatch>& matches);  // 79
TwsFields contract_data(int req_id, const TwsContractDetails& details);  // 10: 44 fields with one sec id
TwsFields contract_data_end(int req_id);                                 // 52
// 1: tickPrice, message version 6: price (-1 when absent), size, attributes 0.
TwsFields tick_price(int ticker_id, int tick_type, std::optional<double> price, double size);
TwsFields tick_size(int ticker_id, int tick_type, double size);      // 2
TwsFields market_data_type(int ticker_id, int type);                // 58
TwsFields tick_req_params(int ticker_id, double min_tick, std::string_view bbo_exchange,
                          int snapshot_permissions);                // 81, no version field

}  // namespace tws_frames
}  // namespace vornix::testing
