#pragma once
// The DXtrade push channel's messages in the connector's own typed form, and
// their conversion into broker-neutral events.
//
// A DxTradeMessage comes from one envelope (see envelope.hpp). Conversion to
// events never fails: a message that carries nothing usable is Unhandled and
// yields no events. The only side effect is "[ws]" diagnostic lines while
// VORNIX_DEBUG is set.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vornix/core/events.hpp"
#include "vornix/core/types.hpp"

namespace vornix::dxtrade::types {

using core::Json;

// ---- Wire records -----------------------------------------------------------
// Bodies as the platform writes them. Each decodes from a JSON object by its
// camelCase member names or from an array of the members' values in the order
// listed here. Absent or null members are absent; unknown members are ignored.

struct QuoteWire {
  std::optional<std::string> symbol;
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> mark_price;   // markPrice
  std::optional<std::int64_t> date;   // epoch ms
  bool operator==(const QuoteWire&) const = default;
};

struct TradeWire {
  std::optional<std::string> symbol;
  std::optional<double> last;
  std::optional<std::int64_t> volume;
  std::optional<std::int64_t> quantity;
  std::optional<std::int64_t> time;            // epoch ms
  std::optional<std::int64_t> last_direction;  // lastDirection
  bool operator==(const TradeWire&) const = default;
};

struct SummaryWire {
  std::optional<std::string> symbol;
  std::optional<double> day_high;         // dayHigh
  std::optional<double> day_low;          // dayLow
  std::optional<double> day_open;         // dayOpen
  std::optional<double> day_close_price;  // dayClosePrice
  std::optional<double> prev_day_close;   // prevDayClose
  std::optional<std::int64_t> open_interest;  // openInterest
  std::optional<std::int64_t> quantity;
  bool operator==(const SummaryWire&) const = default;
};

struct DxTradeAccount {
  Json id;  // required member; any JSON value (null when given as null)
  std::optional<std::string> account_code;                    // accountCode
  std::optional<bool> paper_money;                            // paperMoney
  std::optional<std::string> cash_type;                       // cashType
  std::optional<std::vector<std::string>> trade_asset_types;  // tradeAssetTypes
  std::optional<std::string> currency;

  // The id becomes value_to_string(id); every other member is copied.
  static core::Account into_normalized(DxTradeAccount account);

  bool operator==(const DxTradeAccount&) const = default;
};

struct AccountsBody {
  std::optional<DxTradeAccount> current_account;   // currentAccount
  std::vector<DxTradeAccount> available_accounts;  // availableAccounts; absent -> empty
  bool operator==(const AccountsBody&) const = default;
};

struct AccountMetricsBody {
  std::optional<core::AccountMetrics> all_metrics;  // allMetrics
  bool operator==(const AccountMetricsBody&) const = default;
};

struct ShortLocateUpdateBody {
  std::optional<std::string> id;
  std::optional<std::string> request_id;           // requestId
  std::optional<std::string> symbol;
  std::optional<std::int64_t> requested_quantity;  // requestedQuantity
  std::optional<std::int64_t> quantity;
  std::optional<std::string> destination;
  std::optional<std::string> status;
  std::optional<std::int64_t> available_quantity;  // availableQuantity
  std::optional<double> rate;
  std::optional<double> rate_per_share;            // ratePerShare
  std::optional<double> total_cost;                // totalCost
  std::optional<std::string> expires_at;           // expiresAt
  std::optional<std::int64_t> expiration_time;     // expirationTime, epoch ms
  std::optional<std::int64_t> created_time;        // createdTime, epoch ms
  std::optional<std::string> message;              // decoded, never used
  bool operator==(const ShortLocateUpdateBody&) const = default;
};

struct ShortLocateDestinationsBody {
  std::vector<std::string> destination_codes;  // destinationCodes; absent -> empty
  bool operator==(const ShortLocateDestinationsBody&) const = default;
};

// ---- Messages ---------------------------------------------------------------

namespace message {
struct Accounts {                 // "ACCOUNTS"
  AccountsBody body;
};
struct AccountSwitched {          // "ACCOUNT_SWITCHED"
  std::string account_id;         // the body's string accountId, else empty
};
struct AccountMetrics {           // "ACCOUNT_METRICS"
  core::AccountMetrics metrics;
  std::string account_id;         // the envelope's account id text
};
struct Orders {                   // "ORDERS", fill-ins already applied
  std::string account_id;
  std::vector<core::Order> orders;
};
struct Positions {                // "POSITIONS"
  std::string account_id;
  std::vector<core::Position> positions;
};
struct Instruments {              // "INSTRUMENTS"
  std::vector<core::Instrument> instruments;
};
struct Quotes {                   // "QUOTE"
  std::vector<core::PriceQuote> quotes;
};
struct Trades {                   // "TRADE"
  std::vector<core::PriceQuote> quotes;
};
struct Summaries {                // "SUMMARY": decoded, then dropped; always empty
  std::vector<core::PriceQuote> quotes;
};
struct ShortLocateDestinations {  // "SHORT_LOCATE_DESTINATIONS"
  std::vector<std::string> destinations;
};
struct ShortLocateUpdate {        // "SHORT_LOCATE_UPDATE" / _QUOTE / _STATUS / _REQUEST
  core::ShortLocateRequest request;
};
struct Unhandled {                // any other type, or a body that did not decode
  std::string type;
  Json body;                      // as received
};
}  // namespace message

using DxTradeMessage =
    std::variant<message::Accounts, message::AccountSwitched, message::AccountMetrics,
                 message::Orders, message::Positions, message::Instruments, message::Quotes,
                 message::Trades, message::Summaries, message::ShortLocateDestinations,
                 message::ShortLocateUpdate, message::Unhandled>;

// The events one message stands for, in the order they are to be applied;
// Quotes/Trades/Summaries give one PriceUpdate per quote; Unhandled gives none
// (and writes "[ws] Unhandled message type=... body=..." under VORNIX_DEBUG).
std::vector<core::BrokerEvent> into_broker_events(DxTradeMessage message);

}  // namespace vornix::dxtrade::types
