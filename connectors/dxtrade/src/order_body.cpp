/*
 * Builds the JSON bodies for placing an order and closing a position, and the random identifiers
 * that go with requests. Quantity and limit price are first made fit for JSON, and both bodies end
 * in dump(), which reports invalid text as an error. The identifiers draw on one random engine per
 * thread, so they need no lock.
 */
#include "vornix/dxtrade/order_body.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace vornix::dxtrade {

namespace {
using Json = nlohmann::json;  // objects keep their members sorted by key

// Seeded once per thread, on first use. The reference belongs to the calling thread and must not
// be handed to another.
std::mt19937_64& generator() {
  thread_local std::mt19937_64 engine{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  return engine;
}

// Guards a cast that is undefined outside the range. The upper bound is exclusive because 2^63
// does not fit, and the largest int64 has no exact double. NaN fails both comparisons.
bool fits_int64(double value) {
  return value >= -9223372036854775808.0 && value < 9223372036854775808.0;
}

// The platform takes whole quantities as integers; zero stays a float so that a
// sell of nothing still carries its sign (-0.0).
Json signed_quantity(double quantity, bool sell) {
  if (!std::isfinite(quantity)) return nullptr;
  // The sign comes from the side alone: a sell of 5 gives the integer -5, a sell of 2.5 gives
  // -2.5, and a quantity of -5 that is not a sell gives 5.
  const double magnitude = std::fabs(quantity);
  const double value = sell ? -magnitude : magnitude;
  if (quantity != 0 && std::trunc(value) == value && fits_int64(value)) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

// JSON has no form for NaN or infinity, so they become null.
Json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// Text that is not valid UTF-8 cannot be written as JSON; the request is refused
// rather than sent with altered characters.
template <typename AnyJson>
core::Result<std::string> dump(const AnyJson& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& error) {
    return core::fail(core::Error::json(error.what()));
  }
}

// An optional sign followed by digits, within 64 bits.
std::optional<std::int64_t> decimal_id(std::string_view text) {
  // std::from_chars accepts a leading '-' but not a '+', so the plus is removed first: "+42" gives
  // 42.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text of digits can still be too large: 9223372036854775808 is one past the limit and gives
  // nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

core::Result<std::string> order_body(const OrderRequest& order, std::string_view request_id) {
  Json leg{
      {"positionEffect", order.position_effect.value_or("OPENING")},
      {"ratioQuantity", 1},
      {"symbol", order.symbol},
  };
  if (order.instrument_id) {
    // An id that is not a whole number is left out, and the leg then names its instrument by
    // symbol only.
    if (const auto id = decimal_id(*order.instrument_id)) leg["instrumentId"] = *id;
  }
  Json body{
      {"accountId", order.account_id},
      {"directExchange", false},
      {"legs", Json::array({std::move(leg)})},
      {"orderSide", order.side},
      {"orderType", order.order_type},
      {"quantity", signed_quantity(order.quantity, order.side == "SELL")},
      {"requestId", std::string(request_id)},
      {"timeInForce", order.time_in_force},
  };
  // A limit price given with any other order type, such as MARKET, is dropped without an error.
  if (order.limit_price && (order.order_type == "LIMIT" || order.order_type == "STOP_LIMIT")) {
    body["limitPrice"] = finite_or_null(*order.limit_price);
  }
  return dump(body);
}

core::Result<std::string> close_position_body(const std::optional<std::string>& account_id,
                                std::string_view position_code, std::string_view symbol,
                                std::string_view request_id) {
  // The web client writes these members in this order, not sorted.
  nlohmann::ordered_json key = nlohmann::ordered_json::object();
  // Without an account the member is absent, not null.
  if (account_id) key["accountId"] = *account_id;
  key["positionCode"] = std::string(position_code);
  key["symbol"] = std::string(symbol);
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["positionKey"] = std::move(key);
  body["requestId"] = std::string(request_id);
  return dump(body);
}

std::string request_id(std::string_view suffix) {
  auto& engine = generator();
  // Two 64-bit draws form one 128-bit number. The remainder is 0 to 8999, so the result has four
  // digits: 42 gives 1042.
  const unsigned __int128 random =
      (static_cast<unsigned __int128>(engine()) << 64) | static_cast<unsigned __int128>(engine());
  const auto number = static_cast<unsigned>(random % 9000) + 1000;
  return fmt::format("gwt-uid-{}-{}", number, suffix);
}

std::string random_uuid() {
  auto& engine = generator();
  const std::uint64_t high = engine();
  const std::uint64_t low = engine();
  std::uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    // The highest byte comes first: i = 0 shifts by 56 and i = 7 by 0. high fills bytes 0 to 7,
    // low bytes 8 to 15.
    bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  // Keeps the low four bits random: 0xab becomes 0x4b.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  // Keeps the low six bits: 0xff becomes 0xbf, so this byte's first hex digit is 8, 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 hex digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

}  // namespace vornix::dxtrade
