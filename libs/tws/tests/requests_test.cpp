// Outgoing messages, byte for byte as the protocol notes give them.

#include <tws/requests.hpp>
#include <tws/wire.hpp>

#include "tws_test_support.hpp"

#include <gtest/gtest.h>

using namespace tws;
using tws::testing::from_notation;
using tws::testing::length_prefix;

namespace {

// The protocol notes' "LEN=.. payload" as bytes.
std::string frame_of(std::uint32_t length, std::string_view notation) {
  // The length is typed in by hand from the notes and not measured from the payload, so a wrong
  // prefix shows up as well as a wrong field. For reqPositions, 61\01\0 is "61", NUL, "1", NUL,
  // which makes the 5 bytes of 0x05.
  return length_prefix(length) + from_notation(notation);
}

// These are raw strings, so \0 stays two characters until from_notation turns it into a NUL byte.
// In an ordinary literal the start of \01001 would be read as the octal escape \010. The values
// must agree with limit_buy(), and the payload is 0x170, or 368, bytes long.
const char* const place_order_1001 =
    R"(3\01001\00\0AAPL\0STK\0\0\0\0\0SMART\0\0USD\0\0\0\0\0BUY\0100\0LMT\0150.25\0\0DAY\0\0DU123456\0\0)"
    R"(0\0\01\00\00\00\00\00\00\00\0\00\0\0\0\0\0\0\00\0\0-1\00\0\0\00\0\0\00\00\0\00\0\0\0\0\0\00\0\0\0\0)"
    R"(\00\0\0\0\0\0\0\0\0\0\0\00\0\0\00\00\0\0\00\0\00\00\00\00\0\01.7976931348623157e+308\0)"
    R"(1.7976931348623157e+308\01.7976931348623157e+308\01.7976931348623157e+308\0)"
    R"(1.7976931348623157e+308\00\0\0\0\01.7976931348623157e+308\0\0\0\0\00\00\00\0\02147483647\0)"
    R"(2147483647\00\0\0\0\00\00\02147483647\0)";

// The values match place_order_1001 field for field. Changing one here also breaks the 368 bytes
// and the quantity, price, tif and account expected in the later tests.
Order limit_buy() {
  Order o;
  o.action = "BUY";
  o.total_quantity = 100;
  o.order_type = "LMT";
  o.lmt_price = 150.25;
  o.tif = "DAY";
  o.account = "DU123456";
  return o;
}

}  // namespace

TEST(TwsRequests, EveryRequestMatchesTheProtocolExampleBytes) {
  Contract aapl = stock_contract("AAPL");
  struct Case {
    const char* name;
    std::string actual;
    std::string expected;
  };
  // The builders read through * return a result that may hold an error instead of bytes; the
  // others, such as req_positions, hand back the string itself. Ids and texts are chosen to match
  // the expected bytes, so both columns have to change together.
  const std::vector<Case> cases = {
      {"startApi client 0", *request::start_api(0), frame_of(0x08, R"(71\02\00\0\0)")},
      {"startApi client 7", *request::start_api(7), frame_of(0x08, R"(71\02\07\0\0)")},
      {"reqPositions", request::req_positions(), frame_of(0x05, R"(61\01\0)")},
      {"reqManagedAccts", request::req_managed_accounts(), frame_of(0x05, R"(17\01\0)")},
      {"reqIds", request::req_ids(1), frame_of(0x06, R"(8\01\01\0)")},
      {"reqAccountSummary",
       *request::req_account_summary(9001, "All", "NetLiquidation,TotalCashValue,BuyingPower"),
       frame_of(0x38, R"(62\01\09001\0All\0NetLiquidation,TotalCashValue,BuyingPower\0)")},
      {"cancelAccountSummary", request::cancel_account_summary(9001), frame_of(0x0a, R"(63\01\09001\0)")},
      {"cancelPositions", request::cancel_positions(), frame_of(0x05, R"(64\01\0)")},
      {"reqAllOpenOrders", request::req_all_open_orders(), frame_of(0x05, R"(16\01\0)")},
      {"reqPnL", *request::req_pnl(17, "DU123456", ""), frame_of(0x10, R"(92\017\0DU123456\0\0)")},
      {"cancelPnL", request::cancel_pnl(17), frame_of(0x06, R"(93\017\0)")},
      {"reqMatchingSymbols", *request::req_matching_symbols(42, "AAP"), frame_of(0x0a, R"(81\042\0AAP\0)")},
      {"reqContractDetails", *request::req_contract_details(43, aapl),
       frame_of(0x28, R"(9\08\043\00\0AAPL\0STK\0\0\0\0\0SMART\0\0USD\0\0\00\0\0\0\0)")},
      {"cancelOrder 1001", *request::cancel_order(1001), frame_of(0x14, R"(4\01001\0\0\02147483647\0)")},
      {"cancelOrder with a manual time", *request::cancel_order(1002, "20250102 10:00:00 US/Eastern"),
       frame_of(0x30, R"(4\01002\020250102 10:00:00 US/Eastern\0\02147483647\0)")},
      {"placeOrder 1001 LMT", *request::place_order(1001, aapl, limit_buy()), frame_of(0x170, place_order_1001)},
  };
  for (const auto& tc : cases) {
    // The frames are compared whole, prefix included. The field lists are built only when the
    // comparison fails: substr(4) drops the length prefix, and the split shows which field
    // differs, which raw bytes full of NULs would hide.
    EXPECT_EQ(tc.actual, tc.expected) << tc.name << "\n got fields:      "
                                      << ::testing::PrintToString(split_fields(tc.actual.substr(4)))
                                      << "\n expected fields: "
                                      << ::testing::PrintToString(split_fields(tc.expected.substr(4)));
  }
}

