// Domain records: field rules, decoding of the six JSON records, the order
// encoder and the time formatter.

#include "vornix/core/types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace vornix::core;

// Expected records name only the fields a case is about; the rest stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Throws on malformed text, so a typing error in a case ends the test with an exception and does
// not pass for a decoding failure.
Json parse(const char* text) { return Json::parse(text); }

// ---- string_or_number / nan_as_none ------------------------------------------

struct TextRuleCase {
  const char* json;
  std::optional<std::string> expected;
};

// Only null gives an absent value; an empty string stays a present, empty text. Integers keep
// their digits up to the largest unsigned 64-bit value, while 1e2 is read as a floating-point
// number and so becomes 100.0. Arrays and objects turn into compact JSON without the spaces of the
// input.
TEST(StringOrNumber, GivesTextForEveryJsonKind) {
  const TextRuleCase cases[] = {
      {"null", std::nullopt},
      {R"("ABC-1")", "ABC-1"},
      {R"("")", ""},
      {"12345", "12345"},
      {"-42", "-42"},
      {"18446744073709551615", "18446744073709551615"},
      {"5.0", "5.0"},
      {"1.5", "1.5"},
      {"0.1", "0.1"},
      {"1e2", "100.0"},
      {"true", "true"},
      {"false", "false"},
      {"[1, \"a\"]", R"([1,"a"])"},
      {R"({"k": 1})", R"({"k":1})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(string_or_number(parse(c.json)), c.expected) << c.json;
  }
}

struct NumberRuleCase {
  const char* json;
  std::optional<double> expected;
};

// Anything that is not a number becomes absent without an error, including text such as "12" that
// looks like one. The largest unsigned 64-bit integer has no exact double; both sides round it the
// same way, so the comparison still holds.
TEST(NanAsNone, TakesNumbersAndNothingElse) {
  const NumberRuleCase cases[] = {
      {"12", 12.0},          {"-3", -3.0},      {"1.25", 1.25},     {"18446744073709551615", 18446744073709551615.0},
      {"null", std::nullopt}, {R"("NaN")", std::nullopt}, {R"("12")", std::nullopt},
      {"true", std::nullopt}, {"[]", std::nullopt},       {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nan_as_none(parse(c.json)), c.expected) << c.json;
  }
}

// ---- format_double -----------------------------------------------------------

TEST(FormatDouble, WritesShortestTextAndKeepsWholeNumbersDecimal) {
  // The rows around the limits show when the notation changes: 123456789012345.0 is written out
  // but 1e15 uses an exponent, and 0.0001 is written out but 1e-5 is not. Zero keeps its sign.
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {3.0, "3.0"},
      {-3.0, "-3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {100000.0, "100000.0"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1e+15"},
      {1e21, "1e+21"},
      {0.0001, "0.0001"},
      {1e-5, "1e-05"},
      {1.5e-7, "1.5e-07"},
      // The JSON library's own writer gives 17 digits here; 16 read back.
      {1.2381497353139132e+15, "1.2381497353139132e+15"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_double(c.value), c.expected) << c.expected;
}

// Random bits reach exponents and digit patterns that a hand-written table would miss. The fixed
// seed makes a failure repeatable.
TEST(FormatDouble, ReadsBackToTheSameDoubleForRandomBitPatterns) {
  std::mt19937_64 rng(20261215);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = rng();
    double value;
    // Copying the bytes is the defined way to view an integer's bits as a double; reading through
    // a cast pointer would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    // NaN and the infinities have no JSON form to check. They take one exponent pattern in 2048,
    // so only about 100 of the 200000 values are skipped.
    if (!std::isfinite(value)) continue;
    const std::string text = format_double(value);
    // Compares the numbers exactly, without a tolerance, because the shortest text must still
    // identify a single double.
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // The text has to be a valid JSON number as well, since the encoder writes doubles such as
    // 10.0 in this form.
    ASSERT_TRUE(Json::accept(text)) << text;
  }
}

// ---- epoch_ms_to_iso ---------------------------------------------------------

