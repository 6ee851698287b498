#include "vornix/core/types.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include <date/date.h>

namespace vornix::core {

// ---- Field rules ------------------------------------------------------------

std::optional<std::string> string_or_number(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return std::nullopt;
    case Json::value_t::string: return value.get_ref<const std::string&>();
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return format_double(value.get<double>());
    default: return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

std::optional<double> nan_as_none(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// The digits come from std::to_chars, which guarantees the shortest text that
// reads back to the same double; the layout is the JSON writer's: plain
// decimals while the decimal point sits within -4 < n <= 15 digits, otherwise
// d.ddde+XX, and a whole number keeps ".0".
std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  std::string out;
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0.0) return out + "0.0";

  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc{}) return out + "0.0";  // cannot happen with this buffer size
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const auto e_pos = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  const auto exponent_text = scientific.substr(e_pos + 1);
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  constexpr int min_exp = -4;
  constexpr int max_exp = std::numeric_limits<double>::digits10;
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point relative to the digits

  if (k <= n && n <= max_exp) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= max_exp) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (min_exp < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits.front();
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    const int e = n - 1;
    out += e < 0 ? "e-" : "e+";
    const int magnitude = std::abs(e);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  }
  return out;
}

namespace {

// Years the calendar arithmetic below represents, as in the date library.
constexpr std::int64_t min_year = -32767;
constexpr std::int64_t max_year = 32767;

std::string format_year(int year) {
  // ISO-8601 expanded years carry a sign outside 0000..9999.
  char buffer[16];
  if (year < 0) {
    std::snprintf(buffer, sizeof buffer, "-%04d", -year);
  } else if (year > 9999) {
    std::snprintf(buffer, sizeof buffer, "+%d", year);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d", year);
  }
  return buffer;
}

}  // namespace

std::string epoch_ms_to_iso(std::int64_t ms) {
  const std::int64_t whole_seconds = ms / 1000;
  if (ms % 1000 < 0) return {};

  // Floor division: -1 s is 23:59:59 of the day before the epoch.
  std::int64_t day_count = whole_seconds / 86400;
  std::int64_t second_of_day = whole_seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --day_count;
  }
  // Checked in 64 bits before the date library, whose day count is an int.
  static const std::int64_t first_day =
      date::sys_days{date::year{static_cast<int>(min_year)} / date::January / 1}.time_since_epoch().count();
  static const std::int64_t last_day =
      date::sys_days{date::year{static_cast<int>(max_year)} / date::December / 31}.time_since_epoch().count();
  if (day_count < first_day || day_count > last_day) return {};

  const date::year_month_day ymd{date::sys_days{date::days{static_cast<int>(day_count)}}};
  const auto hour = static_cast<int>(second_of_day / 3600);
  const auto minute = static_cast<int>(second_of_day / 60 % 60);
  const auto second = static_cast<int>(second_of_day % 60);

  char time_of_day[32];
  std::snprintf(time_of_day, sizeof time_of_day, "-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hour, minute, second);
  return format_year(static_cast<int>(ymd.year())) + time_of_day;
}

std::string_view to_string(ShortLocateStatus status) {
  switch (status) {
    case ShortLocateStatus::Pending: return "Pending";
    case ShortLocateStatus::Quoted: return "Quoted";
    case ShortLocateStatus::Accepted: return "Accepted";
    case ShortLocateStatus::Declined: return "Declined";
    case ShortLocateStatus::Expired: return "Expired";
    case ShortLocateStatus::Failed: return "Failed";
  }
  return "Unknown";
}

// ---- Decoding ---------------------------------------------------------------

namespace {

// Reads the fields of one JSON object into a record. The first rule violation
// is kept (naming the record path and the key) and later reads are skipped,
// so the whole record fails with that one message.
class FieldReader {
 public:
  FieldReader(const Json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) error_ = path_ + ": expected an object, found " + describe(object_);
  }

  bool failed() const { return error_.has_value(); }
  Error error() const { return Error::json(*error_); }
  const std::string& path() const { return path_; }

  // Present, non-null value of the key, or null while the reader is healthy.
  const Json* find(const char* key) const {
    if (error_) return nullptr;
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  void fail_at(const char* key, std::string_view expected, const Json& found) {
    error_ = path_ + "." + key + ": expected " + std::string(expected) + ", found " + describe(found);
  }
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
    if (!v->is_number_unsigned()) return fail_at(key, "a non-negative integer", *v);
    out = v->get<std::uint64_t>();
  }

  void signed32(const char* key, std::optional<std::int32_t>& out) {
    const Json* v = find(key);
    if (!v) return;
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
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
    fail_at(key, "a 32-bit integer", *v);
  }

  void raw(const char* key, std::optional<Json>& out) {
    if (const Json* v = find(key)) out = *v;
  }

  void text_or_number(const char* key, std::optional<std::string>& out) {
    if (const Json* v = find(key)) out = string_or_number(*v);
  }

