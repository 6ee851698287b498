// Incoming messages: every answer the client reads, decoded from the protocol
// examples, with the variants and faults a decoder must survive.

#include <tws/answers.hpp>
#include <tws/codes.hpp>
#include <tws/wire.hpp>

#include "tws_test_support.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tws;
using tws::testing::from_notation;
using tws::testing::payload_of;
using tws::testing::sparse_fields;

namespace {

// Decodes a payload that must be exactly one T with no field left over. The checks are EXPECTs
// because gtest's ASSERT macros need a function returning void; after a failure the caller gets a
// default T, so its own comparisons still run without touching an absent value.
template <typename T>
T decode_as(const std::string& payload) {
  auto decoded = decode_answer(payload);
  EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error().message);
  if (!decoded) return T{};
  EXPECT_EQ(decoded->extra_fields, 0u) << "every field consumed";
  const T* value = std::get_if<T>(&decoded->answer);
  EXPECT_NE(value, nullptr) << "decoded as another answer";
  return value ? *value : T{};
}

// The openOrder of the protocol example: order 1001, plain LMT, Submitted.
std::vector<std::string> open_order_1001() {
  // The pairs are field index and text, with the message id at index 0. The indices of the 133
  // fields not listed are empty fields. The tests below address fields by these same indices, so
  // moving one here means changing them there too.
  return sparse_fields(133, {{0, "5"},       {1, "1001"},     {2, "265598"},    {3, "AAPL"},     {4, "STK"},
                             {6, "0.0"},     {9, "SMART"},    {10, "USD"},      {11, "AAPL"},    {12, "NMS"},
                             {13, "BUY"},    {14, "100"},     {15, "LMT"},      {16, "150.25"},  {17, "0.0"},
                             {18, "DAY"},    {20, "DU111111"}, {22, "0"},       {24, "7"},       {25, "123456789"},
                             {26, "0"},      {27, "0"},       {28, "0.0"},      {39, "0"},       {41, "-1"},
                             {42, "0"},      {49, "0"},       {50, "0"},        {51, "0"},       {53, "3"},
                             {54, "0"},      {55, "0"},       {57, "0"},        {58, "0"},       {60, "0"},
                             {63, "0"},      {64, "0"},       {70, "0"},        {71, "0"},       {72, "0"},
                             {77, "0"},      {80, "0"},       {81, "0"},        {83, "0"},       {84, "0"},
                             {85, "Submitted"}, {100, "0"},   {101, "0"},       {102, "0"},      {110, "0"},
                             {115, "0"},     {116, "0"},      {117, "0"},       {121, "0"},      {128, "0"},
                             {130, "0"}});
}

std::vector<std::string> contract_data_aapl() {
  // Two of these fields are counts: field 31 announces the single pair in fields 32 and 33, and
  // field 43, the last one, announces an empty list.
  return sparse_fields(
      44, {{0, "10"},          {1, "43"},          {2, "AAPL"},         {3, "STK"},
           {6, "0.0"},         {8, "SMART"},       {9, "USD"},          {10, "AAPL"},
           {11, "NMS"},        {12, "NMS"},        {13, "265598"},      {14, "0.01"},
           {16, "ACTIVETIM,AD,ALERT,ALLOC,AVGCOST,LMT,MKT,STP"},        {17, "SMART,AMEX,NYSE,ISLAND"},
           {18, "1"},          {19, "0"},          {20, "APPLE INC"},   {21, "NASDAQ"},
           {23, "Technology"}, {24, "Computers"},  {25, "Computers"},   {26, "US/Eastern"},
           {27, "20250102:0400-20250102:2000;20250103:0400-20250103:2000;20250104:CLOSED"},
           {28, "20250102:0930-20250102:1600;20250103:0930-20250103:1600;20250104:CLOSED"},
           {31, "1"},          {32, "ISIN"},       {33, "US0378331005"}, {34, "1"},
           {37, "26,26,26,26"}, {39, "COMMON"},    {40, "0.0001"},      {41, "0.0001"},
           {42, "100"},        {43, "0"}});
}