TEST(EpochMsToIso, TruncatesMillisecondsAndFloorsSeconds) {
  // A positive remainder is cut off, so 1999 gives second 1, but a negative time with a remainder,
  // such as -1 or -1001, gives an empty text. Years 0 to 9999 have no plus sign and later ones do.
  // Years beyond 32767 in either direction give an empty text: 971890963199000 is the last second
  // accepted and 1000 ms more is refused.
  const struct {
    std::int64_t ms;
    const char* expected;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1000, "1970-01-01T00:00:01Z"},
      {1999, "1970-01-01T00:00:01Z"},
      {-1000, "1969-12-31T23:59:59Z"},
      {-2000, "1969-12-31T23:59:58Z"},
      {-86400000, "1969-12-31T00:00:00Z"},
      {-1, ""},
      {-1001, ""},
      {1700000000000, "2023-11-14T22:13:20Z"},
      {951782400000, "2000-02-29T00:00:00Z"},
      {253402300799000, "9999-12-31T23:59:59Z"},
      {253402300800000, "+10000-01-01T00:00:00Z"},
      {-62167219200000, "0000-01-01T00:00:00Z"},
      {-62167219201000, "-0001-12-31T23:59:59Z"},
      {971890963199000, "+32767-12-31T23:59:59Z"},
      {971890963200000, ""},
      {-1096193779200000, "-32767-01-01T00:00:00Z"},
      {-1096193779201000, ""},
      {std::numeric_limits<std::int64_t>::max(), ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
      {std::numeric_limits<std::int64_t>::min() + 808, ""},
  };
  // Prints the input on a mismatch, which is needed to tell apart the rows that expect an empty
  // text. The last row adds 808 to the minimum to reach a whole second, so it tests the year limit
  // and not the remainder rule.
  for (const auto& c : cases) EXPECT_EQ(epoch_ms_to_iso(c.ms), c.expected) << c.ms;
}

