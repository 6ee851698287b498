#pragma once
// Market data: the records of one streaming line (reqMktData) and the
// request's codes. A line's ticks carry its ticker id (the request id).
//
// TWS answers a line with the market data type it serves (live or delayed),
// then price ticks as prices change. Tick types come in a live and a delayed
// form: bid 1 / 66, ask 2 / 67, last 4 / 68. A price of -1 means "no price
// now" and arrives as an unset price.

#include <optional>
#include <string>
#include <variant>

namespace tws {

namespace market_data_type {
inline constexpr int live = 1;
inline constexpr int frozen = 2;
inline constexpr int delayed = 3;
inline constexpr int delayed_frozen = 4;
}  // namespace market_data_type

namespace tick_type {
inline constexpr int bid = 1;
inline constexpr int ask = 2;
inline constexpr int last = 4;
inline constexpr int delayed_bid = 66;
inline constexpr int delayed_ask = 67;
inline constexpr int delayed_last = 68;
}  // namespace tick_type

// errMsg codes that concern a market data line.
namespace market_data_code {
// The account has no live subscription for the line; asking for delayed
// data (reqMarketDataType 3) and requesting the line again serves it delayed.
inline constexpr int not_subscribed = 354;
// Not subscribed; the line goes on with delayed data (a warning).
inline constexpr int delayed_shown = 10167;
// Not subscribed and delayed data is not enabled: the line ends.
inline constexpr int delayed_not_enabled = 10168;
}  // namespace market_data_code

// tickPrice.
struct TickPrice {
  int ticker_id = 0;
  int tick_type = 0;
  std::optional<double> price{};  // unset: TWS's -1 ("no price now")
  std::optional<double> size{};
  int attr_mask = 0;  // bit 0 canAutoExecute, bit 1 pastLimit, bit 2 preOpen

  bool operator==(const TickPrice&) const = default;
};

// marketDataType: whether the line's ticks are live (1), frozen (2),
// delayed (3) or delayed frozen (4).
struct MarketDataType {
  int ticker_id = 0;
  int type = 0;

  bool operator==(const MarketDataType&) const = default;
};

// The other answers of a market data line (tickSize, tickGeneric,
// tickString, tickSnapshotEnd, tickReqParams): read and set aside, since a
// quote needs only prices.
struct TickOther {
  int ticker_id = 0;
  int message_id = 0;

  bool operator==(const TickOther&) const = default;
};

// What a market data line delivers.
using MarketDataItem = std::variant<TickPrice, MarketDataType>;

// True for the delayed forms of the price tick types (66-68) and the
// delayed market data types (3, 4).
inline bool is_delayed_tick(int tick_type) { return tick_type >= 66 && tick_type <= 68; }
inline bool is_delayed_type(int type) {
  return type == market_data_type::delayed || type == market_data_type::delayed_frozen;
}

}  // namespace tws
