// Encoding of an order as the platform's compact JSON.

#include "vornix/core/types.hpp"

#include <cmath>
#include <cstdio>

namespace vornix::core {

namespace {

// Appends one JSON object to a string the caller owns, so that string must outlive the writer.
// Members appear in the order of the calls, and first_ belongs to one object: write_leg can run a
// second writer on the same string without upsetting the commas of the outer one.
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out) : out_(out) {}

  void begin() { out_ += '{'; first_ = true; }
  void end() { out_ += '}'; }

  void text(std::string_view key, const std::optional<std::string>& value) {
    // The key goes out before the value is looked at, so an absent value reads "key":null instead
    // of vanishing.
    name(key);
    if (!value) return null();
    // Invalid UTF-8 from a broker becomes U+FFFD instead of an exception.
    out_ += Json(*value).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  void number(std::string_view key, const std::optional<double>& value) {
    name(key);
    // JSON has no NaN or infinity, and format_double would write them as bare words. Finite values
    // keep its layout: 250 becomes 250.0 and 0.00001 becomes 1e-05.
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
  // name() alone leaves the object waiting for a value, which the code below appends to out
  // directly. Absent legs give null, an empty list gives [].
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
  // These two keys are left out when unset, unlike the ones above, which become null. A stop price
  // that is set but not finite still gives "stopPrice":null.
  if (o.text) w.text("text", o.text);
  if (o.stop_price) w.number("stopPrice", o.stop_price);
  w.end();
  return out;
}

}  // namespace vornix::core