// These names also appear after status= in the short-locate debug lines, so renaming one changes
// that output.
TEST(ShortLocateStatusText, IsTheValueName) {
  const struct {
    ShortLocateStatus status;
    const char* name;
  } cases[] = {
      {ShortLocateStatus::Pending, "Pending"}, {ShortLocateStatus::Quoted, "Quoted"},
      {ShortLocateStatus::Accepted, "Accepted"}, {ShortLocateStatus::Declined, "Declined"},
      {ShortLocateStatus::Expired, "Expired"},  {ShortLocateStatus::Failed, "Failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.status), c.name);
}

// ---- Decoding ----------------------------------------------------------------

// A case either decodes to `expected` (compared field by field) or fails
// with a Json error whose message names `error_mentions`.
template <typename Record>
struct DecodeCase {
  const char* json;
  // An absent record marks the row as one that must fail, so a row expecting an empty record has
  // to say Record{} and not nullopt.
  std::optional<Record> expected;
  // Read only for rows that must fail; successful rows leave it out.
  const char* error_mentions = "";
};

template <typename Record>
void check_decoding(const std::vector<DecodeCase<Record>>& cases) {
  for (const auto& c : cases) {
    // Adds the row's JSON to each failure below, which would otherwise point to the same line for
    // the whole table.
    SCOPED_TRACE(c.json);
    const auto decoded = decode<Record>(parse(c.json));
    if (c.expected) {
      // A failed ASSERT returns from this function, so the rows after it are skipped. It has to
      // come first, because the next line dereferences the result.
      ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
      // Uses the record's own equality, so a mismatch reports only that the records differ; the
      // trace above tells which row it was.
      EXPECT_TRUE(*decoded == *c.expected);
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error().kind, Error::Kind::Json);
      // Looks for the path anywhere in the message, which leaves the wording around it free to
      // change.
      EXPECT_NE(decoded.error().message.find(c.error_mentions), std::string::npos) << decoded.error().message;
    }
  }
}

// Three rules meet in one record. Ids take any JSON kind as text, prices and quantities turn a
// wrong kind into an absent value, and counters, times, flags and plain texts refuse it. A wrong
// field therefore either disappears quietly or fails the whole order, depending on its rule.
TEST(DecodeOrder, FollowsEachFieldsRule) {
  // Counters need an unsigned integer as written, so 7 passes while 7.0, -1 and "7" fail.
  // 18446744073709551615 is the largest 64-bit value, and one more is refused. Legs are checked
  // one by one and named by a zero-based index: the bad positionEffect in the second leg is
  // reported as legs[1]. In a leg, price "x" is dropped while quantity 10 is kept.
  check_decoding<Order>({
      {"{}", Order{}},
      {R"({"orderId": 12345})", Order{.order_id = "12345"}},
      {R"({"orderId": "A-12"})", Order{.order_id = "A-12"}},
      {R"({"orderId": true})", Order{.order_id = "true"}},
      {R"({"orderId": null})", Order{}},
      {R"({"orderChainId": 5.0})", Order{.order_chain_id = "5.0"}},
      {R"({"quantity": "NaN"})", Order{}},
      {R"({"quantity": "12"})", Order{}},
      {R"({"quantity": 12})", Order{.quantity = 12.0}},
      {R"({"limitPrice": 1.25, "averagePrice": false, "filledQuantity": [], "remainingQuantity": {}})",
       Order{.limit_price = 1.25}},
      {R"({"version": 7})", Order{.version = 7}},
      {R"({"version": -1})", std::nullopt, "Order.version"},
      {R"({"version": 1.5})", std::nullopt, "Order.version"},
      {R"({"version": 7.0})", std::nullopt, "Order.version"},
      {R"({"version": "7"})", std::nullopt, "Order.version"},
      {R"({"legCount": 18446744073709551615})", Order{.leg_count = 18446744073709551615ULL}},
      {R"({"legCount": 18446744073709551616})", std::nullopt, "Order.legCount"},
      {R"({"createdTime": 1700000000000, "modifiedTime": 1, "lastFillTime": 2})",
       Order{.created_time = 1700000000000ULL, .modified_time = 1, .last_fill_time = 2}},
      {R"({"lastFillTime": -5})", std::nullopt, "Order.lastFillTime"},
      {R"({"account": 5})", std::nullopt, "Order.account"},
      {R"({"finalStatus": "true"})", std::nullopt, "Order.finalStatus"},
      {R"({"finalStatus": true, "side": "BUY", "tif": "GTC", "timeInForce": "DAY"})",
       Order{.final_status = true, .side = "BUY", .tif = "GTC", .time_in_force = "DAY"}},
      {R"({"account": "A1", "unknownKey": 1, "nested": {"x": [1, 2]}})", Order{.account = "A1"}},
      {R"({"instruments": [{"symbol": "AAPL"}]})", Order{.instruments = parse(R"([{"symbol":"AAPL"}])")}},
      {R"({"legs": []})", Order{.legs = std::vector<OrderLeg>{}}},
      {R"({"legs": [{"instrument": "AAPL", "price": "x", "quantity": 10, "legRatio": 1}]})",
       Order{.legs = std::vector<OrderLeg>{{.instrument = "AAPL", .leg_ratio = 1.0, .quantity = 10.0}}}},
      {R"({"legs": [{"instrument": "AAPL"}, {"positionEffect": 3}]})", std::nullopt,
       "Order.legs[1].positionEffect"},
      {R"({"legs": [5]})", std::nullopt, "Order.legs[0]"},
      {R"({"legs": {"instrument": "AAPL"}})", std::nullopt, "Order.legs"},
      {"[]", std::nullopt, "Order: expected an object"},
      {"null", std::nullopt, "Order: expected an object"},
  });
}

// The averagePrice "1" is text and becomes absent, while the array given as instrument is an
// error. Decoded alone, the path starts with OrderLeg; inside an order the same field is reported
// below Order.legs[n].
TEST(DecodeOrderLeg, FollowsEachFieldsRule) {
  check_decoding<OrderLeg>({
      {R"({"instrument": "MSFT", "positionEffect": "OPEN", "price": 1, "averagePrice": "1"})",
       OrderLeg{.instrument = "MSFT", .position_effect = "OPEN", .price = 1.0}},
      {R"({"instrument": ["MSFT"]})", std::nullopt, "OrderLeg.instrument"},
  });
}

// Numbers are strict here, unlike in an order: quantity "10" fails the whole position, where an
// order would treat it as absent. An explicit null is accepted and equals a missing key, also for
// takeProfit and the nested positionKey.
TEST(DecodePosition, UsesPlainNumbersAndKeepsRawJson) {
  // takeProfit and stopLoss are kept as JSON without a fixed shape, so one row can hold an object
  // in the first and the bare number 7 in the second. Errors inside the key carry the full path,
  // as in Position.positionKey.positionCode.
  check_decoding<Position>({
      {R"({"uid": "u1", "accountId": "A1", "positionKey": {"instrumentId": 42, "positionCode": "PC1"},
           "quantity": -10, "cost": 1.5, "costBasis": 2, "openCost": 3, "marginRate": 0.25,
           "time": 1, "modifiedTime": 2, "userLogin": "me", "takeProfit": {"price": 9},
           "stopLoss": 7, "symbol": "AAPL", "extra": "ignored"})",
       Position{.uid = "u1",
                .account_id = "A1",
                .position_key = PositionKey{.instrument_id = "42", .position_code = "PC1"},
                .quantity = -10.0,
                .cost = 1.5,
                .cost_basis = 2.0,
                .open_cost = 3.0,
                .margin_rate = 0.25,
                .time = 1,
                .modified_time = 2,
                .user_login = "me",
                .take_profit = parse(R"({"price":9})"),
                .stop_loss = Json(7),
                .symbol = "AAPL"}},
      {R"({"takeProfit": null, "positionKey": null})", Position{}},
      {R"({"quantity": "10"})", std::nullopt, "Position.quantity"},
      {R"({"marginRate": true})", std::nullopt, "Position.marginRate"},
      {R"({"time": 1.5})", std::nullopt, "Position.time"},
      {R"({"positionKey": {"positionCode": 5}})", std::nullopt, "Position.positionKey.positionCode"},
      {R"({"positionKey": "PC1"})", std::nullopt, "Position.positionKey"},
  });
}

