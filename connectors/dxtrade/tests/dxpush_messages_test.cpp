// Envelope -> message -> events, for every message type, including bodies of
// the wrong shape (kept as Unhandled, never a crash).

#include "dxpush_support.hpp"

namespace dxpush_test {
namespace {

using vornix::core::Account;
using vornix::core::Order;
using vornix::core::PriceQuote;

// ---- Bodies that do not decode, and unknown types: Unhandled, no events ------

struct UnhandledCase {
  std::string name;
  // Must be a valid envelope; the fault under test lies in its type or its body.
  std::string envelope;
};

class UnhandledTest : public ::testing::TestWithParam<UnhandledCase> {};

// Nothing may be lost when decoding fails: the type and the parsed body are handed on as they
// were, and only the events are missing.
TEST_P(UnhandledTest, KeepsTypeAndBodyAndGivesNoEvents) {
  const auto parsed = types::WsEnvelope::parse(GetParam().envelope);
  // A refused envelope would make the case meaningless, as the message step would not be reached.
  ASSERT_TRUE(parsed.has_value());
  // parsed is const, so it still holds the original type and body for the comparisons below.
  const auto m = types::WsEnvelope::into_message(*parsed);
  ASSERT_EQ(kind(m), "Unhandled");
  EXPECT_EQ(std::get<message::Unhandled>(m).type, parsed->type);
  EXPECT_EQ(std::get<message::Unhandled>(m).body, parsed->body);
  EXPECT_TRUE(types::into_broker_events(m).empty());
}

// One bad element refuses the whole list: in OrdersOneBadElement the valid first order is not
// delivered either. Nothing is converted on the way, so "1.0" is no bid and 1.5 is no date.
// 9223372036854775808 is one more than a signed 64-bit integer can hold. Array forms have a
// greatest length: a quote takes five elements, so six are refused. An absent body reads as null,
// which is not an empty list. A short locate needs some id.
INSTANTIATE_TEST_SUITE_P(
    Bodies, UnhandledTest,
    ::testing::Values(
        UnhandledCase{"UnknownType", R"({"type":"HEARTBEAT","body":{"x":1}})"},
        UnhandledCase{"TypeComparedCaseSensitively", R"({"type":"quote","body":[{"symbol":"X"}]})"},
        UnhandledCase{"OrdersObjectInsteadOfArray", R"({"type":"ORDERS","accountId":"A1","body":{"orderId":1}})"},
        UnhandledCase{"OrdersNullBody", R"({"type":"ORDERS"})"},
        UnhandledCase{"OrdersOneBadElement", R"({"type":"ORDERS","body":[{"orderId":1},{"version":-1}]})"},
        UnhandledCase{"OrdersDuplicateMember", R"({"type":"ORDERS","body":[{"side":"BUY","side":"SELL"}]})"},
        UnhandledCase{"PositionsNotArray", R"({"type":"POSITIONS","body":"none"})"},
        UnhandledCase{"PositionsBadElement", R"({"type":"POSITIONS","body":[{"quantity":"ten"}]})"},
        UnhandledCase{"AccountsMissingAccountId", R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"accountCode":"X"}]}})"},
        UnhandledCase{"AccountsPaperMoneyText", R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":1,"paperMoney":"yes"}}})"},
        UnhandledCase{"AccountsBodyNumber", R"({"type":"ACCOUNTS","body":3})"},
        UnhandledCase{"AccountsArrayTooLong", R"({"type":"ACCOUNTS","body":[null,[],1]})"},
        UnhandledCase{"MetricsWithoutAllMetrics", R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{}})"},
        UnhandledCase{"MetricsAllMetricsNull", R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":null}})"},
        UnhandledCase{"MetricsAllMetricsWrongType", R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":[]}})"},
        UnhandledCase{"QuoteObjectBody", R"({"type":"QUOTE","body":{"symbol":"X"}})"},
        UnhandledCase{"QuoteFractionalDate", R"({"type":"QUOTE","body":[{"symbol":"X","date":1.5}]})"},
        UnhandledCase{"QuoteDateBeyondInt64", R"({"type":"QUOTE","body":[{"symbol":"X","date":9223372036854775808}]})"},
        UnhandledCase{"QuoteBidText", R"({"type":"QUOTE","body":[{"symbol":"X","bid":"1.0"}]})"},
        UnhandledCase{"QuoteSymbolNumber", R"({"type":"QUOTE","body":[{"symbol":5}]})"},
        UnhandledCase{"QuoteElementScalar", R"({"type":"QUOTE","body":[7]})"},
        UnhandledCase{"QuoteArrayElementTooLong", R"({"type":"QUOTE","body":[["X",1,2,3,4,5]]})"},
        UnhandledCase{"TradeVolumeFractional", R"({"type":"TRADE","body":[{"symbol":"X","volume":2.5}]})"},
        UnhandledCase{"SummaryMalformed", R"({"type":"SUMMARY","body":[{"symbol":"X","openInterest":"many"}]})"},
        UnhandledCase{"SummaryNotArray", R"({"type":"SUMMARY","body":{}})"},
        UnhandledCase{"InstrumentsNotArray", R"({"type":"INSTRUMENTS","body":{"symbol":"X"}})"},
        UnhandledCase{"InstrumentsBadPrecision", R"({"type":"INSTRUMENTS","body":[{"precision":"two"}]})"},
        UnhandledCase{"DestinationsNotTexts", R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":[1]}})"},
        UnhandledCase{"DestinationsArrayBody", R"({"type":"SHORT_LOCATE_DESTINATIONS","body":[["A"],1]})"},
        UnhandledCase{"ShortLocateWithoutAnyId", R"({"type":"SHORT_LOCATE_UPDATE","body":{"symbol":"X"}})"},
        UnhandledCase{"ShortLocateQuantityFractional", R"({"type":"SHORT_LOCATE_QUOTE","body":{"id":"1","quantity":1.5}})"},
        UnhandledCase{"ShortLocateIdNumber", R"({"type":"SHORT_LOCATE_STATUS","body":{"id":1}})"},
        UnhandledCase{"ShortLocateBodyNull", R"({"type":"SHORT_LOCATE_REQUEST"})"}),
    CaseName{});