  void number_or_absent(const char* key, std::optional<double>& out) {
    if (const Json* v = find(key)) out = nan_as_none(*v);
  }

  void text_map(const char* key, std::optional<std::map<std::string, std::string>>& out) {
    const Json* v = find(key);
    if (!v) return;
    if (!v->is_object()) return fail_at(key, "an object of strings", *v);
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
  static std::string describe(const Json& value) {
    if (value.is_number()) return "number " + value.dump();
    if (value.is_boolean()) return std::string("boolean ") + (value.get<bool>() ? "true" : "false");
    return value.type_name();
  }

  const Json& object_;
  std::string path_;
  std::optional<std::string> error_;
};

template <typename Record>
Result<Record> finish(const FieldReader& reader, Record record) {
  if (reader.failed()) return fail(reader.error());
  return record;
}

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

void read_legs(FieldReader& r, std::optional<std::vector<OrderLeg>>& out) {
  const Json* v = r.find("legs");
  if (!v) return;
  if (!v->is_array()) return r.fail_at("legs", "an array", *v);
  std::vector<OrderLeg> legs;
  legs.reserve(v->size());
  for (std::size_t i = 0; i < v->size(); ++i) {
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

template Result<Order> decode_text<Order>(std::string_view);
template Result<OrderLeg> decode_text<OrderLeg>(std::string_view);
template Result<Position> decode_text<Position>(std::string_view);
template Result<PositionKey> decode_text<PositionKey>(std::string_view);
template Result<Instrument> decode_text<Instrument>(std::string_view);
template Result<AccountMetrics> decode_text<AccountMetrics>(std::string_view);

// ---- Encoding ---------------------------------------------------------------

namespace {

class CompactWriter {
 public:
  explicit CompactWriter(std::string& out) : out_(out) {}

  void begin() { out_ += '{'; first_ = true; }
  void end() { out_ += '}'; }

  void text(std::string_view key, const std::optional<std::string>& value) {
    name(key);
    if (!value) return null();
    // Invalid UTF-8 from a broker becomes U+FFFD instead of an exception.
    out_ += Json(*value).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  void number(std::string_view key, const std::optional<double>& value) {
    name(key);
    if (!value || !std::isfinite(*value)) return null();
    out_ += format_double(*value);
  }
  void integer(std::string_view key, const std::optional<std::uint64_t>& value) {
    name(key);
    if (!value) return null();
    out_ += std::to_string(*value);
  }
  void boolean(std::string_view key, const std::optional<bool>& value) {
    name(key);
    if (!value) return null();
    out_ += *value ? "true" : "false";
  }
  void name(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;  // our own keys: plain ASCII, nothing to escape
    out_ += "\":";
  }
  void null() { out_ += "null"; }

 private:
  std::string& out_;
  bool first_ = true;
};

void write_leg(std::string& out, const OrderLeg& leg) {
  CompactWriter w(out);
  w.begin();
  w.text("instrument", leg.instrument);
  w.text("positionEffect", leg.position_effect);
  w.number("price", leg.price);
  w.number("legRatio", leg.leg_ratio);
  w.number("quantity", leg.quantity);
  w.number("filledQuantity", leg.filled_quantity);
  w.number("remainingQuantity", leg.remaining_quantity);
  w.number("averagePrice", leg.average_price);
  w.end();
}

}  // namespace

std::string encode_order(const Order& o) {
  std::string out;
  out.reserve(512);
  CompactWriter w(out);
  w.begin();
  w.text("account", o.account);
  w.text("orderId", o.order_id);
  w.text("orderCode", o.order_code);
  w.integer("version", o.version);
  w.text("clientOrderId", o.client_order_id);
  w.text("actionCode", o.action_code);
  w.integer("legCount", o.leg_count);
  w.text("type", o.type);
  w.text("instrument", o.instrument);
  w.text("status", o.status);
  w.boolean("finalStatus", o.final_status);
  w.text("side", o.side);
  w.text("tif", o.tif);
  w.name("legs");
  if (!o.legs) {
    w.null();
  } else {
    out += '[';
    for (std::size_t i = 0; i < o.legs->size(); ++i) {
      if (i > 0) out += ',';
      write_leg(out, (*o.legs)[i]);
    }
    out += ']';
  }
  w.text("issueTime", o.issue_time);
  w.text("transactionTime", o.transaction_time);
  w.text("orderChainId", o.order_chain_id);
  w.number("quantity", o.quantity);
  w.number("limitPrice", o.limit_price);
  w.number("averagePrice", o.average_price);
  w.number("filledQuantity", o.filled_quantity);
  w.number("remainingQuantity", o.remaining_quantity);
  w.text("timeInForce", o.time_in_force);
  if (o.text) w.text("text", o.text);
  w.end();
  return out;
}

}  // namespace vornix::core