// "42" and 42 decode to the same text. Instrument ids follow the same rule, so the two can be
// matched as strings whichever form the JSON uses.
TEST(DecodePositionKey, TakesTextOrNumberIds) {
  check_decoding<PositionKey>({
      {R"({"instrumentId": "42"})", PositionKey{.instrument_id = "42"}},
      {R"({"instrumentId": 42, "positionCode": "X"})", PositionKey{.instrument_id = "42", .position_code = "X"}},
  });
}

// The first row uses both ends of the signed 32-bit range, and later rows go one step past each
// end and must fail. An empty additionalFields object gives a present, empty map and not an absent
// one. A value that is not text fails with its own key in the path, here additionalFields.b.
TEST(DecodeInstrument, ChecksIntegerRangesAndStringMaps) {
  check_decoding<Instrument>({
      {R"({"id": 7, "symbol": "EURUSD", "description": "Euro", "type": "FX", "subtype": "SPOT",
           "currency": "USD", "currencyPrecision": 2, "precision": -2147483648, "pipsSize": 0.0001,
           "quantityIncrement": 1, "quantityPrecision": 2147483647, "priceIncrement": 0.00001,
           "lotSize": 100000, "multiplier": 1, "open": true, "tradingHours": "24/5",
           "additionalFields": {"b": "2", "a": "1"}})",
       Instrument{.id = "7",
                  .symbol = "EURUSD",
                  .description = "Euro",
                  .type = "FX",
                  .subtype = "SPOT",
                  .currency = "USD",
                  .currency_precision = 2,
                  .precision = std::numeric_limits<std::int32_t>::min(),
                  .pips_size = 0.0001,
                  .quantity_increment = 1.0,
                  .quantity_precision = std::numeric_limits<std::int32_t>::max(),
                  .price_increment = 0.00001,
                  .lot_size = 100000.0,
                  .multiplier = 1.0,
                  .open = true,
                  .trading_hours = "24/5",
                  .additional_fields = std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}}},
      {R"({"additionalFields": {}})", Instrument{.additional_fields = std::map<std::string, std::string>{}}},
      {R"({"additionalFields": {"a": "1", "b": 2}})", std::nullopt, "Instrument.additionalFields.b"},
      {R"({"additionalFields": ["a"]})", std::nullopt, "Instrument.additionalFields"},
      {R"({"precision": 2147483648})", std::nullopt, "Instrument.precision"},
      {R"({"precision": -2147483649})", std::nullopt, "Instrument.precision"},
      {R"({"currencyPrecision": 2.5})", std::nullopt, "Instrument.currencyPrecision"},
      {R"({"open": 1})", std::nullopt, "Instrument.open"},
      {R"({"lotSize": "100"})", std::nullopt, "Instrument.lotSize"},
  });
}

// The numbers are all different, so two fields wired to each other's key would break the
// comparison. The currency key belongs to no field and is ignored.
TEST(DecodeAccountMetrics, UsesPlainNumbers) {
  check_decoding<AccountMetrics>({
      {R"({"availableFunds": 1, "openPl": -2.5, "equity": 100, "initialMargin": 3, "maintenanceMargin": 4,
           "netLiquidation": 5, "cashWithoutLoan": 6, "stockBuyingPower": 7, "settledFunds": 8,
           "dayClosedPl": 9, "dayNetPl": 10, "dayOpenPl": 11, "currency": "USD"})",
       AccountMetrics{.available_funds = 1.0,
                      .open_pl = -2.5,
                      .equity = 100.0,
                      .initial_margin = 3.0,
                      .maintenance_margin = 4.0,
                      .net_liquidation = 5.0,
                      .cash_without_loan = 6.0,
                      .stock_buying_power = 7.0,
                      .settled_funds = 8.0,
                      .day_closed_pl = 9.0,
                      .day_net_pl = 10.0,
                      .day_open_pl = 11.0}},
      {R"({"equity": "100"})", std::nullopt, "AccountMetrics.equity"},
  });
}