// ---- Accounts ------------------------------------------------------------------

TEST(AccountsTest, NormalisesEveryAccountAndTheCurrentOne) {
  // The input mixes the id forms on purpose: a number, a string and null, which must all end as
  // text. "extra" stands for members the reader does not know and must pass over.
  const auto events = events_of(R"({"type":"ACCOUNTS","body":{
      "currentAccount":{"id":1001,"accountCode":"DEMO1","paperMoney":true},
      "availableAccounts":[
        {"id":1001,"accountCode":"DEMO1","paperMoney":true,"cashType":"MARGIN",
         "tradeAssetTypes":["STOCK","OPTION"],"currency":"USD","extra":0},
        {"id":"L-2","accountCode":"LIVE2","paperMoney":false},
        {"id":null}]}})");
  ASSERT_EQ(events.size(), 1u);
  const auto& e = std::get<ev::Accounts>(events[0]);
  // The aggregate order is id, code, cash type, asset types, currency, paper flag. It differs from
  // the order of the array form tested further down, so values cannot be copied from one to the
  // other.
  const Account first{"1001", "DEMO1", "MARGIN", std::vector<std::string>{"STOCK", "OPTION"}, "USD", true};
  const Account second{"L-2", "LIVE2", std::nullopt, std::nullopt, std::nullopt, false};
  // A null id gives an account with an empty id instead of refusing the list, whereas a missing id
  // does refuse it (AccountsMissingAccountId above).
  const Account third{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // The list keeps the order of the message.
  EXPECT_EQ(e.accounts, (std::vector<Account>{first, second, third}));
  ASSERT_TRUE(e.current.has_value());
  // The current account is built from its own object alone. Cash type and currency stay absent
  // although the list entry with the same id has them.
  EXPECT_EQ(*e.current, (Account{"1001", "DEMO1", std::nullopt, std::nullopt, std::nullopt, true}));
}