// Inserts `group` before field `at` of the plain openOrder, after setting `changes`.
std::vector<std::string> open_order_with(std::vector<std::pair<std::size_t, std::string>> changes, std::size_t at,
                                         std::vector<std::string> group) {
  auto fields = open_order_1001();
  // The changes go in before the group, while their indices still match the plain layout. With
  // {76, "D"} and the group {"0.5"} at 77, the old field 77 moves to 78 and the status from 85 to
  // 86.
  for (auto& [i, v] : changes) fields[i] = v;
  fields.insert(fields.begin() + static_cast<long>(at), group.begin(), group.end());
  return fields;
}

}  // namespace

TEST(TwsAnswers, PositionFromTheExampleBytes) {
  const unsigned char bytes[] = {
      0x36, 0x31, 0x00, 0x33, 0x00, 0x44, 0x55, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x00, 0x32, 0x36, 0x35, 0x35,
      0x39, 0x38, 0x00, 0x41, 0x41, 0x50, 0x4c, 0x00, 0x53, 0x54, 0x4b, 0x00, 0x00, 0x30, 0x2e, 0x30, 0x00, 0x00,
      0x00, 0x4e, 0x41, 0x53, 0x44, 0x41, 0x51, 0x00, 0x55, 0x53, 0x44, 0x00, 0x41, 0x41, 0x50, 0x4c, 0x00, 0x4e,
      0x4d, 0x53, 0x00, 0x31, 0x30, 0x30, 0x00, 0x31, 0x35, 0x30, 0x2e, 0x32, 0x35, 0x00};
  // The length is passed because the payload holds NULs; built from the pointer alone, the string
  // would end at the first one.
  const std::string payload(reinterpret_cast<const char*>(bytes), sizeof bytes);
  // Guards the table itself: 0x44 is 68 bytes, so a byte lost or added in an edit shows here and
  // not as a puzzling field mismatch.
  ASSERT_EQ(payload.size(), 0x44u);
  const auto p = decode_as<Position>(payload);
  EXPECT_EQ(p.account, "DU111111");
  EXPECT_EQ(p.contract.con_id, 265598);
  EXPECT_EQ(p.contract.symbol, "AAPL");
  EXPECT_EQ(p.contract.sec_type, "STK");
  EXPECT_EQ(p.contract.strike, 0.0);
  EXPECT_EQ(p.contract.exchange, "NASDAQ");
  EXPECT_EQ(p.contract.currency, "USD");
  EXPECT_EQ(p.contract.local_symbol, "AAPL");
  EXPECT_EQ(p.contract.trading_class, "NMS");
  EXPECT_EQ(p.position, 100);
  EXPECT_EQ(p.avg_cost, 150.25);
}