// decode_text is instantiated for all six records: each parses, decodes,
// and reports both kinds of failure as a Json error.
template <typename Record>
class DecodeText : public ::testing::Test {};
using DecodableRecords = ::testing::Types<Order, OrderLeg, Position, PositionKey, Instrument, AccountMetrics>;
// The type list needs an alias because the commas between its types would otherwise split the
// macro's arguments.
TYPED_TEST_SUITE(DecodeText, DecodableRecords);

// Runs once for each record type in the list, so a type that decode_text does not support stops
// the program from building.
TYPED_TEST(DecodeText, DecodesObjectsAndReportsParseAndShapeErrors) {
  // An object with only unknown keys must equal a default record, which shows that no field is
  // required.
  const auto empty = decode_text<TypeParam>(R"({ "unknown": [1, 2, 3] })");
  ASSERT_TRUE(empty.has_value()) << empty.error().display();
  EXPECT_TRUE(*empty == TypeParam{});

  // Covers empty input, text that stops early, a missing value, extra text after a complete object
  // and a byte that is not UTF-8. None of them may escape as an exception.
  for (const char* broken : {"", "{", R"({"a": })", "{} trailing", "\xff"}) {
    const auto result = decode_text<TypeParam>(broken);
    ASSERT_FALSE(result.has_value()) << broken;
    EXPECT_EQ(result.error().kind, Error::Kind::Json);
    // Finding the text at position 0 makes this a test of the prefix.
    EXPECT_EQ(result.error().display().rfind("JSON error: ", 0), 0u);
    // Separates a syntax failure from a wrong shape, since both have the Json kind.
    EXPECT_NE(result.error().message.find("parse error"), std::string::npos) << result.error().message;
  }

  const auto not_object = decode_text<TypeParam>("[1]");
  ASSERT_FALSE(not_object.has_value());
  // Here the text is valid JSON and only its outer type is wrong, so the message speaks of the
  // shape and not of parsing.
  EXPECT_NE(not_object.error().message.find("expected an object"), std::string::npos);
}

// ---- Encoding ----------------------------------------------------------------

constexpr const char* all_null_order =
    R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
    R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,)"
    R"("finalStatus":null,"side":null,"tif":null,"legs":null,"issueTime":null,"transactionTime":null,)"
    R"("orderChainId":null,"quantity":null,"limitPrice":null,"averagePrice":null,"filledQuantity":null,)"
    R"("remainingQuantity":null,"timeInForce":null})";

// Leaves unset the fields that are decoded but never encoded, as well as the broker's text; with
// any of them set, the round trip below could not give back an equal order. The average prices
// stay absent to place null among real values.
Order full_order() {
  return Order{.account = "A1",
               .order_id = "123",
               .order_code = "OC",
               .version = 4,
               .client_order_id = "c-1",
               .action_code = "NEW",
               .leg_count = 1,
               .type = "LIMIT",
               .instrument = "AAPL",
               .status = "WORKING",
               .final_status = false,
               .side = "BUY",
               .tif = "GTC",
               .legs = std::vector<OrderLeg>{{.instrument = "AAPL",
                                              .position_effect = "OPEN",
                                              .price = 150.25,
                                              .leg_ratio = 1.0,
                                              .quantity = 10.0,
                                              .filled_quantity = 0.0,
                                              .remaining_quantity = 10.0}},
               .issue_time = "2026-01-02T03:04:05Z",
               .transaction_time = "2026-01-02T03:04:06Z",
               .order_chain_id = "99",
               .quantity = 10.0,
               .limit_price = 150.25,
               .average_price = std::nullopt,
               .filled_quantity = 0.0,
               .remaining_quantity = 10.0,
               .time_in_force = "GTC"};
}

