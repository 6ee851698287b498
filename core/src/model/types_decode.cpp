// Decoding of the platform's JSON records, field by field, with the first
// broken rule named by its record path and key.

#include "vornix/core/types.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace vornix::core {

namespace {

// Reads the fields of one JSON object into a record. The first rule violation
// is kept (naming the record path and the key) and later reads are skipped,
// so the whole record fails with that one message.
class FieldReader {
 public:
  // Input that is not an object sets the error here, so an array gives "Order: expected an object,
  // found array" and the reads that follow find nothing.
  FieldReader(const Json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) error_ = path_ + ": expected an object, found " + describe(object_);
  }

  bool failed() const { return error_.has_value(); }
  // Dereferences the stored message, so call it only after failed() has returned true.
  Error error() const { return Error::json(*error_); }
  const std::string& path() const { return path_; }

  // Present, non-null value of the key, or null while the reader is healthy.
  const Json* find(const char* key) const {
    // This test is what makes the first error stick: the typed readers report a fault only on a
    // value returned from here, so nothing overwrites the message once it is set.
    if (error_) return nullptr;
    const auto it = object_.find(key);
    // A missing key and an explicit null are treated alike: the field stays unset and the record
    // does not fail.
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  // Replaces the stored message without checking for an earlier one, so call it only with a value
  // that find() has just returned. A version of -1 in an order gives "Order.version: expected a
  // non-negative integer, found number -1".
  void fail_at(const char* key, std::string_view expected, const Json& found) {
    error_ = path_ + "." + key + ": expected " + std::string(expected) + ", found " + describe(found);
  }
  // The nested reader was built with the full path, so its message is taken over without another
  // prefix.
  void fail_with(Error nested) { error_ = std::move(nested.message); }

  void text(const char* key, std::optional<std::string>& out) {
    const Json* v = find(key);
    if (!v) return;
    if (!v->is_string()) return fail_at(key, "a string", *v);
    out = v->get_ref<const std::string&>();
  }

  void boolean(const char* key, std::optional<bool>& out) {
    const Json* v = find(key);
    if (!v) return;
    if (!v->is_boolean()) return fail_at(key, "a boolean", *v);
    out = v->get<bool>();
  }

  void number(const char* key, std::optional<double>& out) {
    const Json* v = find(key);
    if (!v) return;
    if (!v->is_number()) return fail_at(key, "a number", *v);
    out = v->get<double>();
  }

  void unsigned64(const char* key, std::optional<std::uint64_t>& out) {
    const Json* v = find(key);
    if (!v) return;
    // The parser stores non-negative integers as unsigned, negative ones as signed, and 3.0 or
    // anything beyond 64 bits as a float, so only the first kind passes.
    if (!v->is_number_unsigned()) return fail_at(key, "a non-negative integer", *v);
    out = v->get<std::uint64_t>();
  }

  void signed32(const char* key, std::optional<std::int32_t>& out) {
    const Json* v = find(key);
    if (!v) return;
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    // Unsigned comes first because is_number_integer() is also true for unsigned values. The
    // comparison is made in 64 bits before the cast, so 3000000000 is refused instead of wrapping
    // to a negative number.
    if (v->is_number_unsigned()) {
      if (v->get<std::uint64_t>() <= static_cast<std::uint64_t>(high)) {
        out = static_cast<std::int32_t>(v->get<std::uint64_t>());
        return;
      }
    } else if (v->is_number_integer()) {
      const auto n = v->get<std::int64_t>();
      if (n >= low && n <= high) {
        out = static_cast<std::int32_t>(n);
        return;
      }
    }
    // Reached by integers out of range and by every value that is not stored as an integer, 2.0
    // and "2" included.
    fail_at(key, "a 32-bit integer", *v);
  }

  void raw(const char* key, std::optional<Json>& out) {
    if (const Json* v = find(key)) out = *v;
  }

  // Does not fail on type: 42 becomes "42", and a boolean, array or object becomes its JSON text.
  void text_or_number(const char* key, std::optional<std::string>& out) {
    if (const Json* v = find(key)) out = string_or_number(*v);
  }

  // The lenient counterpart of number(): a value of another type, such as the string "NaN", leaves
  // the field unset instead of failing the record.
  void number_or_absent(const char* key, std::optional<double>& out) {
    if (const Json* v = find(key)) out = nan_as_none(*v);
  }

  void text_map(const char* key, std::optional<std::map<std::string, std::string>>& out) {
    const Json* v = find(key);
    if (!v) return;
    if (!v->is_object()) return fail_at(key, "an object of strings", *v);
    // Filled separately so that the field is set only when every entry is a string. A null entry
    // is an error here, although a null field is not.
    std::map<std::string, std::string> map;
    for (const auto& [name, item] : v->items()) {
      if (!item.is_string()) {
        error_ = path_ + "." + key + "." + name + ": expected a string, found " + describe(item);
        return;
      }
      map.emplace(name, item.get_ref<const std::string&>());
    }
    out = std::move(map);
  }

 private:
  // Numbers and booleans are quoted by value; other kinds give only their type name, so the
  // content of a string does not end up in the error message.
  static std::string describe(const Json& value) {
    if (value.is_number()) return "number " + value.dump();
    if (value.is_boolean()) return std::string("boolean ") + (value.get<bool>() ? "true" : "false");
    return value.type_name();
  }

  // A reference, not a copy: the JSON value must outlive the reader.
  const Json& object_;
  std::string path_;
  std::optional<std::string> error_;
};

// Ends each decoder. Fields read before a fault are dropped with the record, so a caller gets a
// complete result or an error, never a partly filled record.
template <typename Record>
Result<Record> finish(const FieldReader& reader, Record record) {
  if (reader.failed()) return fail(reader.error());
  return record;
}

// The path is a parameter because a leg is decoded both alone and inside an order. Its numbers are
// lenient, so a leg fails only when it is not an object or when one of its two text fields holds
// another type.
Result<OrderLeg> decode_leg(const Json& value, std::string path) {
  FieldReader r(value, std::move(path));
  OrderLeg leg;
  r.text("instrument", leg.instrument);
  r.text("positionEffect", leg.position_effect);
  r.number_or_absent("price", leg.price);
  r.number_or_absent("legRatio", leg.leg_ratio);
  r.number_or_absent("quantity", leg.quantity);
  r.number_or_absent("filledQuantity", leg.filled_quantity);
  r.number_or_absent("remainingQuantity", leg.remaining_quantity);
  r.number_or_absent("averagePrice", leg.average_price);
  return finish(r, std::move(leg));
}

Result<PositionKey> decode_position_key(const Json& value, std::string path) {
  FieldReader r(value, std::move(path));
  PositionKey key;
  r.text_or_number("instrumentId", key.instrument_id);
  r.text("positionCode", key.position_code);
  return finish(r, std::move(key));
}

// Absent or null legs leave the field unset, while an empty array gives an empty vector;
// encode_order keeps the two apart as null and []. One bad leg fails the whole order.
void read_legs(FieldReader& r, std::optional<std::vector<OrderLeg>>& out) {
  const Json* v = r.find("legs");
  if (!v) return;
  if (!v->is_array()) return r.fail_at("legs", "an array", *v);
  std::vector<OrderLeg> legs;
  legs.reserve(v->size());
  for (std::size_t i = 0; i < v->size(); ++i) {
    // The index goes into the path, so a fault in the second leg reads "Order.legs[1].instrument:
    // expected a string, found number 5".
    auto leg = decode_leg((*v)[i], r.path() + ".legs[" + std::to_string(i) + "]");
    if (!leg) return r.fail_with(std::move(leg.error()));
    legs.push_back(std::move(*leg));
  }
  out = std::move(legs);
}

}  // namespace