TEST(TwsAnswers, ShortAnswersFromTheExamples) {
  // In this notation \0 stands for the NUL that ends a field. The literals are raw because an
  // ordinary one would read \01 as a single octal escape, whereas here it is a NUL followed by the
  // digit 1.
  EXPECT_EQ(decode_as<ManagedAccounts>(from_notation(R"(15\01\0DU111111,DU222222\0)")).accounts,
            (std::vector<std::string>{"DU111111", "DU222222"}));
  // Empty names, whether between two commas or after the last one, are dropped and not returned as
  // accounts.
  EXPECT_EQ(decode_as<ManagedAccounts>(from_notation(R"(15\01\0DU1,,DU2,\0)")).accounts,
            (std::vector<std::string>{"DU1", "DU2"}));
  EXPECT_EQ(decode_as<NextValidId>(from_notation(R"(9\01\01001\0)")).order_id, 1001);

  const auto farm = decode_as<Notice>(from_notation(R"(4\02\0-1\02104\0Market data farm connection is OK:usfarm\0\0)"));
  EXPECT_EQ(farm, (Notice{-1, 2104, "Market data farm connection is OK:usfarm", ""}));
  // A notice of this kind only reports on a connection, so its code must not be taken as the end
  // of a request.
  EXPECT_FALSE(ends_request(farm.code));
  const auto cancelled = decode_as<Notice>(from_notation(R"(4\02\01001\0202\0Order Canceled - reason:\0\0)"));
  EXPECT_EQ(cancelled, (Notice{1001, 202, "Order Canceled - reason:", ""}));

  EXPECT_EQ(decode_as<AccountSummaryRow>(
                from_notation(R"(63\01\09001\0DU111111\0NetLiquidation\0100000.00\0USD\0)")),
            (AccountSummaryRow{9001, "DU111111", "NetLiquidation", "100000.00", "USD"}));
  EXPECT_EQ(decode_as<AccountSummaryEnd>(from_notation(R"(64\01\09001\0)")).req_id, 9001);
  // These two answers carry nothing to compare; the checks inside decode_as (right type, no field
  // left over) are the whole test.
  decode_as<PositionEnd>(from_notation(R"(62\01\0)"));
  decode_as<OpenOrderEnd>(from_notation(R"(53\01\0)"));
  EXPECT_EQ(decode_as<ExecDetailsEnd>(from_notation(R"(55\01\05001\0)")).req_id, 5001);
  EXPECT_EQ(decode_as<ContractDataEnd>(from_notation(R"(52\01\043\0)")).req_id, 43);

  // There is no version field here, unlike in the messages above: 1001 directly after the message
  // id is already the order id.
  const auto status = decode_as<OrderStatus>(from_notation(R"(3\01001\0Submitted\00\0100\00\0123456789\00\00\07\0\00\0)"));
  EXPECT_EQ(status, (OrderStatus{1001, "Submitted", 0, 100, 0, 123456789, 0, 0, 7, "", 0}));

  const auto commission = decode_as<CommissionReport>(from_notation(
      R"(59\01\00000e0d5.6543a1b2.01.01\01.0\0USD\01.7976931348623157E308\01.7976931348623157E308\00\0)"));
  // 1.7976931348623157E308 is the largest double, sent in place of a value that is not set. It
  // must become nullopt, or it would pass for a real amount.
  EXPECT_EQ(commission, (CommissionReport{"0000e0d5.6543a1b2.01.01", 1.0, "USD", std::nullopt, std::nullopt, 0}));

  // A zero is a real value and stays 0.0. The next check shows the two forms of "not set", the
  // largest double and an empty field, both giving nullopt.
  EXPECT_EQ(decode_as<PnL>(from_notation(R"(94\017\0-25.5\0310.75\00.0\0)")), (PnL{17, -25.5, 310.75, 0.0}));
  EXPECT_EQ(decode_as<PnL>(from_notation(R"(94\017\0-25.5\01.7976931348623157E308\0\0)")),
            (PnL{17, -25.5, std::nullopt, std::nullopt}));
}

TEST(TwsAnswers, OpenOrderFromTheExample) {
  const auto payload = payload_of(open_order_1001());
  // The 133 fields need 133 closing NULs and their texts add up to 123 characters, together 256. A
  // changed value in open_order_1001 of another length changes this number.
  ASSERT_EQ(payload.size(), 256u);
  const auto m = decode_as<OpenOrder>(payload);
  EXPECT_EQ(m.order_id, 1001);
  EXPECT_EQ(m.contract.con_id, 265598);
  EXPECT_EQ(m.contract.symbol, "AAPL");
  EXPECT_EQ(m.contract.sec_type, "STK");
  EXPECT_EQ(m.contract.exchange, "SMART");
  EXPECT_EQ(m.contract.currency, "USD");
  EXPECT_EQ(m.order.action, "BUY");
  EXPECT_EQ(m.order.total_quantity, 100);
  EXPECT_EQ(m.order.order_type, "LMT");
  EXPECT_EQ(m.order.lmt_price, 150.25);
  EXPECT_EQ(m.order.aux_price, 0.0);
  EXPECT_EQ(m.order.tif, "DAY");
  EXPECT_EQ(m.order.account, "DU111111");
  EXPECT_EQ(m.order.client_id, 7);
  EXPECT_EQ(m.order.perm_id, 123456789);
  EXPECT_EQ(m.order.parent_id, 0);
  EXPECT_EQ(m.state.status, "Submitted");
  // The plain order has no text in the commission field, and empty means not set here; the aux
  // price above was sent as "0.0" and is therefore a real zero.
  EXPECT_EQ(m.state.commission, std::nullopt);
  EXPECT_EQ(m.state.warning_text, "");
}