// Checks the layout by position, where the byte comparison above covers a single limit order. A
// market order must have as many fields as a limit order, with the unused ones empty and not left
// out.
TEST(TwsRequests, PlaceOrderHas118FieldsWithTheAnchorsInPlace) {
  Order market;
  market.action = "SELL";
  market.total_quantity = 10;
  market.order_type = "MKT";
  market.lmt_price = 99.0;  // ignored for a market order
  market.tif = "DAY";
  struct Case {
    const char* name;
    int order_id;
    Order order;
    // Payload size without the 4-byte length prefix, which is why 4 is added when it is compared.
    std::size_t bytes;
    std::string quantity, price, tif, account;
  };
  // The market order is 14 bytes shorter: one less for "10" against "100", six for the empty price
  // and eight for the empty account, but one more for "SELL" against "BUY". That gives 368 - 14 =
  // 354.
  const std::vector<Case> cases = {
      {"LMT", 1001, limit_buy(), 368, "100", "150.25", "DAY", "DU123456"},
      {"MKT, no account", 1002, market, 354, "10", "", "DAY", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto bytes = request::place_order(tc.order_id, stock_contract("AAPL"), tc.order);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), tc.bytes + 4);
    const auto fields = split_fields(bytes->substr(4));
    // Stops the test here on a wrong count, since the fixed indexes below reach up to 117. The
    // final NUL closes field 117 and does not open another one.
    ASSERT_EQ(fields.size(), 118u);
    EXPECT_EQ(fields[0], "3");
    EXPECT_EQ(fields[1], std::to_string(tc.order_id));
    EXPECT_EQ(fields[17], tc.quantity);
    EXPECT_EQ(fields[18], tc.order.order_type);
    EXPECT_EQ(fields[19], tc.price);
    EXPECT_EQ(fields[21], tc.tif);
    EXPECT_EQ(fields[23], tc.account);
    // This value sits among empty and 0 fields, so a field added before it and another dropped
    // after it would show here even though the count still came to 118.
    EXPECT_EQ(fields[45], "-1");
    EXPECT_EQ(fields[117], "2147483647");
  }
  // The MKT example is the LMT one with the four differences of the notes.
  auto mkt = split_fields(request::place_order(1002, stock_contract("AAPL"), market)->substr(4));
  auto lmt = split_fields(request::place_order(1001, stock_contract("AAPL"), limit_buy())->substr(4));
  for (std::size_t i = 0; i < 118; ++i) {
    // The skipped fields are order id, action, quantity, order type, price and account, in which
    // the two orders differ. The tif in field 21 is DAY in both and is therefore compared.
    if (i == 1 || i == 16 || i == 17 || i == 18 || i == 19 || i == 23) continue;
    EXPECT_EQ(mkt[i], lmt[i]) << "field " << i;
  }
}

