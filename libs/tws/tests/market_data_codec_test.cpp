// The market data messages: requests byte for byte, answers field for field.

#include <tws/answers.hpp>
#include <tws/requests.hpp>
#include <tws/wire.hpp>

#include "tws_test_support.hpp"

#include <gtest/gtest.h>

using namespace tws;
using tws::testing::payload_of;

TEST(TwsMarketData, RequestsCarryEveryFieldOfServerVersion193) {
  Contract with_id = stock_contract("MSFT");
  // The id and the primary exchange fill fields 3 and 11, which stay empty for the plain contract
  // of the first case: an unknown id is sent as an empty field, not as 0.
  with_id.con_id = 272093;
  with_id.primary_exchange = "NASDAQ";
  struct Case {
    const char* name;
    std::string actual;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"reqMktData, contract id unknown", *request::req_mkt_data(7, stock_contract("AAPL")),
       {"1", "11", "7", "", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "0", "0", ""}},
      {"reqMktData, contract id known", *request::req_mkt_data(8, with_id),
       {"1", "11", "8", "272093", "MSFT", "STK", "", "", "", "", "SMART", "NASDAQ", "USD", "", "", "0", "", "0",
        "0", ""}},
      {"cancelMktData", request::cancel_mkt_data(7), {"2", "1", "7"}},
      {"reqMarketDataType delayed", request::req_market_data_type(3), {"59", "1", "3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole frames, so a wrong length prefix fails as well as a wrong field.
    EXPECT_EQ(c.actual, frame(payload_of(c.expected)));
  }
  // The explicit length keeps the NUL and the B after it. NUL ends a field on the wire, so this
  // symbol would travel as two fields and shift all that follow.
  auto bad = request::req_mkt_data(9, stock_contract(std::string("A\0B", 3)));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, Error::Kind::InvalidRequest);
}

TEST(TwsMarketData, AnswersDecodeToTheirRecords) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::variant<TickPrice, MarketDataType, TickOther> expected;
  };
  // A price of -1.0 decodes to no price at all, and a version 1 tick leaves the size unset.
  // Members not named in an expected record keep their defaults, so they are compared too.
  // tickReqParams has no version field: its ticker id is the second field, where the other
  // messages have it third.
  const std::vector<Case> cases = {
      {"tickPrice v6 bid", {"1", "6", "7", "1", "150.2", "300", "1"},
       TickPrice{.ticker_id = 7, .tick_type = 1, .price = 150.2, .size = 300, .attr_mask = 1}},
      {"tickPrice delayed ask", {"1", "6", "7", "67", "150.3", "100", "0"},
       TickPrice{.ticker_id = 7, .tick_type = 67, .price = 150.3, .size = 100}},
      {"tickPrice -1 is no price", {"1", "6", "7", "1", "-1.0", "0", "0"},
       TickPrice{.ticker_id = 7, .tick_type = 1, .price = std::nullopt, .size = 0}},
      {"tickPrice v1 without size", {"1", "1", "7", "4", "1.0E2"},
       TickPrice{.ticker_id = 7, .tick_type = 4, .price = 100.0}},
      {"marketDataType delayed", {"58", "1", "7", "3"}, MarketDataType{.ticker_id = 7, .type = 3}},
      {"tickSize", {"2", "6", "7", "8", "12345"}, TickOther{.ticker_id = 7, .message_id = 2}},
      {"tickGeneric", {"45", "6", "7", "49", "0.0"}, TickOther{.ticker_id = 7, .message_id = 45}},
      {"tickString", {"46", "6", "7", "45", "1735830000"}, TickOther{.ticker_id = 7, .message_id = 46}},
      {"tickSnapshotEnd", {"57", "1", "7"}, TickOther{.ticker_id = 7, .message_id = 57}},
      {"tickReqParams", {"81", "7", "0.01", "9c0001", "3"}, TickOther{.ticker_id = 7, .message_id = 81}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_answer(payload_of(c.fields));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    // No field may be left over, not even for a TickOther, which is checked for nothing but its
    // ticker id and message number.
    EXPECT_EQ(decoded->extra_fields, 0u);
    std::visit(
        [&](const auto& expected) {
          using T = std::decay_t<decltype(expected)>;
          // The type of the expected record selects the alternative to look for; a null pointer
          // means the message was decoded as something else. The ASSERT leaves just this lambda,
          // which is enough to protect the dereference below.
          const T* actual = std::get_if<T>(&decoded->answer);
          ASSERT_NE(actual, nullptr) << "decoded as another answer";
          EXPECT_EQ(*actual, expected);
        },
        c.expected);
  }
  // The fields stop after the ticker id. The decoder must report an error that names the message,
  // not return a tick with made-up values.
  auto short_tick = decode_answer(payload_of({"1", "6", "7"}));
  ASSERT_FALSE(short_tick.has_value());
  EXPECT_NE(short_tick.error().message.find("tickPrice"), std::string::npos) << short_tick.error().message;
}