// The status is field 85 only in the plain layout. A count or a non-empty type earlier in the
// message announces further fields, and a decoder that misjudges the length of one group reads the
// status from the wrong place. Groups after the status, such as the conditions counted in field
// 102, are covered by decode_as, which fails on leftover fields.
TEST(TwsAnswers, OpenOrderStatusIsFoundWhateverGroupsComeBeforeIt) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
  };
  // Field indices refer to the plain layout; each group goes in front of the
  // field that follows it there.
  const std::vector<Case> cases = {
      {"delta-neutral", open_order_with({{61, "LMT"}}, 63, {"12345", "", "", "", "", "0", "0", ""})},
      {"two combo legs, prices and routing params",
       [] {
         auto f = open_order_1001();
         // Fields 70, 71 and 72 are the counts of legs, leg prices and routing parameters. Each
         // list directly follows its own count: eight fields per leg, one per price, two per
         // parameter.
         f[70] = "2";
         f[71] = "2";
         f[72] = "1";
         // Inserted from the back so that indices stay valid.
         f.insert(f.begin() + 73, {"NonGuaranteed", "1"});
         f.insert(f.begin() + 72, {"1.5", ""});
         f.insert(f.begin() + 71, {"1", "1", "BUY", "SMART", "0", "0", "", "-1",
                                   "2", "1", "SELL", "SMART", "0", "0", "", "-1"});
         // The three groups add 16, 2 and 2 fields, so the status ends up at index 105 instead of
         // 85.
         return f;
       }()},
      {"scale", open_order_with({{75, "0.05"}}, 76, {"", "", "", "0", "", "", "0"})},
      {"hedge", open_order_with({{76, "D"}}, 77, {"0.5"})},
      {"delta-neutral contract", open_order_with({{81, "1"}}, 82, {"1", "0.5", "100.0"})},
      {"algo with two params", open_order_with({{82, "Adaptive"}}, 83, {"2", "adaptivePriority", "Normal", "a", "b"})},
      {"PEG BENCH", open_order_with({{15, "PEG BENCH"}}, 102, {"1", "0", "0.1", "0.2", "SMART"})},
      {"a price condition", open_order_with({{102, "1"}}, 103,
                                             {"1", "a", "1", "150.0", "265598", "SMART", "0", "0", "0"})},
      {"a time and an execution condition",
       open_order_with({{102, "2"}}, 103,
                       {"3", "o", "1", "20250102 10:00:00 US/Eastern", "5", "a", "STK", "SMART", "AAPL", "0", "0"})},
      {"Infinity and unset sentinels", open_order_with({{124, "Infinity"}, {119, "2147483647"},
                                                        {114, "1.7976931348623157E308"}}, 0, {})},
  };
  // The condition cases end with two fields that come once after the whole list and not once per
  // condition: 4 + 5 + 2 makes the 11 fields of the time and execution case. The last case inserts
  // an empty group, so it changes values only.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto payload = payload_of(tc.fields);
    const auto m = decode_as<OpenOrder>(payload);
    EXPECT_EQ(m.state.status, "Submitted");
    EXPECT_EQ(m.order_id, 1001);
    // Only checked for being present, since one case replaces LMT with another order type.
    EXPECT_FALSE(m.order.order_type.empty());
  }
}