template <>
Result<OrderLeg> decode<OrderLeg>(const Json& value) {
  return decode_leg(value, "OrderLeg");
}

// No key is required: an empty object decodes to an order with nothing set. The order of the reads
// decides which fault is reported when there are several. Prices and quantities are lenient, but
// the version, the leg count and the times must be non-negative integers.
template <>
Result<Order> decode<Order>(const Json& value) {
  FieldReader r(value, "Order");
  Order o;
  r.text("account", o.account);
  r.text_or_number("orderId", o.order_id);
  r.text("orderCode", o.order_code);
  r.unsigned64("version", o.version);
  r.text("clientOrderId", o.client_order_id);
  r.text("actionCode", o.action_code);
  r.unsigned64("legCount", o.leg_count);
  r.text("type", o.type);
  r.text("instrument", o.instrument);
  r.text("status", o.status);
  r.boolean("finalStatus", o.final_status);
  r.text("side", o.side);
  r.text("tif", o.tif);
  read_legs(r, o.legs);
  r.text("issueTime", o.issue_time);
  r.text("transactionTime", o.transaction_time);
  r.text_or_number("orderChainId", o.order_chain_id);
  r.number_or_absent("quantity", o.quantity);
  r.number_or_absent("limitPrice", o.limit_price);
  r.number_or_absent("averagePrice", o.average_price);
  r.number_or_absent("filledQuantity", o.filled_quantity);
  r.number_or_absent("remainingQuantity", o.remaining_quantity);
  r.text("timeInForce", o.time_in_force);
  r.raw("instruments", o.instruments);
  r.unsigned64("createdTime", o.created_time);
  r.unsigned64("modifiedTime", o.modified_time);
  r.unsigned64("lastFillTime", o.last_fill_time);
  return finish(r, std::move(o));
}