// An ACCOUNTS message gives its one event even if it names no account at all, so a consumer must
// be ready for an empty list and no current account.
TEST(AccountsTest, AbsentListsAndArrayForms) {
  struct Case {
    std::string body;
    std::size_t accounts;
    // nullopt if the message names no current account.
    std::optional<std::string> current_id;
  };
  // As an array the body is [currentAccount, availableAccounts], and the tail may be left out:
  // [{"id":7}] sets the current account to "7" and lists none. Accounts may be arrays too, and [9]
  // is enough, because the members after the id are optional.
  for (const Case& c : std::vector<Case>{
           {"{}", 0, std::nullopt},
           {R"({"availableAccounts":null,"currentAccount":null})", 0, std::nullopt},
           {R"([{"id":7}])", 0, "7"},
           {R"([null,[[8,"C8",true],[9]]])", 2, std::nullopt},
       }) {
    const auto events = events_of(R"({"type":"ACCOUNTS","body":)" + c.body + "}");
    ASSERT_EQ(events.size(), 1u) << c.body;
    const auto& e = std::get<ev::Accounts>(events[0]);
    EXPECT_EQ(e.accounts.size(), c.accounts) << c.body;
    // Both branches yield an optional, so a missing current account is compared as nullopt and is
    // not dereferenced.
    EXPECT_EQ(e.current ? std::optional(e.current->id) : std::nullopt, c.current_id) << c.body;
  }
}

// In the array form the paper flag is third, ahead of cash type, asset types and currency.
// Reordering the reader's members would change what existing arrays mean.
TEST(AccountsTest, ArrayFormAccountKeepsMemberOrder) {
  const auto events = events_of(R"({"type":"ACCOUNTS","body":[null,[[8,"C8",true,"CASH",["FX"],"EUR"]]]})");
  // at throws on an empty list, so a missing event fails the test instead of reading past the end.
  const auto& e = std::get<ev::Accounts>(events.at(0));
  EXPECT_EQ(e.accounts.at(0), (Account{"8", "C8", "CASH", std::vector<std::string>{"FX"}, "EUR", true}));
}

// ---- Account switch --------------------------------------------------------------

TEST(AccountSwitchedTest, TakesOnlyAStringAccountIdFromTheBody) {
  struct Case {
    std::string envelope;
    // Empty if the body has no usable id.
    std::string id;
  };
  // The envelope's own "OLD" is not used as a substitute, since it would name the account being
  // left. Unlike the account ids of orders or positions, a number is not turned into text here:
  // 12345 gives "". The body has no array form either, so ["NEW"] gives "" as well.
  for (const Case& c : std::vector<Case>{
           {R"({"type":"ACCOUNT_SWITCHED","accountId":"OLD","body":{"accountId":"NEW"}})", "NEW"},
           {R"({"type":"ACCOUNT_SWITCHED","accountId":"OLD","body":{"accountId":12345}})", ""},
           {R"({"type":"ACCOUNT_SWITCHED","accountId":"OLD","body":{}})", ""},
           {R"({"type":"ACCOUNT_SWITCHED","accountId":"OLD","body":["NEW"]})", ""},
           {R"({"type":"ACCOUNT_SWITCHED","accountId":"OLD"})", ""},
       }) {
    const auto events = events_of(c.envelope);
    // An unusable id does not suppress the event, so consumers have to handle an empty account id.
    ASSERT_EQ(events.size(), 1u) << c.envelope;
    EXPECT_EQ(std::get<ev::AccountSwitched>(events[0]).account_id, c.id) << c.envelope;
  }
}

// ---- Metrics, positions, instruments: account id text ----------------------------