TEST(TwsAnswers, OrderCountsThatCannotFitAreErrorsNotAllocations) {
  // The counts are wrong for a message with 133 fields: just 62 follow field 70, so it can hold
  // neither two billion legs nor 99999 prices. A count has to be checked against what is there
  // before memory is reserved for it. The plain order has no conditions, so a 7 in field 102 would
  // turn the ordinary fields after it into condition data.
  for (auto [index, value] : std::vector<std::pair<std::size_t, std::string>>{
           {70, "2000000000"}, {70, "-1"}, {71, "99999"}, {72, "5000"}, {102, "7"}}) {
    auto fields = open_order_1001();
    fields[index] = value;
    const auto payload = payload_of(fields);
    auto decoded = decode_answer(payload);
    EXPECT_FALSE(decoded.has_value()) << "field " << index << " = " << value;
  }
  auto fields = open_order_1001();
  fields[102] = "1";
  // The length of a condition depends on its type, so nothing after an unknown type can be
  // located. The decoder has to give up on the message, and its error must name the type.
  fields.insert(fields.begin() + 103, {"99", "a"});
  const auto unknown_condition = payload_of(fields);
  auto decoded = decode_answer(unknown_condition);
  // An ASSERT, because the next line calls error(), which needs a failed result.
  ASSERT_FALSE(decoded.has_value());
  EXPECT_NE(decoded.error().message.find("condition type 99"), std::string::npos) << decoded.error().message;
}

TEST(TwsAnswers, ExecutionFromTheExample) {
  // The compiler joins the three literals before from_notation sees them, so the breaks between
  // lines add no field.
  const auto e = decode_as<Execution>(from_notation(
      R"(11\0-1\01001\0265598\0AAPL\0STK\0\00.0\0\0\0ISLAND\0USD\0AAPL\0NMS\00000e0d5.6543a1b2.01.01\0)"
      R"(20250102 10:15:30 US/Eastern\0DU111111\0ISLAND\0BOT\0100\0150.25\0123456789\07\00\0100\0150.25\0)"
      R"(\0\0\0\01\00\0)"));
  // This report carries -1 where a request id would be; the decoder passes it on unchanged and
  // does not treat it as a fault.
  EXPECT_EQ(e.req_id, -1);
  EXPECT_EQ(e.order_id, 1001);
  EXPECT_EQ(e.contract.con_id, 265598);
  EXPECT_EQ(e.contract.symbol, "AAPL");
  EXPECT_EQ(e.contract.exchange, "ISLAND");
  EXPECT_EQ(e.exec_id, "0000e0d5.6543a1b2.01.01");
  EXPECT_EQ(e.time, "20250102 10:15:30 US/Eastern");
  EXPECT_EQ(e.account, "DU111111");
  EXPECT_EQ(e.exchange, "ISLAND");
  EXPECT_EQ(e.side, "BOT");
  EXPECT_EQ(e.shares, 100);
  EXPECT_EQ(e.price, 150.25);
  EXPECT_EQ(e.perm_id, 123456789);
  EXPECT_EQ(e.client_id, 7);
  EXPECT_EQ(e.cum_qty, 100);
  EXPECT_EQ(e.avg_price, 150.25);
  EXPECT_EQ(e.last_liquidity, 1);
  EXPECT_FALSE(e.pending_price_revision);
}

