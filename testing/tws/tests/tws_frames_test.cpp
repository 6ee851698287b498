// The fake TWS writes what the protocol document shows TWS writing at server
// version 193, byte for byte.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "raw_tws_client.hpp"
#include "vornix/testing/tws_frames.hpp"

namespace vornix::testing {
namespace {

namespace f = tws_frames;

// "0:5 1:1001 3:AAPL ..." (index:value, values may hold spaces, empty
// indices omitted) as a list of count fields.
TwsFields indexed(std::size_t count, std::string_view text) {
  // Slots start out empty, so an index the text leaves out is expected to be an empty field.
  // Trailing ones depend on count alone: the open order text stops at 130, and its count of 133
  // adds empty fields 131 and 132.
  TwsFields out(count);
  std::size_t last = 0;
  bool first = true;
  std::size_t pos = 0;
  std::size_t current = 0;
  std::string value;
  // Stores the finished value under the index that opened it. Until a first index has been seen
  // there is nowhere to store, so empty text gives count empty fields. An index of count or more
  // makes at() throw instead of growing the list.
  auto flush = [&] {
    if (!first) out.at(current) = value;
  };
  while (pos < text.size()) {
    // An index token starts the text or follows a space, and grows.
    std::size_t digits = pos;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // The colon and the leading space together keep colons inside values from splitting them. In
    // "27:20250102:0400-..." the digits 20250102 are followed by a colon but preceded by one too,
    // so they stay part of value 27.
    bool token = digits > pos && digits < text.size() && text[digits] == ':' &&
                 (pos == 0 || text[pos - 1] == ' ');
    if (token) {
      auto index = static_cast<std::size_t>(std::stoul(std::string(text.substr(pos, digits - pos))));
      // A number with a colon that does not exceed the last index falls through and is copied as
      // value text. After index 28, " 10:15" would stay in the value, while " 30:01" would start
      // field 30, so indices must be written in ascending order.
      if (first || index > last) {
        // Drops just the one space that separates this token from the previous value. For "4: 5:"
        // the value collected for 4 is that single space, which leaves the field empty.
        if (!first && !value.empty() && value.back() == ' ') value.pop_back();
        flush();
        first = false;
        last = current = index;
        value.clear();
        pos = digits + 1;
        continue;
      }
    }
    value.push_back(text[pos++]);
  }
  // The last value has no following token to close it, so it is trimmed and stored here.
  if (!value.empty() && value.back() == ' ') value.pop_back();
  flush();
  return out;
}

// Shared by the orderStatus and openOrder cases and by the field count check, so a changed value
// must be changed in each expected text. For example, client_id 7 shows up at index 24 of the open
// order and perm_id at index 25. SMART and USD are expected at 9 and 10 without being set here.
const TwsOrder example_order = [] {
  TwsOrder o;
  o.order_id = 1001;
  o.client_id = 7;
  o.perm_id = 123456789;
  o.account = "DU111111";
  o.con_id = 265598;
  o.symbol = "AAPL";
  o.trading_class = "NMS";
  o.action = "BUY";
  o.quantity = 100;
  o.order_type = "LMT";
  o.limit_price = 150.25;
  o.tif = "DAY";
  o.status = "Submitted";
  return o;
}();

// The single sec_ids pair appears at indices 32 and 33 of the expected text, after the 1 at index
// 31. Another pair would no longer match that text or the count of 44.
const TwsContractDetails example_contract = [] {
  TwsContractDetails d;
  d.symbol = "AAPL";
  d.market_name = "NMS";
  d.trading_class = "NMS";
  d.con_id = 265598;
  d.long_name = "APPLE INC";
  d.primary_exchange = "NASDAQ";
  d.industry = "Technology";
  d.category = "Computers";
  d.subcategory = "Computers";
  d.trading_hours = "20250102:0400-20250102:2000;20250103:0400-20250103:2000;20250104:CLOSED";
  d.liquid_hours = "20250102:0930-20250102:1600;20250103:0930-20250103:1600;20250104:CLOSED";
  d.sec_ids = {{"ISIN", "US0378331005"}};
  d.market_rule_ids = "26,26,26,26";
  return d;
}();

// The pieces are joined by the compiler, so each needs its trailing space; without it the next
// index would be read as part of the value before it.
const std::string open_order_example =
    "0:5 1:1001 2:265598 3:AAPL 4:STK 6:0.0 9:SMART 10:USD 11:AAPL 12:NMS 13:BUY 14:100 15:LMT "
    "16:150.25 17:0.0 18:DAY 20:DU111111 22:0 24:7 25:123456789 26:0 27:0 28:0.0 39:0 41:-1 "
    "42:0 49:0 50:0 51:0 53:3 54:0 55:0 57:0 58:0 60:0 63:0 64:0 70:0 71:0 72:0 77:0 80:0 "
    "81:0 83:0 84:0 85:Submitted 100:0 101:0 102:0 110:0 115:0 116:0 117:0 121:0 128:0 130:0";

// Empty fields are spelled out here ("4: 5:"), which indexed() treats the same as leaving them
// out. Value 20 holds a space and values 27 and 28 hold colons.
const std::string contract_data_example =
    "0:10 1:43 2:AAPL 3:STK 4: 5: 6:0.0 7: 8:SMART 9:USD 10:AAPL 11:NMS 12:NMS 13:265598 "
    "14:0.01 15: 16:ACTIVETIM,AD,ALERT,ALLOC,AVGCOST,LMT,MKT,STP 17:SMART,AMEX,NYSE,ISLAND "
    "18:1 19:0 20:APPLE INC 21:NASDAQ 22: 23:Technology 24:Computers 25:Computers "
    "26:US/Eastern 27:20250102:0400-20250102:2000;20250103:0400-20250103:2000;20250104:CLOSED "
    "28:20250102:0930-20250102:1600;20250103:0930-20250103:1600;20250104:CLOSED 29: 30: "
    "31:1 32:ISIN 33:US0378331005 34:1 35: 36: 37:26,26,26,26 38: 39:COMMON 40:0.0001 "
    "41:0.0001 42:100 43:0";

TEST(TwsFrames, AnswersMatchTheDocumentedBytes) {
  struct Case {
    const char* name;
    std::string built;     // what the fake writes
    std::string expected;  // the document's bytes
    std::size_t documented_length;
  };
  TwsExecution fill;
  fill.order_id = 1001;
  fill.con_id = 265598;
  fill.symbol = "AAPL";
  fill.trading_class = "NMS";
  fill.exec_id = "0000e0d5.6543a1b2.01.01";
  fill.time = "20250102 10:15:30 US/Eastern";
  fill.account = "DU111111";
  fill.side = "BOT";
  fill.shares = 100;
  fill.price = 150.25;
  fill.perm_id = 123456789;
  fill.client_id = 7;
  fill.cum_qty = 100;
  fill.avg_price = 150.25;
  // The backslashes are doubled so that wire() receives a backslash and a zero. A plain "\01" in
  // an ordinary literal would be an octal escape for byte 1, not a NUL followed by the digit 1.
  const std::string exec_text =
      "11\\0-1\\01001\\0265598\\0AAPL\\0STK\\0\\00.0\\0\\0\\0ISLAND\\0USD\\0AAPL\\0NMS\\0"
      "0000e0d5.6543a1b2.01.01\\0"
      "20250102 10:15:30 US/Eastern\\0DU111111\\0ISLAND\\0BOT\\0100\\0150.25\\0123456789\\07\\00\\0100\\0"
      "150.25\\0\\0\\0\\0\\01\\00\\0";
  const std::string samples_text =
      "79\\042\\02\\0265598\\0AAPL\\0STK\\0NASDAQ\\0USD\\02\\0OPT\\0WAR\\0APPLE INC\\0\\0"
      "38708077\\0AAPL\\0STK\\0MEXI\\0MXN\\00\\0APPLE INC\\0\\0";
  // Only the id is set here, and only the account on the position below. The other expected
  // values, such as 1.0 and USD, are not supplied by the test, so it also pins what the types and
  // frame functions fill in themselves.
  TwsCommission commission;
  commission.exec_id = "0000e0d5.6543a1b2.01.01";
  TwsPosition position;
  position.account = "DU111111";

  // The lengths exclude the 4-byte prefix: the nextValidId payload is "9", "1" and "1001" with a
  // NUL each, 2 + 2 + 5 = 9 bytes. The handshake reply is compared without frame() because it
  // already carries its prefix.
  const std::vector<Case> cases = {
      {"managedAccounts", f::frame(f::managed_accounts({"DU111111", "DU222222"})),
       with_length(wire(R"(15\01\0DU111111,DU222222\0)")), 0x17},
      {"nextValidId", f::frame(f::next_valid_id(1001)), with_length(wire(R"(9\01\01001\0)")), 0x09},
      {"errMsg notice", f::frame(f::error(-1, 2104, "Market data farm connection is OK:usfarm")),
       with_length(wire(R"(4\02\0-1\02104\0Market data farm connection is OK:usfarm\0\0)")), 0x36},
      {"errMsg cancel", f::frame(f::error(1001, 202, "Order Canceled - reason:")),
       with_length(wire(R"(4\02\01001\0202\0Order Canceled - reason:\0\0)")), 0x27},
      {"accountSummary",
       f::frame(f::account_summary(9001, {"DU111111", "NetLiquidation", "100000.00", "USD", false})),
       with_length(wire(R"(63\01\09001\0DU111111\0NetLiquidation\0100000.00\0USD\0)")), 0x30},
      {"accountSummaryEnd", f::frame(f::account_summary_end(9001)), with_length(wire(R"(64\01\09001\0)")),
       0x0a},
      {"positionEnd", f::frame(f::position_end()), with_length(wire(R"(62\01\0)")), 0x05},
      {"orderStatus", f::frame(f::order_status(example_order)),
       with_length(wire(R"(3\01001\0Submitted\00\0100\00\0123456789\00\00\07\0\00\0)")), 0x2c},
      {"openOrderEnd", f::frame(f::open_order_end()), with_length(wire(R"(53\01\0)")), 0x05},
      {"commissionReport", f::frame(f::commission_report(commission)),
       with_length(wire(R"(59\01\00000e0d5.6543a1b2.01.01\01.0\0USD\01.7976931348623157E308\01.7976931348623157E308\00\0)")),
       0x55},
      {"pnl", f::frame(f::pnl(17, TwsPnl{})), with_length(wire(R"(94\017\0-25.5\0310.75\00.0\0)")), 0x17},
      {"contractDataEnd", f::frame(f::contract_data_end(43)), with_length(wire(R"(52\01\043\0)")), 0x08},
      {"position", f::frame(f::position(position)),
       from_hex("00 00 00 44 36 31 00 33 00 44 55 31 31 31 31 31"
                "31 00 32 36 35 35 39 38 00 41 41 50 4c 00 53 54"
                "4b 00 00 30 2e 30 00 00 00 4e 41 53 44 41 51 00"
                "55 53 44 00 41 41 50 4c 00 4e 4d 53 00 31 30 30"
                "00 31 35 30 2e 32 35 00"),
       0x44},
      {"handshake reply", f::handshake_reply(193, "20250102 09:30:01 EST"),
       from_hex("00 00 00 1a 31 39 33 00 32 30 32 35 30 31 30 32 20 30 39 3a 33 30 3a 30 31 20 45 53 54 00"),
       0x1a},
      {"openOrder", f::frame(f::open_order(example_order)),
       with_length(f::payload(indexed(133, open_order_example))), 0x100},
      {"execDetails", f::frame(f::exec_details(fill)), with_length(wire(exec_text)), 0},
      {"symbolSamples", f::frame(f::symbol_samples(42, {{265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT", "WAR"}, "APPLE INC", ""},
                                                       {38708077, "AAPL", "STK", "MEXI", "MXN", {}, "APPLE INC", ""}})),
       with_length(wire(samples_text)), 0},
      {"contractData", f::frame(f::contract_data(43, example_contract)),
       with_length(f::payload(indexed(44, contract_data_example))), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built, c.expected);
    // Checks the expected bytes, not the built ones, so a slip in copying the text shows up
    // separately. A length of 0 means there is none to compare.
    if (c.documented_length != 0) { EXPECT_EQ(c.expected.size(), 4 + c.documented_length); }
  }
  // Field counts the document states.
  EXPECT_EQ(f::open_order(example_order).size(), 133u);
  // Empty fields count too, including the four in a row after the average price.
  EXPECT_EQ(f::exec_details(fill).size(), 32u);
  EXPECT_EQ(f::contract_data(43, example_contract).size(), 44u);
  // 3 leading fields, 10 for the first contract with its two derivative types, and 8 for the
  // second with none make 21.
  EXPECT_EQ(f::symbol_samples(42, {{265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT", "WAR"}, "APPLE INC", ""},
                                   {38708077, "AAPL", "STK", "MEXI", "MXN", {}, "APPLE INC", ""}})
                .size(),
            21u);
}

TEST(TwsFrames, HandshakeFramingAndNumberTexts) {
  EXPECT_EQ(f::handshake("v100..193"),
            from_hex("41 50 49 00 00 00 00 09 76 31 30 30 2e 2e 31 39 33"));

  // A payload splits into its fields; one without the final NUL does not split.
  EXPECT_EQ(f::split(wire(R"(71\02\07\0\0)")), (TwsFields{"71", "2", "7", ""}));
  // A lone NUL is one empty field, whereas text with no bytes at all, checked below, has no final
  // NUL and is rejected.
  EXPECT_EQ(f::split(wire(R"(\0)")), (TwsFields{""}));
  EXPECT_FALSE(f::split("71"));
  EXPECT_FALSE(f::split(""));
  EXPECT_EQ(f::frame({"71", "2", "0", ""}), from_hex("00 00 00 08 37 31 00 32 00 30 00 00"));

  // An empty shortest means that only the java text is checked for that value.
  struct Number {
    double value;
    std::string java;
    std::string shortest;
  };
  // The java text keeps at least one decimal and turns to an exponent for very small and large
  // values: 0.01 stays plain, 1e-4 becomes 1.0E-4 and 12345678 becomes 1.2345678E7. Negative zero
  // loses its sign in both forms.
  const std::vector<Number> numbers = {
      {0, "0.0", "0"},
      {-0.0, "0.0", "0"},
      {1, "1.0", "1"},
      {150.25, "150.25", "150.25"},
      {-25.5, "-25.5", "-25.5"},
      {0.01, "0.01", "0.01"},
      {1e-4, "1.0E-4", "0.0001"},
      {12345678, "1.2345678E7", "12345678"},
      {DBL_MAX, "1.7976931348623157E308", std::string()},
  };
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.java);
    EXPECT_EQ(f::java_double(n.value), n.java);
    if (!n.shortest.empty()) { EXPECT_EQ(f::shortest(n.value), n.shortest); }
  }
  EXPECT_EQ(f::java_double(INFINITY), "Infinity");
  // An absent value is written as dbl_max_text; a present one gets the ordinary java text.
  EXPECT_EQ(f::java_or_unset(std::nullopt), f::dbl_max_text);
  EXPECT_EQ(f::java_or_unset(2.5), "2.5");
}

}  // namespace
}  // namespace vornix::testing