TEST(AccountIdTextTest, OrdersPositionsAndMetricsCarryTheEnvelopesAccountIdText) {
  struct Case {
    std::string account_id_json;
    // What the events must carry; null and a missing id both read as empty text.
    std::string text;
  };
  // One round per JSON kind of account id: number, null, string and boolean. The three message
  // types are run with the same id so that they cannot drift apart.
  for (const Case& c : std::vector<Case>{{"12345", "12345"}, {"null", ""}, {R"("D-1")", "D-1"}, {"true", "true"}}) {
    // Just the member, for example "accountId":12345, to be placed between the type and the body.
    const std::string id = R"("accountId":)" + c.account_id_json;
    const auto metrics = events_of(R"({"type":"ACCOUNT_METRICS",)" + id + R"(,"body":{"allMetrics":{"equity":10.5}}})");
    ASSERT_EQ(metrics.size(), 1u);
    EXPECT_EQ(std::get<ev::AccountMetrics>(metrics[0]).account_id, c.text);
    EXPECT_EQ(std::get<ev::AccountMetrics>(metrics[0]).metrics.equity, 10.5);

    const auto positions = events_of(R"({"type":"POSITIONS",)" + id + R"(,"body":[{"uid":"p1","quantity":-3}]})");
    ASSERT_EQ(positions.size(), 1u);
    const auto& p = std::get<ev::Positions>(positions[0]);
    EXPECT_EQ(p.account_id, c.text);
    ASSERT_EQ(p.positions.size(), 1u);
    EXPECT_EQ(p.positions[0].uid, "p1");
    // The sign is kept, so a position of -3 stays negative.
    EXPECT_EQ(p.positions[0].quantity, -3.0);

    const auto orders = events_of(R"({"type":"ORDERS",)" + id + R"(,"body":[{"orderId":1}]})");
    ASSERT_EQ(orders.size(), 1u);
    const auto& o = std::get<ev::Orders>(orders[0]);
    EXPECT_EQ(o.account_id, c.text);
    // The event and its orders treat a missing account differently. For null the event has the
    // empty text, while the order's account stays absent; filling in "" would look like a known
    // account.
    const std::optional<std::string> expected_account =
        c.text.empty() ? std::nullopt : std::optional<std::string>(c.text);
    EXPECT_EQ(o.orders.at(0).account, expected_account);
  }
}

// However many instruments arrive, they travel together in one event, in contrast to quotes, which
// give one event apiece.
TEST(InstrumentsTest, ListBecomesOneEvent) {
  const auto events = events_of(
      R"({"type":"INSTRUMENTS","body":[{"id":42,"symbol":"AAPL","precision":2},{"symbol":"MSFT"}]})");
  ASSERT_EQ(events.size(), 1u);
  const auto& list = std::get<ev::Instruments>(events[0]).instruments;
  ASSERT_EQ(list.size(), 2u);
  // The numeric id 42 is delivered as text.
  EXPECT_EQ(list[0].id, "42");
  EXPECT_EQ(list[0].precision, 2);
  EXPECT_EQ(list[1].symbol, "MSFT");
}

// For orders and positions an empty list is itself news, that there are none, so it must reach the
// consumer and not be skipped.
TEST(EmptyListsTest, EmptyBodiesStillGiveTheirOneEvent) {
  EXPECT_EQ(std::get<ev::Orders>(events_of(R"({"type":"ORDERS","body":[]})").at(0)).orders.size(), 0u);
  EXPECT_EQ(std::get<ev::Positions>(events_of(R"({"type":"POSITIONS","body":[]})").at(0)).positions.size(), 0u);
  EXPECT_EQ(std::get<ev::Instruments>(events_of(R"({"type":"INSTRUMENTS","body":[]})").at(0)).instruments.size(), 0u);
  // Quotes are the exception, since their events are made per quote and an empty list has nothing
  // to make one from.
  EXPECT_TRUE(events_of(R"({"type":"QUOTE","body":[]})").empty());
}

// ---- Order fill-ins ---------------------------------------------------------------