TEST(TwsAnswers, ContractDataFromTheExample) {
  const auto payload = payload_of(contract_data_aapl());
  const auto m = decode_as<ContractData>(payload);
  EXPECT_EQ(m.req_id, 43);
  const auto& d = m.details;
  EXPECT_EQ(d.contract.symbol, "AAPL");
  EXPECT_EQ(d.contract.sec_type, "STK");
  EXPECT_EQ(d.contract.exchange, "SMART");
  EXPECT_EQ(d.contract.currency, "USD");
  EXPECT_EQ(d.contract.con_id, 265598);
  EXPECT_EQ(d.contract.multiplier, "");
  // Comes from field 21, well away from the other contract fields, but is stored in the same
  // contract.
  EXPECT_EQ(d.contract.primary_exchange, "NASDAQ");
  EXPECT_EQ(d.min_tick, 0.01);
  EXPECT_EQ(d.long_name, "APPLE INC");
  EXPECT_EQ(d.industry, "Technology");
  EXPECT_EQ(d.category, "Computers");
  EXPECT_EQ(d.subcategory, "Computers");
  EXPECT_EQ(d.time_zone_id, "US/Eastern");
  EXPECT_EQ(d.trading_hours, "20250102:0400-20250102:2000;20250103:0400-20250103:2000;20250104:CLOSED");
  EXPECT_EQ(d.liquid_hours, "20250102:0930-20250102:1600;20250103:0930-20250103:1600;20250104:CLOSED");
  // The aggregate group checked next is field 34, directly after this pair, so it comes out right
  // only if the list took exactly its two fields.
  EXPECT_EQ(d.sec_id_list, (std::vector<std::pair<std::string, std::string>>{{"ISIN", "US0378331005"}}));
  EXPECT_EQ(d.agg_group, 1);
  EXPECT_EQ(d.market_rule_ids, "26,26,26,26");
  EXPECT_EQ(d.stock_type, "COMMON");
  EXPECT_EQ(d.min_size, 0.0001);
  EXPECT_EQ(d.size_increment, 0.0001);
  EXPECT_EQ(d.suggested_size_increment, 100);
  EXPECT_TRUE(d.ineligibility_reasons.empty());

  auto escaped = contract_data_aapl();
  // The doubled backslashes put the escape itself into the field, as six plain characters per code
  // point. Decoding turns each into three bytes of UTF-8: 82f9 becomes E8 8B B9.
  escaped[20] = "\\u82f9\\u679c";  // 苹果
  const auto escaped_payload = payload_of(escaped);
  EXPECT_EQ(decode_as<ContractData>(escaped_payload).details.long_name, "\xE8\x8B\xB9\xE6\x9E\x9C");
}

TEST(TwsAnswers, SymbolSamplesFromTheExample) {
  // The 2 after the request id counts the samples. Inside a sample another count precedes the
  // derivative types: 2 for OPT and WAR, 0 in the second sample. An empty field closes each
  // sample; if it were not consumed, the second contract id would be read from it.
  const auto m = decode_as<SymbolSamples>(from_notation(
      R"(79\042\02\0265598\0AAPL\0STK\0NASDAQ\0USD\02\0OPT\0WAR\0APPLE INC\0\0)"
      R"(38708077\0AAPL\0STK\0MEXI\0MXN\00\0APPLE INC\0\0)"));
  EXPECT_EQ(m.req_id, 42);
  ASSERT_EQ(m.descriptions.size(), 2u);
  EXPECT_EQ(m.descriptions[0].contract.con_id, 265598);
  EXPECT_EQ(m.descriptions[0].contract.symbol, "AAPL");
  EXPECT_EQ(m.descriptions[0].contract.sec_type, "STK");
  EXPECT_EQ(m.descriptions[0].contract.primary_exchange, "NASDAQ");
  EXPECT_EQ(m.descriptions[0].contract.currency, "USD");
  EXPECT_EQ(m.descriptions[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));
  EXPECT_EQ(m.descriptions[0].description, "APPLE INC");
  EXPECT_EQ(m.descriptions[1].contract.con_id, 38708077);
  EXPECT_EQ(m.descriptions[1].contract.currency, "MXN");
  // With a count of 0 the next field is already the description, not a type.
  EXPECT_TRUE(m.descriptions[1].derivative_sec_types.empty());

  auto empty = decode_as<SymbolSamples>(from_notation(R"(79\042\00\0)"));
  EXPECT_TRUE(empty.descriptions.empty());
  // A hundred million samples are announced and no field follows, so this must fail as a decoding
  // error and not as an attempt to reserve the memory.
  EXPECT_FALSE(decode_answer(from_notation(R"(79\042\0100000000\0)")).has_value());
}

