/*
 * Checks the JSON text built for order and close-position requests, and the random ids sent with
 * them, without any server. The order tests begin with the same valid request from limit_buy(),
 * change the fields under test and look at what order_body() returns: the full text, one member
 * found by search, or an error. Tables of cases drive the parameterised suites, and a row's name
 * becomes part of the test's name. No state is shared between tests, so their order doesn't
 * matter. Since ids differ on each run, they are matched by pattern over many draws.
 */
#include <cmath>
#include <limits>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "vornix/dxtrade/order_body.hpp"

namespace vornix::dxtrade {
namespace {

// A valid baseline order, so a test that changes one field can blame that field for the result.
// The two empty optionals matter: they make the leg fall back to OPENING and leave instrumentId
// out.
OrderRequest limit_buy() {
  return OrderRequest{.account_id = "A1",
                      .symbol = "AAPL",
                      .side = "BUY",
                      .quantity = 100,
                      .order_type = "LIMIT",
                      .limit_price = 187.25,
                      .time_in_force = "DAY",
                      .position_effect = std::nullopt,
                      .instrument_id = std::nullopt};
}

TEST(OrderBody, MembersSortedAndCompact) {
  auto body = order_body(limit_buy(), "gwt-uid-1234-t");
  ASSERT_TRUE(body);
  // Compared byte for byte, so a reordered member or an added space fails. The quantity is a
  // double, yet 100 is written without a fraction, while 187.25 keeps its own.
  EXPECT_EQ(*body,
            R"({"accountId":"A1","directExchange":false,"legs":[{"positionEffect":"OPENING",)"
            R"("ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":187.25,"orderSide":"BUY",)"
            R"("orderType":"LIMIT","quantity":100,"requestId":"gwt-uid-1234-t","timeInForce":"DAY"})");
}

struct QuantityCase {
  const char* name;
  const char* side;
  double quantity;
  const char* written;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when it prints a
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const QuantityCase& test_case, std::ostream* os) { *os << test_case.name; }

class SignedQuantity : public ::testing::TestWithParam<QuantityCase> {};

TEST_P(SignedQuantity, IsWrittenAsThePlatformExpects) {
  auto order = limit_buy();
  order.side = GetParam().side;
  order.quantity = GetParam().quantity;
  auto body = order_body(order, "r");
  ASSERT_TRUE(body);
  // The closing comma ends the number, so an expected "100" can't match 1000 or 100.0. It can be
  // relied on because requestId sorts after quantity, so quantity is never the last member.
  EXPECT_NE(body->find(std::string(R"("quantity":)") + GetParam().written + ","), std::string::npos)
      << *body;
}

// The sign comes from the side, not the input: SELL gives minus the magnitude, so -7 stays -7, and
// BUY turns -7 into 7. The side is compared with case, so "sell" counts as not SELL. Whole values
// lose their fraction except zero, which is written 0.0 or -0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignedQuantity,
    ::testing::Values(QuantityCase{"sell_whole", "SELL", 100, "-100"},
                      QuantityCase{"buy_whole", "BUY", 100, "100"},
                      QuantityCase{"buy_fraction", "BUY", 2.5, "2.5"},
                      QuantityCase{"sell_negative_input", "SELL", -7, "-7"},
                      QuantityCase{"buy_negative_input", "BUY", -7, "7"},
                      QuantityCase{"lower_case_sell_is_positive", "sell", 100, "100"},
                      QuantityCase{"zero_buy_is_float", "BUY", 0, "0.0"},
                      QuantityCase{"zero_sell_keeps_sign", "SELL", 0, "-0.0"},
                      QuantityCase{"nan_is_null", "BUY", std::nan(""), "null"},
                      QuantityCase{"infinity_is_null", "SELL",
                                   std::numeric_limits<double>::infinity(), "null"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct LimitCase {
  const char* name;
  const char* order_type;
  std::optional<double> limit_price;
  const char* expected;  // nullptr: no limitPrice member
};

void PrintTo(const LimitCase& test_case, std::ostream* os) { *os << test_case.name; }

class LimitPrice : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitPrice, OnlyForLimitOrdersWithAPrice) {
  auto order = limit_buy();
  order.order_type = GetParam().order_type;
  order.limit_price = GetParam().limit_price;
  auto body = order_body(order, "r");
  ASSERT_TRUE(body);
  const auto at = body->find(R"("limitPrice":)");
  // A nullptr here means the member must be missing, while the text "null" means the member is
  // there with a JSON null, as for an infinite price.
  if (GetParam().expected == nullptr) {
    EXPECT_EQ(at, std::string::npos) << *body;
  } else {
    EXPECT_NE(body->find(std::string(R"("limitPrice":)") + GetParam().expected + ","),
              std::string::npos)
        << *body;
  }
}

// A price is written only when the order type takes one and a price is given. Unlike a whole
// quantity, a whole price keeps its fraction: 10.0 is written 10.0, not 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, LimitPrice,
    ::testing::Values(LimitCase{"limit", "LIMIT", 10.5, "10.5"},
                      LimitCase{"stop_limit", "STOP_LIMIT", 10.0, "10.0"},
                      LimitCase{"market_drops_price", "MARKET", 10.5, nullptr},
                      LimitCase{"limit_without_price", "LIMIT", std::nullopt, nullptr},
                      LimitCase{"non_finite_price_is_null", "LIMIT",
                                std::numeric_limits<double>::infinity(), "null"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct LegCase {
  const char* name;
  std::optional<std::string> position_effect;
  std::optional<std::string> instrument_id;
  const char* leg;
};

void PrintTo(const LegCase& test_case, std::ostream* os) { *os << test_case.name; }

class OrderLeg : public ::testing::TestWithParam<LegCase> {};

TEST_P(OrderLeg, MembersSortedWithDefaults) {
  auto order = limit_buy();
  order.position_effect = GetParam().position_effect;
  order.instrument_id = GetParam().instrument_id;
  auto body = order_body(order, "r");
  ASSERT_TRUE(body);
  // The brackets on both sides pin the array to exactly this one leg, so an extra leg or an extra
  // member fails too.
  EXPECT_NE(body->find(std::string(R"("legs":[)") + GetParam().leg + "]"), std::string::npos)
      << *body;
}

// An id is sent only when its whole text is a signed 64-bit integer, and then as a number: "+7"
// becomes 7. 9223372036854775808 is one above the largest such value, so it is dropped like "AB12"
// or a lone "-". Dropping is silent: the body is still built.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderLeg,
    ::testing::Values(
        LegCase{"defaults", std::nullopt, std::nullopt,
                R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        LegCase{"closing_with_numeric_id", "CLOSING", "12345",
                R"({"instrumentId":12345,"positionEffect":"CLOSING","ratioQuantity":1,"symbol":"AAPL"})"},
        LegCase{"signed_ids", std::nullopt, "-42",
                R"({"instrumentId":-42,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        LegCase{"plus_sign", std::nullopt, "+7",
                R"({"instrumentId":7,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        LegCase{"letters_dropped", std::nullopt, "AB12",
                R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        LegCase{"too_large_dropped", std::nullopt, "9223372036854775808",
                R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"},
        LegCase{"sign_only_dropped", std::nullopt, "-",
                R"({"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"})"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(OrderBody, TextThatIsNotUtf8IsRefused) {
  auto order = limit_buy();
  // The byte 0xFF occurs nowhere in UTF-8. The hex escape ends at P because P is no hex digit; a
  // letter from A to F there would be read into the escape.
  order.symbol = "AA\xffPL";
  auto body = order_body(order, "r");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, core::Error::Kind::Json);
}

TEST(ClosePositionBody, KeepsTheWebClientsMemberOrder) {
  auto with_account = close_position_body("A1", "PC-9", "MSFT", "gwt-uid-1000-x");
  ASSERT_TRUE(with_account);
  EXPECT_EQ(*with_account,
            R"({"positionKey":{"accountId":"A1","positionCode":"PC-9","symbol":"MSFT"},)"
            R"("requestId":"gwt-uid-1000-x"})");
  // Without an account the member is left out of positionKey, rather than written as an empty
  // text.
  auto without_account = close_position_body(std::nullopt, "PC-9", "MSFT", "r");
  ASSERT_TRUE(without_account);
  EXPECT_EQ(*without_account,
            R"({"positionKey":{"positionCode":"PC-9","symbol":"MSFT"},"requestId":"r"})");
}

TEST(RequestIds, FollowTheWebClientsForm) {
  const std::regex request_form(R"(gwt-uid-([0-9]{4})-suffix)");
  // The fixed 4 is the UUID version digit, and the 8, 9, a or b that opens the fourth group is the
  // variant.
  const std::regex uuid_form(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
  std::set<std::string> uuids;
  for (int i = 0; i < 200; ++i) {
    std::smatch match;
    // The match keeps iterators into this string, so the id needs a name and must outlive the use
    // of match[1].
    const auto id = request_id("suffix");
    ASSERT_TRUE(std::regex_match(id, match, request_form)) << id;
    const int n = std::stoi(match[1]);
    // The pattern alone would accept 0042; this bound demands a first digit other than zero.
    EXPECT_GE(n, 1000);
    EXPECT_LE(n, 9999);
    const auto uuid = random_uuid();
    EXPECT_TRUE(std::regex_match(uuid, uuid_form)) << uuid;
    uuids.insert(uuid);
  }
  // A set drops duplicates, so 200 entries after 200 draws means that no UUID came twice.
  EXPECT_EQ(uuids.size(), 200u);
}

}  // namespace
}  // namespace vornix::dxtrade