struct FillInCase {
  std::string name;
  // Pasted into the envelope as raw JSON, so a string needs its quotes and "null" stands for no
  // account.
  std::string account_id_json;
  std::string order;  // one JSON order
  // Fields left as nullopt are checked too: they must stay absent.
  Order expected_fills;  // only the filled fields are compared
};

class OrderFillInTest : public ::testing::TestWithParam<FillInCase> {};

// The fill-ins are checked on the decoded message, before conversion to events, so they must
// already be in place by then.
TEST_P(OrderFillInTest, FillsOnlyAbsentFields) {
  const FillInCase& c = GetParam();
  const auto m = message_of(R"({"type":"ORDERS","accountId":)" + c.account_id_json + R"(,"body":[)" + c.order + "]}");
  // A body that failed to decode would be Unhandled; stopping here gives a clearer failure than
  // the exception from std::get below.
  ASSERT_EQ(kind(m), "Orders");
  const Order& got = std::get<message::Orders>(m).orders.at(0);
  const Order& want = c.expected_fills;
  EXPECT_EQ(got.account, want.account);
  EXPECT_EQ(got.instrument, want.instrument);
  EXPECT_EQ(got.side, want.side);
  EXPECT_EQ(got.tif, want.tif);
  EXPECT_EQ(got.issue_time, want.issue_time);
  EXPECT_EQ(got.transaction_time, want.transaction_time);
}

// Takes the fields in the order in which the test compares them. The other members of the order
// keep their defaults, as the test does not look at them.
Order fills(std::optional<std::string> account, std::optional<std::string> instrument,
            std::optional<std::string> side, std::optional<std::string> tif,
            std::optional<std::string> issue_time, std::optional<std::string> transaction_time) {
  Order o;
  o.account = std::move(account);
  o.instrument = std::move(instrument);
  o.side = std::move(side);
  o.tif = std::move(tif);
  o.issue_time = std::move(issue_time);
  o.transaction_time = std::move(transaction_time);
  return o;
}

// Keeps the rows below short enough to read as six columns.
constexpr auto none = std::nullopt;