TEST(TwsAnswers, ErrorTextsDecodeTheirUnicodeEscapes) {
  const auto n = decode_as<Notice>(from_notation(R"(4\02\01001\0201\0\u8ba2\u5355\u88ab\u62d2\u7edd\0{"reason":"\u00e9"}\0)"));
  EXPECT_EQ(n.code, 201);
  EXPECT_EQ(n.message, "\xE8\xAE\xA2\xE5\x8D\x95\xE8\xA2\xAB\xE6\x8B\x92\xE7\xBB\x9D");  // 订单被拒绝
  EXPECT_EQ(n.advanced_order_reject_json, "{\"reason\":\"\xC3\xA9\"}");
}

// A missing field is an error, but a surplus one is not: the message decodes and the surplus is
// counted, so a longer form of a known message stays readable.
TEST(TwsAnswers, FaultyMessagesAreErrorsAndUnknownIdsAreSkipped) {
  struct Case {
    const char* name;
    std::string payload;
    bool decodes;
    // Has a default because it matters only where `decodes` is true; the faulty cases leave it
    // out.
    std::size_t extra = 0;
  };
  const auto plain_order = open_order_1001();
  // The order cut to 90 fields still contains its status at 85 and must fail all the same: a
  // partly read order is not an answer. In the last case the length 6 is given because of the
  // embedded NULs, and the literal is split so that \0 and the following 1 do not merge into one
  // escape.
  const std::vector<Case> cases = {
      {"orderStatus one field short", from_notation(R"(3\01001\0Submitted\00\0100\00\0123456789\00\00\07\0\0)"), false},
      {"orderStatus one field too many",
       from_notation(R"(3\01001\0Submitted\00\0100\00\0123456789\00\00\07\0\00\0extra\0)"), true, 1},
      {"position with text for the quantity",
       from_notation(R"(61\03\0DU1\0265598\0AAPL\0STK\0\00.0\0\0\0NASDAQ\0USD\0AAPL\0NMS\0hundred\0150.25\0)"), false},
      {"nextValidId with text", from_notation(R"(9\01\0soon\0)"), false},
      {"pnl without its fields", from_notation(R"(94\017\0)"), false},
      {"openOrder cut short", payload_of(std::vector<std::string>(plain_order.begin(), plain_order.begin() + 90)), false},
      {"no message id", from_notation(R"(abc\01\0)"), false},
      {"an empty payload", std::string(), false},
      {"payload without the closing NUL", std::string("9\0" "1\0" "10", 6), false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto decoded = decode_answer(tc.payload);
    EXPECT_EQ(decoded.has_value(), tc.decodes);
    if (decoded) {
      EXPECT_EQ(decoded->extra_fields, tc.extra);
    } else {
      // Every refusal has the same kind, so a caller can tell a bad message from other failures
      // without reading the text.
      EXPECT_EQ(decoded.error().kind, Error::Kind::Protocol);
    }
  }
  // An unknown id is a success holding Skipped, not an error. The id is kept in the answer, and
  // the remaining fields are not interpreted.
  for (int unknown : {21, 14, 49, 106, 150, 999}) {
    const auto payload = payload_of({std::to_string(unknown), "1", "whatever"});
    auto decoded = decode_answer(payload);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_TRUE(std::holds_alternative<Skipped>(decoded->answer));
    EXPECT_EQ(std::get<Skipped>(decoded->answer).message_id, unknown);
  }
}

TEST(TwsAnswers, ANumberOutOfRangeDropsTheMessageNamingTheField) {
  // These lists are complete, valid messages. A position in a list is also the field number
  // expected in the error text, so adding a field in front of others shifts the indices in the
  // cases below.
  const std::vector<std::string> position = {"61",  "3",  "DU111111", "265598", "AAPL", "STK", "",      "0.0",
                                             "",    "",   "NASDAQ",   "USD",    "AAPL", "NMS", "100",   "150.25"};
  const std::vector<std::string> status = {"3", "1001", "Submitted", "0", "100", "0", "123456789", "0", "0", "7", "", "0"};
  const std::vector<std::string> pnl = {"94", "17", "-25.5", "310.75", "0.0"};
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::size_t index;
    std::string value;
    std::string says;  // the error's words after the message name
  };
  // Each value is well-formed text that its type cannot hold. 4294967296 is 2^32 and would become
  // 0 if cut to 32 bits; 2147483648 is one more than the largest signed 32-bit integer. 1e-400 is
  // too small for a double and is refused instead of being rounded to zero. Quantities have a
  // wording of their own, different from that of prices and other numbers.
  const std::vector<Case> cases = {
      {"a position of 1e400", position, 14, "1e400", "which is out of range for a quantity"},
      {"a position of -1e400", position, 14, "-1e400", "which is out of range for a quantity"},
      {"an average cost of 1e400", position, 15, "1e400", "which is out of range for a number"},
      {"a strike of 1e-400", position, 7, "1e-400", "which is out of range for a number"},
      {"a conId beyond 32 bits", position, 3, "4294967296", "which is out of range for a 32-bit integer"},
      {"an order id beyond 32 bits", status, 1, "2147483648", "which is out of range for a 32-bit integer"},
      {"a remaining quantity of 1e400", status, 4, "1e400", "which is out of range for a quantity"},
      {"an average fill price of -1e400", status, 5, "-1e400", "which is out of range for a number"},
      {"a perm id beyond 64 bits", status, 6, "99999999999999999999", "which is out of range for a 64-bit integer"},
      {"a daily P&L of -1e400", pnl, 2, "-1e400", "which is out of range for a number"},
      {"an order quantity of 1e400", open_order_1001(), 14, "1e400", "which is out of range for a quantity"},
      {"a limit price of 1e400", open_order_1001(), 16, "1e400", "which is out of range for a number"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Decoding the untouched message first proves that the failure below comes from the one
    // changed field.
    ASSERT_TRUE(decode_answer(payload_of(tc.fields)).has_value()) << "the message is good before the change";
    auto fields = tc.fields;
    fields.at(tc.index) = tc.value;
    auto decoded = decode_answer(payload_of(fields));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind, Error::Kind::Protocol);
    // For the first case this is: (id 61): field 14 holds "1e400", which is out of range for a
    // quantity. The name that precedes the id is not compared.
    const std::string expected = " (id " + fields[0] + "): field " + std::to_string(tc.index) + " holds \"" +
                                 tc.value + "\", " + tc.says;
    EXPECT_NE(decoded.error().message.find(expected), std::string::npos) << decoded.error().message;
  }
}

TEST(TwsAnswers, HandshakeReplyIsTheFrameWithTwoFields) {
  // The result has two levels. The outer one fails when the frame is faulty; the inner one is
  // empty when the frame is sound but is not the handshake reply. Both must be checked before the
  // reply is read.
  const auto reply = decode_handshake_reply(from_notation(R"(193\020250102 09:30:01 EST\0)"));
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->has_value());
  EXPECT_EQ((*reply)->server_version, 193);
  EXPECT_EQ((*reply)->connection_time, "20250102 09:30:01 EST");
  // An ordinary notice with six fields: no error, just not the reply, so a caller can go on to the
  // next frame.
  const auto other = decode_handshake_reply(from_notation(R"(4\02\0-1\02104\0ok\0\0)"));
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(other->has_value());
  // Two fields make this a reply by its shape, but "v193" is not a number, so it is an error and
  // not merely another message.
  EXPECT_FALSE(decode_handshake_reply(from_notation(R"(v193\0now\0)")).has_value());
}
