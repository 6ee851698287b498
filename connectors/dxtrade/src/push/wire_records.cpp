/*
 * Decodes the JSON of push messages into typed wire records and bodies. Each decoder lists its
 * member names, reads them by index through a Members object, and hands the filled record to
 * finish, which returns either the record or the first error. The position in `names` is both the
 * index used in the reads and the place in the array form, so names and reads must be changed
 * together.
 */
#include "wire_records.hpp"

#include <array>
#include <string_view>

#include "wire_members.hpp"

namespace vornix::dxtrade::types::wire {

namespace {
using namespace std::string_view_literals;

// Must be called after all reads: errors are only collected until here, and a partly filled record
// is dropped if one was found.
template <typename T>
core::Result<T> finish(Members& members, T record) {
  if (!members.ok()) return core::fail(members.take_error());
  return record;
}
}  // namespace

core::Result<QuoteWire> decode_quote(const Json& value) {
  // The order is the wire's array order: ["ABC", 10.1, 10.2] gives symbol, bid and ask, and leaves
  // markPrice and date absent. The array is static, so the view that Members keeps of it stays
  // valid.
  static constexpr std::array names{"symbol"sv, "bid"sv, "ask"sv, "markPrice"sv, "date"sv};
  Members m(value, "QuoteWire", names);
  QuoteWire q;
  m.text(0, q.symbol);
  m.number(1, q.bid);
  m.number(2, q.ask);
  m.number(3, q.mark_price);
  m.integer(4, q.date);
  return finish(m, std::move(q));
}

// Volume, quantity, time and direction are read as integers, so a fractional value in one of them
// fails the whole trade.
core::Result<TradeWire> decode_trade(const Json& value) {
  static constexpr std::array names{"symbol"sv, "last"sv,  "volume"sv,
                                    "quantity"sv, "time"sv, "lastDirection"sv};
  Members m(value, "TradeWire", names);
  TradeWire t;
  m.text(0, t.symbol);
  m.number(1, t.last);
  m.integer(2, t.volume);
  m.integer(3, t.quantity);
  m.integer(4, t.time);
  m.integer(5, t.last_direction);
  return finish(m, std::move(t));
}

core::Result<SummaryWire> decode_summary(const Json& value) {
  static constexpr std::array names{"symbol"sv,        "dayHigh"sv,      "dayLow"sv,
                                    "dayOpen"sv,       "dayClosePrice"sv, "prevDayClose"sv,
                                    "openInterest"sv,  "quantity"sv};
  Members m(value, "SummaryWire", names);
  SummaryWire s;
  m.text(0, s.symbol);
  m.number(1, s.day_high);
  m.number(2, s.day_low);
  m.number(3, s.day_open);
  m.number(4, s.day_close_price);
  m.number(5, s.prev_day_close);
  m.integer(6, s.open_interest);
  m.integer(7, s.quantity);
  return finish(m, std::move(s));
}

core::Result<DxTradeAccount> decode_account(const Json& value) {
  static constexpr std::array names{"id"sv,       "accountCode"sv,     "paperMoney"sv,
                                    "cashType"sv, "tradeAssetTypes"sv, "currency"sv};
  Members m(value, "DxTradeAccount", names);
  DxTradeAccount a;
  // The one member an account can't lack. It is kept as raw JSON, so a string, a number or even
  // null is accepted.
  m.required_value(0, a.id);
  m.text(1, a.account_code);
  m.boolean(2, a.paper_money);
  m.text(3, a.cash_type);
  m.texts(4, a.trade_asset_types);
  m.text(5, a.currency);
  return finish(m, std::move(a));
}

// Both members are optional. An error in the current account is recorded first, after which find
// returns nullptr and the list is not decoded at all.
core::Result<AccountsBody> decode_accounts_body(const Json& value) {
  static constexpr std::array names{"currentAccount"sv, "availableAccounts"sv};
  Members m(value, "AccountsBody", names);
  AccountsBody body;
  if (const Json* current = m.find(0)) {
    auto account = decode_account(*current);
    if (account) body.current_account = std::move(*account);
    else m.fail_member(0, account.error());
  }
  if (const Json* available = m.find(1)) {
    auto accounts = decode_list<DxTradeAccount>(*available, decode_account);
    // One bad account fails the whole body. The nested text goes in front, so the message tells
    // the element's index, then the member within the account, then `availableAccounts` in
    // AccountsBody.
    if (accounts) body.available_accounts = std::move(*accounts);
    else m.fail_member(1, accounts.error());
  }
  return finish(m, std::move(body));
}

core::Result<AccountMetricsBody> decode_account_metrics_body(const Json& value) {
  static constexpr std::array names{"allMetrics"sv};
  Members m(value, "AccountMetricsBody", names);
  AccountMetricsBody body;
  if (const Json* metrics = m.find(0)) {
    // The metrics have their own decoder in the core; its error is recorded under `allMetrics`
    // like that of any nested record.
    auto decoded = core::decode<core::AccountMetrics>(*metrics);
    if (decoded) body.all_metrics = std::move(*decoded);
    else m.fail_member(0, decoded.error());
  }
  return finish(m, std::move(body));
}

core::Result<ShortLocateUpdateBody> decode_short_locate_update_body(const Json& value) {
  // Fifteen names for indexes 0 to 14. A new member belongs at the end, since inserting one would
  // shift the later indexes and the meaning of the array form.
  static constexpr std::array names{
      "id"sv,     "requestId"sv,    "symbol"sv,    "requestedQuantity"sv, "quantity"sv,
      "destination"sv, "status"sv,  "availableQuantity"sv, "rate"sv,      "ratePerShare"sv,
      "totalCost"sv,   "expiresAt"sv, "expirationTime"sv,  "createdTime"sv, "message"sv};
  Members m(value, "ShortLocateUpdateBody", names);
  ShortLocateUpdateBody b;
  m.text(0, b.id);
  m.text(1, b.request_id);
  m.text(2, b.symbol);
  m.integer(3, b.requested_quantity);
  m.integer(4, b.quantity);
  m.text(5, b.destination);
  m.text(6, b.status);
  m.integer(7, b.available_quantity);
  m.number(8, b.rate);
  m.number(9, b.rate_per_share);
  m.number(10, b.total_cost);
  m.text(11, b.expires_at);
  m.integer(12, b.expiration_time);
  m.integer(13, b.created_time);
  m.text(14, b.message);
  return finish(m, std::move(b));
}

core::Result<ShortLocateDestinationsBody> decode_short_locate_destinations_body(const Json& value) {
  static constexpr std::array names{"destinationCodes"sv};
  Members m(value, "ShortLocateDestinationsBody", names);
  std::optional<std::vector<std::string>> codes;
  m.texts(0, codes);
  // A missing or null list becomes an empty one. A list of the wrong type still fails, because
  // finish looks at the error before it returns the body.
  return finish(m, ShortLocateDestinationsBody{codes.value_or(std::vector<std::string>{})});
}

}  // namespace vornix::dxtrade::types::wire