// A field the order brings itself wins over the fill-in. The instrument is the first name in byte
// order, so "AAPL" comes before "MSFT" and before "aapl". The sign of the quantity gives the side,
// with 0 counting as BUY and the text "5" giving none. Times are milliseconds cut to whole
// seconds: 1700000000123 becomes 2023-11-14T22:13:20Z. A time of 0 is a real time, the start of
// 1970, not a missing one. The last fill time is preferred to the modified time.
INSTANTIATE_TEST_SUITE_P(
    Orders, OrderFillInTest,
    ::testing::Values(
        FillInCase{"NothingToFill", "null", "{}", fills(none, none, none, none, none, none)},
        FillInCase{"AccountFromEnvelope", R"("A1")", "{}", fills("A1", none, none, none, none, none)},
        FillInCase{"NumericEnvelopeAccount", "12345", "{}", fills("12345", none, none, none, none, none)},
        FillInCase{"EmptyEnvelopeAccountLeavesAbsent", R"("")", "{}", fills(none, none, none, none, none, none)},
        FillInCase{"OwnAccountKept", R"("A1")", R"({"account":"B2"})", fills("B2", none, none, none, none, none)},
        FillInCase{"InstrumentFirstInSortedOrder", "null", R"({"instruments":{"MSFT":{},"AAPL":{},"aapl":1}})",
                   fills(none, "AAPL", none, none, none, none)},
        FillInCase{"EmptyInstrumentsObject", "null", R"({"instruments":{}})", fills(none, none, none, none, none, none)},
        FillInCase{"InstrumentsNotAnObject", "null", R"({"instruments":["AAPL"]})",
                   fills(none, none, none, none, none, none)},
        FillInCase{"OwnInstrumentKept", "null", R"({"instrument":"IBM","instruments":{"AAPL":1}})",
                   fills(none, "IBM", none, none, none, none)},
        FillInCase{"NegativeQuantitySells", "null", R"({"quantity":-5})", fills(none, none, "SELL", none, none, none)},
        FillInCase{"ZeroQuantityBuys", "null", R"({"quantity":0})", fills(none, none, "BUY", none, none, none)},
        FillInCase{"PositiveQuantityBuys", "null", R"({"quantity":0.5})", fills(none, none, "BUY", none, none, none)},
        FillInCase{"NonNumericQuantityGivesNoSide", "null", R"({"quantity":"5"})",
                   fills(none, none, none, none, none, none)},
        FillInCase{"OwnSideKept", "null", R"({"side":"SELL","quantity":5})", fills(none, none, "SELL", none, none, none)},
        FillInCase{"TifFromTimeInForce", "null", R"({"timeInForce":"GTC"})", fills(none, none, none, "GTC", none, none)},
        FillInCase{"OwnTifKept", "null", R"({"tif":"DAY","timeInForce":"GTC"})",
                   fills(none, none, none, "DAY", none, none)},
        FillInCase{"IssueTimeFromCreatedTime", "null", R"({"createdTime":1700000000123})",
                   fills(none, none, none, none, "2023-11-14T22:13:20Z", none)},
        FillInCase{"OwnIssueTimeKept", "null", R"({"issueTime":"X","createdTime":1700000000123})",
                   fills(none, none, none, none, "X", none)},
        FillInCase{"TransactionTimePrefersLastFill", "null", R"({"modifiedTime":1000,"lastFillTime":1700000000000})",
                   fills(none, none, none, none, none, "2023-11-14T22:13:20Z")},
        FillInCase{"TransactionTimeFromModified", "null", R"({"modifiedTime":0})",
                   fills(none, none, none, none, none, "1970-01-01T00:00:00Z")},
        FillInCase{"OwnTransactionTimeKept", "null", R"({"transactionTime":"T","lastFillTime":0})",
                   fills(none, none, none, none, none, "T")},
        FillInCase{"AllAtOnce", R"("A9")",
                   R"({"quantity":-1,"instruments":{"TSLA":1},"timeInForce":"DAY","createdTime":0,"lastFillTime":86400000})",
                   fills("A9", "TSLA", "SELL", "DAY", "1970-01-01T00:00:00Z", "1970-01-02T00:00:00Z")}),
    CaseName{});

// Guards against filling just the first order. The opposite quantities show that the side is
// worked out per order and not carried over from its neighbour.
TEST(OrdersTest, EveryOrderIsFilledInListOrder) {
  const auto events = events_of(
      R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":1,"quantity":1},{"orderId":"2","quantity":-1}]})");
  ASSERT_EQ(events.size(), 1u);
  const auto& orders = std::get<ev::Orders>(events[0]).orders;
  ASSERT_EQ(orders.size(), 2u);
  // The ids 1 and "2" come in different JSON forms and both end as text.
  EXPECT_EQ(orders[0].order_id, "1");
  EXPECT_EQ(orders[0].side, "BUY");
  EXPECT_EQ(orders[1].order_id, "2");
  EXPECT_EQ(orders[1].side, "SELL");
  // The envelope's account reaches the second order too.
  EXPECT_EQ(orders[1].account, "A1");
}

// ---- Quotes, trades, summaries ------------------------------------------------------

std::vector<PriceQuote> updates(const std::vector<BrokerEvent>& events) {
  std::vector<PriceQuote> out;
  for (const auto& e : events) out.push_back(std::get<ev::PriceUpdate>(e).quote);
  return out;
}