template <>
Result<PositionKey> decode<PositionKey>(const Json& value) {
  return decode_position_key(value, "PositionKey");
}

// Unlike in an order, the numbers are strict: a quantity sent as a string fails the position.
template <>
Result<Position> decode<Position>(const Json& value) {
  FieldReader r(value, "Position");
  Position p;
  r.text("uid", p.uid);
  r.text("accountId", p.account_id);
  if (const Json* key = r.find("positionKey")) {
    auto decoded = decode_position_key(*key, "Position.positionKey");
    if (decoded) {
      p.position_key = std::move(*decoded);
    } else {
      // Storing the nested error makes the remaining reads below do nothing, and finish() then
      // returns it.
      r.fail_with(std::move(decoded.error()));
    }
  }
  r.number("quantity", p.quantity);
  r.number("cost", p.cost);
  r.number("costBasis", p.cost_basis);
  r.number("openCost", p.open_cost);
  r.number("marginRate", p.margin_rate);
  r.unsigned64("time", p.time);
  r.unsigned64("modifiedTime", p.modified_time);
  r.text("userLogin", p.user_login);
  r.raw("takeProfit", p.take_profit);
  r.raw("stopLoss", p.stop_loss);
  r.text("symbol", p.symbol);
  return finish(r, std::move(p));
}

template <>
Result<Instrument> decode<Instrument>(const Json& value) {
  FieldReader r(value, "Instrument");
  Instrument i;
  r.text_or_number("id", i.id);
  r.text("symbol", i.symbol);
  r.text("description", i.description);
  r.text("type", i.type);
  r.text("subtype", i.subtype);
  r.text("currency", i.currency);
  r.signed32("currencyPrecision", i.currency_precision);
  r.signed32("precision", i.precision);
  r.number("pipsSize", i.pips_size);
  r.number("quantityIncrement", i.quantity_increment);
  r.signed32("quantityPrecision", i.quantity_precision);
  r.number("priceIncrement", i.price_increment);
  r.number("lotSize", i.lot_size);
  r.number("multiplier", i.multiplier);
  r.boolean("open", i.open);
  r.text("tradingHours", i.trading_hours);
  r.text_map("additionalFields", i.additional_fields);
  return finish(r, std::move(i));
}

template <>
Result<AccountMetrics> decode<AccountMetrics>(const Json& value) {
  FieldReader r(value, "AccountMetrics");
  AccountMetrics m;
  r.number("availableFunds", m.available_funds);
  r.number("openPl", m.open_pl);
  r.number("equity", m.equity);
  r.number("initialMargin", m.initial_margin);
  r.number("maintenanceMargin", m.maintenance_margin);
  r.number("netLiquidation", m.net_liquidation);
  r.number("cashWithoutLoan", m.cash_without_loan);
  r.number("stockBuyingPower", m.stock_buying_power);
  r.number("settledFunds", m.settled_funds);
  r.number("dayClosedPl", m.day_closed_pl);
  r.number("dayNetPl", m.day_net_pl);
  r.number("dayOpenPl", m.day_open_pl);
  return finish(r, std::move(m));
}

// Only the parsing is inside the try block; its exception becomes an Error like a broken field
// rule. The parsed value is declared outside so that it stays alive while decode() reads from it.
template <typename T>
Result<T> decode_text(std::string_view text) {
  Json parsed;
  try {
    parsed = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return fail(Error::json(e.what()));
  }
  return decode<T>(parsed);
}

// The template body is in this source file, so other files can link only against the types listed
// here. A new record type needs its own line as well as a decode specialization.
template Result<Order> decode_text<Order>(std::string_view);
template Result<OrderLeg> decode_text<OrderLeg>(std::string_view);
template Result<Position> decode_text<Position>(std::string_view);
template Result<PositionKey> decode_text<PositionKey>(std::string_view);
template Result<Instrument> decode_text<Instrument>(std::string_view);
template Result<AccountMetrics> decode_text<AccountMetrics>(std::string_view);

}  // namespace vornix::core