// Compares the whole output, so key order, missing spaces and the nulls for absent fields are all
// fixed. Present but zero-like values must not turn into null: finalStatus is written as false and
// filledQuantity as 0.0.
TEST(EncodeOrder, WritesFieldsOneToTwentyThreeCompactlyInOrder) {
  const struct {
    Order order;
    const char* expected;
  } cases[] = {
      {Order{}, all_null_order},
      {full_order(),
       R"({"account":"A1","orderId":"123","orderCode":"OC","version":4,"clientOrderId":"c-1",)"
       R"("actionCode":"NEW","legCount":1,"type":"LIMIT","instrument":"AAPL","status":"WORKING",)"
       R"("finalStatus":false,"side":"BUY","tif":"GTC","legs":[{"instrument":"AAPL","positionEffect":"OPEN",)"
       R"("price":150.25,"legRatio":1.0,"quantity":10.0,"filledQuantity":0.0,"remainingQuantity":10.0,)"
       R"("averagePrice":null}],"issueTime":"2026-01-02T03:04:05Z","transactionTime":"2026-01-02T03:04:06Z",)"
       R"("orderChainId":"99","quantity":10.0,"limitPrice":150.25,"averagePrice":null,"filledQuantity":0.0,)"
       R"("remainingQuantity":10.0,"timeInForce":"GTC"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_order(c.order), c.expected);
}

// The broker's text goes last and only when there is one, so orders without
// it encode as they always did; it is never read back.
TEST(EncodeOrder, WritesTheBrokersTextOnlyWhenPresent) {
  Order rejected;
  rejected.status = "REJECTED";
  rejected.text = "Order rejected - reason:\"no funds\"";
  const std::string encoded = encode_order(rejected);
  // The closing brace is part of the expected ending, which proves that text is the last key.
  EXPECT_TRUE(encoded.ends_with(R"("timeInForce":null,"text":"Order rejected - reason:\"no funds\""})")) << encoded;
  EXPECT_EQ(encode_order(Order{}), all_null_order);
  const auto decoded = decode_text<Order>(encoded);
  ASSERT_TRUE(decoded.has_value());
  // Decoding succeeds but leaves the field empty, so an order carrying a broker's text does not
  // survive a round trip unchanged.
  EXPECT_FALSE(decoded->text);
}

// JSON has no way to write NaN or infinity, so such a number is written as null and would be read
// back as absent. The other rows show that finite numbers, quotes, line feeds and UTF-8 text are
// kept.
TEST(EncodeOrder, WritesNonFiniteNumbersAsNullAndEscapesText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    Order order;
    // Only a part of the output, because the rest of each order is null and already covered by the
    // full comparison.
    const char* fragment;
  } cases[] = {
      {Order{.limit_price = nan}, R"("limitPrice":null)"},
      {Order{.quantity = inf}, R"("quantity":null)"},
      {Order{.average_price = -inf}, R"("averagePrice":null)"},
      {Order{.quantity = 3.0}, R"("quantity":3.0)"},
      {Order{.quantity = -0.5}, R"("quantity":-0.5)"},
      {Order{.legs = std::vector<OrderLeg>{}}, R"("legs":[])"},
      {Order{.legs = std::vector<OrderLeg>{{.price = nan}}}, R"("price":null)"},
      {Order{.status = "say \"hi\"\\\n"}, R"("status":"say \"hi\"\\\n")"},
      {Order{.status = "caf\xc3\xa9"}, "\"status\":\"caf\xc3\xa9\""},
      // Invalid UTF-8 from a broker is replaced, never thrown.
      {Order{.status = "bad\xff"}, "\"status\":\"bad\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    const std::string encoded = encode_order(c.order);
    EXPECT_NE(encoded.find(c.fragment), std::string::npos) << encoded;
    // Checks the output as a whole, since a correct fragment could still sit inside broken JSON.
    EXPECT_TRUE(Json::accept(encoded)) << encoded;
  }
}

TEST(EncodeOrder, LeavesInputOnlyFieldsOutAndRoundTripsTheRest) {
  const auto decoded = decode_text<Order>(
      R"({"orderId": 77, "quantity": 2, "instruments": [{"symbol": "AAPL"}],
          "createdTime": 1700000000000, "modifiedTime": 1, "lastFillTime": 2})");
  ASSERT_TRUE(decoded.has_value());
  const std::string encoded = encode_order(*decoded);
  // The search for "instruments" is not misled by the key "instrument", which is always written
  // but lacks the final s.
  for (const char* key : {"instruments", "createdTime", "modifiedTime", "lastFillTime"}) {
    EXPECT_EQ(encoded.find(key), std::string::npos) << key;
  }

  const Order original = full_order();
  const auto again = decode_text<Order>(encode_order(original));
  ASSERT_TRUE(again.has_value()) << again.error().display();
  // Equality covers the nested leg and the absent prices too, so every field set in full_order has
  // to come through both the encoder and the decoder unchanged.
  EXPECT_TRUE(*again == original);
}

}  // namespace