// A quote without a symbol cannot be assigned to an instrument. It is left out on its own, and its
// neighbours still arrive, unlike a malformed quote, which costs the whole list.
TEST(QuotesTest, QuotesWithASymbolBecomeUpdatesInOrder) {
  const auto events = events_of(R"({"type":"QUOTE","body":[
      {"symbol":"AAPL","bid":189.5,"ask":189.6,"markPrice":189.55,"date":1700000000000},
      {"bid":1,"ask":2},
      {"symbol":"MSFT","ask":400}]})");
  // PriceQuote lists symbol, bid, ask, mark price and time. Prices that were not sent stay absent
  // and do not become 0, which would read as a price.
  EXPECT_EQ(updates(events), (std::vector<PriceQuote>{
                                 PriceQuote{"AAPL", 189.5, 189.6, 189.55, 1700000000000u},
                                 PriceQuote{"MSFT", std::nullopt, 400.0, std::nullopt, std::nullopt}}));
}

// The date is read as a signed number, so -1 decodes, but the quote's time is unsigned and the
// value is then left absent. Without that check -1 would turn into a huge time. The quote itself
// is still delivered.
TEST(QuotesTest, ArrayFormQuoteAndNegativeDate) {
  const auto events = events_of(R"({"type":"QUOTE","body":[["IBM",1,2,1.5,5],["X",null,null,null,-1]]})");
  EXPECT_EQ(updates(events), (std::vector<PriceQuote>{PriceQuote{"IBM", 1.0, 2.0, 1.5, 5u},
                                                      PriceQuote{"X", std::nullopt, std::nullopt, std::nullopt,
                                                                 std::nullopt}}));
}

// The last price 190.25 takes the mark price's place, and the trade's time becomes the quote's
// time. Bid and ask stay absent so that a consumer does not mistake a trade for a two-sided quote.
// Volume, quantity and direction are not passed on, and the trade without a symbol gives no
// update.
TEST(TradesTest, TradesNeverCarryBidOrAsk) {
  const auto events = events_of(R"({"type":"TRADE","body":[
      {"symbol":"AAPL","last":190.25,"volume":100,"quantity":10,"time":1700000000001,"lastDirection":1},
      {"last":1.0}]})");
  EXPECT_EQ(updates(events),
            (std::vector<PriceQuote>{PriceQuote{"AAPL", std::nullopt, std::nullopt, 190.25, 1700000000001u}}));
}

// The kind shows that both elements, one object and one array of eight, were read successfully; a
// malformed one gives Unhandled instead. Yet the message holds no quotes and yields no events, so
// summaries are checked for form and nothing more.
TEST(SummariesTest, DecodedAndDropped) {
  const auto m = message_of(R"({"type":"SUMMARY","body":[{"symbol":"AAPL","dayHigh":1,"openInterest":3},
                                                          ["MSFT",1,2,3,4,5,6,7]]})");
  ASSERT_EQ(kind(m), "Summaries");
  EXPECT_TRUE(std::get<message::Summaries>(m).quotes.empty());
  EXPECT_TRUE(types::into_broker_events(m).empty());
}

// ---- Short-locate destinations ------------------------------------------------------

TEST(ShortLocateDestinationsTest, CodesInOrderAndAbsentAsEmpty) {
  struct Case {
    std::string body;
    // Empty for a missing or null list as well, so a consumer cannot tell those from a list
    // without entries.
    std::vector<std::string> codes;
  };
  // In [["X"]] the outer array is the body in its positional form and the inner one is its single
  // member, the list of codes. A bare ["X"] would put a text where that list belongs.
  for (const Case& c : std::vector<Case>{{R"({"destinationCodes":["LOCA","LOCB"]})", {"LOCA", "LOCB"}},
                                         {"{}", {}},
                                         {R"({"destinationCodes":null})", {}},
                                         {R"([["X"]])", {"X"}}}) {
    const auto events = events_of(R"({"type":"SHORT_LOCATE_DESTINATIONS","body":)" + c.body + "}");
    // The event is sent even if there are no codes, as with the empty order and position lists.
    ASSERT_EQ(events.size(), 1u) << c.body;
    EXPECT_EQ(std::get<ev::ShortLocateDestinations>(events[0]).destinations, c.codes) << c.body;
  }
}

}  // namespace
}  // namespace dxpush_test