// A NUL ends a field on the wire, so one inside a caller's text would split that field in two and
// shift those after it. The builder has to refuse such text and not cut it short.
TEST(TwsRequests, CallerTextThatCannotTravelFailsTheRequest) {
  // The explicit length keeps the text after the NUL; without it the string would end at "AA" and
  // the case would test nothing.
  const std::string nul_symbol("AA\0PL", 5);
  Order with_nul_account = limit_buy();
  // The literal is in two pieces because \0 followed by 34 would be read as the single octal
  // escape \034. Together they give 9 characters, the NUL being the fifth.
  with_nul_account.account = std::string("DU12\0" "3456", 9);

  struct Case {
    const char* name;
    Result<std::string> result;
    const char* names;  // the field the error names
  };
  // Covers a NUL in the middle and, for reqPnL, at the very end of the text. The last case has no
  // NUL: its symbol starts with the two UTF-8 bytes of a non-ASCII letter.
  const std::vector<Case> cases = {
      {"placeOrder symbol", request::place_order(1, stock_contract(nul_symbol), limit_buy()), "symbol"},
      {"placeOrder account", request::place_order(1, stock_contract("AAPL"), with_nul_account), "account"},
      {"reqMatchingSymbols", request::req_matching_symbols(1, nul_symbol), "search pattern"},
      {"reqContractDetails", request::req_contract_details(1, stock_contract(nul_symbol)), "symbol"},
      {"reqPnL", request::req_pnl(1, std::string("DU1\0", 4), ""), "account"},
      {"reqAccountSummary", request::req_account_summary(1, "All", std::string("Net\0Liq", 7)), "tag list"},
      {"placeOrder non-ASCII symbol", request::place_order(1, stock_contract("\xC3\x84PFEL"), limit_buy()),
       "symbol"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_FALSE(tc.result.has_value());
    EXPECT_EQ(tc.result.error().kind, Error::Kind::InvalidRequest);
    // The message has to name the offending field and also say that nothing went out.
    EXPECT_NE(tc.result.error().message.find(tc.names), std::string::npos) << tc.result.error().message;
    EXPECT_NE(tc.result.error().message.find("not sent"), std::string::npos) << tc.result.error().message;
  }
}

TEST(TwsRequests, PlaceOrderRefusesWhatItCannotEncode) {
  Order trailing = limit_buy();
  trailing.order_type = "TRAIL";
  Order no_price = limit_buy();
  no_price.lmt_price.reset();
  Order stop_without_stop_price = limit_buy();
  // The limit price of 150.25 is still set, so this shows that a limit does not stand in for the
  // missing stop price.
  stop_without_stop_price.order_type = "STP";
  Order stop_limit_without_limit = limit_buy();
  stop_limit_without_limit.order_type = "STP LMT";
  stop_limit_without_limit.lmt_price.reset();
  // With the stop price given, the limit is the only thing missing, so the error must be about the
  // limit.
  stop_limit_without_limit.aux_price = 148.5;
  Contract bag = stock_contract("AAPL");
  bag.sec_type = "BAG";
  const Contract aapl = stock_contract("AAPL");
  EXPECT_EQ(request::place_order(1, aapl, trailing).error().kind, Error::Kind::InvalidRequest);
  EXPECT_NE(request::place_order(1, aapl, no_price).error().message.find("limit price"), std::string::npos);
  EXPECT_NE(request::place_order(1, aapl, stop_without_stop_price).error().message.find("stop price"),
            std::string::npos);
  EXPECT_NE(request::place_order(1, aapl, stop_limit_without_limit).error().message.find("limit price"),
            std::string::npos);
  EXPECT_FALSE(request::place_order(1, bag, limit_buy()).has_value());
}

// Stop orders as @stoqey/ib (1.6.10, server version 193) lays them out: the
// same 118 fields as a limit order, orderType "STP" with the stop price in
// auxPrice and lmtPrice empty, or "STP LMT" with the limit in lmtPrice and
// the stop in auxPrice. A limit order's auxPrice stays empty.
TEST(TwsRequests, StopOrdersCarryTheStopPriceInAuxPrice) {
  struct Case {
    const char* name;
    std::string order_type;
    std::optional<double> limit, stop;
    // Eight values, compared with the half-open range from field 16 up to but not including 24.
    std::vector<std::string> fields_16_to_23;  // action .. account
  };
  // A missing price becomes an empty field, and 148.0 is written as "148" without decimals. In the
  // last case the stop price of 148.5 is set on the order but must not be sent.
  const std::vector<Case> cases = {
      {"STP", "STP", std::nullopt, 148.5, {"SELL", "100", "STP", "", "148.5", "DAY", "", "DU111"}},
      {"STP LMT", "STP LMT", 148.0, 148.5, {"SELL", "100", "STP LMT", "148", "148.5", "DAY", "", "DU111"}},
      {"LMT given a stop price", "LMT", 150.25, 148.5, {"SELL", "100", "LMT", "150.25", "", "DAY", "", "DU111"}},
  };
  Order reference = limit_buy();
  reference.action = "SELL";
  reference.account = "DU111";
  const auto reference_fields = split_fields(request::place_order(1001, stock_contract("AAPL"), reference)->substr(4));
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Order order = reference;
    order.order_type = tc.order_type;
    order.lmt_price = tc.limit;
    order.aux_price = tc.stop;
    const auto bytes = request::place_order(1001, stock_contract("AAPL"), order);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    const auto fields = split_fields(bytes->substr(4));
    ASSERT_EQ(fields.size(), 118u);
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 16, fields.begin() + 24), tc.fields_16_to_23);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Fields 18 to 20 hold order type, limit price and stop price, already checked above. The
      // rest must equal the limit order's, so a stop order changes nothing else in the message.
      if (i >= 18 && i <= 20) continue;
      EXPECT_EQ(fields[i], reference_fields[i]) << "field " << i;
    }
  }
}
