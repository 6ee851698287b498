// The handle's operations against a fake TWS: placing (what goes on the
// wire, the texts and ids), cancelling with each of TWS's answers,
// searching, describing an instrument, and the refresh lists.

#include <limits>
#include <string>
#include <vector>

#include "ibkr_support.hpp"

namespace vornix::ibkr::test {
namespace {

// The fields of a placeOrder request that the connector decides.
struct Placed {
  // The members stay as text so that the tests compare the exact characters sent: "150.25" as
  // written, and an empty price as distinct from "0". Their order matters, because placed_fields
  // fills them by position.
  std::string order_id, symbol, sec_type, exchange, currency, action, quantity, order_type, limit_price, tif,
      account;
};

// Field 0 is the message id and field 1 the order id, so the contract's 14 fields take 2 to 15 and
// the action lands on 16. The returned list must follow the member order of Placed. All the
// members are strings, so a swapped index would still compile and put a value under the wrong
// name.
Placed placed_fields(const testing::TwsRequest& request) {
  // placeOrder at 193: id, orderId, then the contract (conId, symbol,
  // secType, expiry, strike, right, multiplier, exchange, primaryExchange,
  // currency, localSymbol, tradingClass, secIdType, secId), then action,
  // totalQuantity, orderType, lmtPrice, auxPrice, tif, ocaGroup, account.
  return {request.field(1),  request.field(3),  request.field(4),  request.field(9),
          request.field(11), request.field(16), request.field(17), request.field(18),
          request.field(19), request.field(21), request.field(23)};
}

// GoogleTest builds a new fixture for each test, so order ids, the fake's book and its recorded
// requests start afresh every time.
class IbkrTrading : public ::testing::Test {
 protected:
  void SetUp() override {
    session = connect_to(tws);
    // On a failed connect, connect_to has already reported the error and returns a null handle.
    // This assertion then keeps the test body from running, so the bodies use the handle without
    // checking it.
    ASSERT_TRUE(session.handle);
    // Drops what the connect itself sent, so that later counts and waits see only the test's own
    // requests.
    tws.clear_requests();
  }
  // GoogleTest runs this even after a fatal failure in SetUp, hence the null check. Some tests
  // disconnect on their own first, so disconnect() must also bear a second call.
  void TearDown() override {
    if (session.handle) session.handle->disconnect();
  }
  // Places an order for AAPL and returns the handle's result unchecked, so that refusals can be
  // tested with it too. A price of nullopt means that none was given, which differs from a price
  // that holds NaN.
  core::Result<std::string> place(const std::string& side, const std::string& type,
                                  std::optional<double> price, const std::string& tif, double quantity = 100) {
    return session.handle->place_order("AAPL", side, quantity, type, price, tif, std::nullopt, std::nullopt);
  }

  // Members are destroyed in reverse order: the session goes first, then the fake it talks to, and
  // the capture last, so it outlives both.
  DiagnosticCapture diagnostics;
  FakeTws tws;
  Session session;
};

// The cases share one session on purpose, because the ids must run on from one order to the next.
TEST_F(IbkrTrading, PlacedOrdersOnTheWire) {
  struct Case {
    const char* name;
    std::string side, type;
    std::optional<double> price;
    std::string tif;
    std::string action, order_type, limit_price, wire_tif;
  };
  // The side is matched exactly, so "buy" is not a buy and goes out as SELL. A time in force of
  // GTD or FOK is sent as DAY without an error. A market order leaves the price field empty, and
  // 1.5 travels as "1.5" with no padding.
  const std::vector<Case> cases = {
      {"limit buy", "BUY", "LIMIT", 150.25, "GTC", "BUY", "LMT", "150.25", "GTC"},
      {"market sell", "SELL", "MARKET", std::nullopt, "DAY", "SELL", "MKT", "", "DAY"},
      {"lower-case buy sells", "buy", "MARKET", std::nullopt, "IOC", "SELL", "MKT", "", "IOC"},
      {"GTD goes as DAY", "BUY", "LIMIT", 1.5, "GTD", "BUY", "LMT", "1.5", "DAY"},
      {"FOK goes as DAY", "BUY", "LIMIT", 1.5, "FOK", "BUY", "LMT", "1.5", "DAY"},
  };
  // The first order id of a session with this fake, which also gives the request count below: 1001
  // waits for one placeOrder, 1003 for the third.
  int expected_id = 1001;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = place(c.side, c.type, c.price, c.tif);
    // Fatal, because the ids and request counts of the later cases rest on this order having gone
    // out.
    ASSERT_TRUE(placed) << placed.error().display();
    EXPECT_EQ(*placed, "Order " + std::to_string(expected_id) + " submitted") << "consecutive ids";
    auto request = tws.wait_for_request(request_id::place_order, 5s,
                                        static_cast<std::size_t>(expected_id - 1000));
    ASSERT_TRUE(request);
    const Placed wire = placed_fields(*request);
    EXPECT_EQ(wire.order_id, std::to_string(expected_id));
    EXPECT_EQ(wire.symbol, "AAPL");
    EXPECT_EQ(wire.sec_type, "STK");
    EXPECT_EQ(wire.exchange, "SMART");
    EXPECT_EQ(wire.currency, "USD");
    EXPECT_EQ(wire.action, c.action);
    EXPECT_EQ(wire.quantity, "100");
    EXPECT_EQ(wire.order_type, c.order_type);
    EXPECT_EQ(wire.limit_price, c.limit_price);
    EXPECT_EQ(wire.tif, c.wire_tif);
    EXPECT_EQ(wire.account, "DU1234567");
    // Has to advance once per placed order, since both the expected text and the awaited request
    // count come from it.
    ++expected_id;
  }
  // After a switch the order carries the new account, managed or not.
  ASSERT_TRUE(session.handle->switch_account("DU0000001"));
  ASSERT_TRUE(place("BUY", "MARKET", std::nullopt, "DAY"));
  // The five cases have sent five orders, so the one placed after the switch is the sixth.
  auto request = tws.wait_for_request(request_id::place_order, 5s, cases.size() + 1);
  ASSERT_TRUE(request);
  EXPECT_EQ(placed_fields(*request).account, "DU0000001");
  EXPECT_TRUE(tws.protocol_errors().empty());
}

TEST_F(IbkrTrading, OrdersRefusedBeforeTwsIsAsked) {
  // Runs the same two refusals in both connection states. A failed assertion in here leaves only
  // the lambda, so the second pass still runs after a failure in the first.
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    auto stop = place("BUY", "STOP", 10.0, "DAY");
    ASSERT_FALSE(stop);
    EXPECT_EQ(stop.error().display(), "config error: Unsupported order type: STOP");
    auto no_price = place("BUY", "LIMIT", std::nullopt, "DAY");
    ASSERT_FALSE(no_price);
    EXPECT_EQ(no_price.error().display(), "config error: Limit price required for LIMIT orders");
  };
  check("connected");
  session.handle->disconnect();
  // The same texts are expected without a connection, which fixes the order of the checks: order
  // type and limit price come before the connection. The other way round, both would report a
  // disconnected client.
  check("disconnected");
  EXPECT_TRUE(tws.requests_with_id(request_id::place_order).empty());
  // This order is valid, so it passes those checks and is the one that meets the connection error.
  auto market = place("BUY", "MARKET", std::nullopt, "DAY");
  ASSERT_FALSE(market);
  EXPECT_EQ(market.error().display(), "config error: IBKR client disconnected");
}

// NaN would travel as an empty field and infinity as "Infinity".
TEST_F(IbkrTrading, OrderValuesThatAreNotNumbersNeverReachTheWire) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double quantity;
    std::string type;
    std::optional<double> price;
    std::string error;
  };
  // The two rules differ: a quantity must be finite and above 0, while the price text asks only
  // for a finite number. The NaN price is present in its optional, so it must be caught by the
  // number check and not by the one for a missing limit price. The zero quantity is tried on a
  // market order, where no price can be the reason for the refusal.
  const std::vector<Case> cases = {
      {"NaN quantity", nan, "MARKET", std::nullopt, "Invalid quantity: nan (must be a finite number above 0)"},
      {"infinite quantity", inf, "LIMIT", 10.0, "Invalid quantity: inf (must be a finite number above 0)"},
      {"negative quantity", -1, "LIMIT", 10.0, "Invalid quantity: -1 (must be a finite number above 0)"},
      {"zero quantity", 0, "MARKET", std::nullopt, "Invalid quantity: 0 (must be a finite number above 0)"},
      {"NaN price", 1, "LIMIT", nan, "Invalid limit price: nan (must be a finite number)"},
      {"infinite price", 1, "LIMIT", inf, "Invalid limit price: inf (must be a finite number)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = place("BUY", c.type, c.price, "DAY", c.quantity);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().display(), "config error: " + c.error);
  }
  // A good order after them still takes the first id: none was used up.
  auto good = place("BUY", "LIMIT", 10.0, "DAY", 1);
  ASSERT_TRUE(good) << good.error().display();
  EXPECT_EQ(*good, "Order 1001 submitted");
  // Wait before counting, or the count could run before the order has arrived. A refused order
  // that had been sent would have gone out earlier and would make the count larger than 1.
  ASSERT_TRUE(tws.wait_for_request(request_id::place_order));
  EXPECT_EQ(tws.requests_with_id(request_id::place_order).size(), 1u);
}

// Request ids take the top of the 32-bit range, counting down, so an order
// id can never be one of them: with TWS's next order id just below the two
// ids the connect asks with (the summary's and the P&L's), no order is
// placed, and none passes the largest id.
TEST(IbkrOrderIds, NoOrderIdMeetsTheRequestIds) {
  DiagnosticCapture diagnostics;
  FakeTwsOptions options;
  // One below the 32-bit maximum of 2147483647. Two request ids counted down from that maximum are
  // 2147483647 and 2147483646, so this order id equals the lower one.
  options.next_valid_id = 2147483646;
  FakeTws tws(options);
  auto session = connect_to(tws);
  ASSERT_TRUE(session.handle);
  const auto place = [&] {
    return session.handle->place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
  };
  // The second attempt shows that a refusal does not move the id on: both texts name 2147483646.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = place();
    ASSERT_FALSE(refused);
    const std::string text = refused.error().display();
    EXPECT_EQ(text,
              "config error: No order id left: the next order id 2147483646 would meet the request ids of this "
              "session (2147483646 and up); the order was not sent");
  }
  // A request sent after the refusals overtakes nothing: no order reached TWS.
  ASSERT_TRUE(session.handle->get_orders());
  EXPECT_TRUE(tws.requests_with_id(request_id::place_order).empty());
  // A plain TEST has no TearDown to end the session, so it is done here.
  session.handle->disconnect();
}

// Three results are told apart: a confirmed cancel, a cancel that was sent but not confirmed,
// which still counts as success with a text that says so, and a refusal by TWS, which is an error.
TEST_F(IbkrTrading, CancelOutcomes) {
  struct Case {
    const char* name;
    testing::TwsCancelAnswer answer;
    int order_id;  // 1000 is the fake's working order
    std::string expected_prefix;
    bool ok;
  };
  // Order 4242 is not in the book, so it is refused although the fake is set to confirm. For the
  // refusal only the start of the text is fixed here, and the loop looks for TWS's code in the
  // rest.
  const std::vector<Case> cases = {
      {"confirmed", testing::TwsCancelAnswer::Confirm, 1000, "Order 1000 cancelled", true},
      {"status first", testing::TwsCancelAnswer::ConfirmStatusFirst, 1000, "Order 1000 cancelled", true},
      {"unknown order (10147)", testing::TwsCancelAnswer::Confirm, 4242, "config error: Failed to cancel order: ", false},
      {"only a notice", testing::TwsCancelAnswer::NoticeOnly, 1000,
       "Cancel requested for order 1000 (not yet confirmed)", true},
      {"silence", testing::TwsCancelAnswer::Silent, 1000, "Cancel requested for order 1000 (not yet confirmed)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh book, so a cancel confirmed in one case cannot change the answer to
    // order 1000 in the next.
    tws.set_orders(testing::default_orders("DU1234567"));
    tws.set_cancel_answer(c.answer);
    auto cancelled = session.handle->cancel_order("DU1234567", std::to_string(c.order_id));
    // The message picks the value or the error according to the outcome, because error() may be
    // read only when there is no value.
    ASSERT_EQ(cancelled.has_value(), c.ok) << (cancelled ? *cancelled : cancelled.error().display());
    const std::string text = cancelled ? *cancelled : cancelled.error().display();
    EXPECT_TRUE(text.starts_with(c.expected_prefix)) << text;
    if (!c.ok) {
      EXPECT_NE(text.find("10147"), std::string::npos) << "TWS's refusal is named: " << text;
    }
  }
  // An order that is no longer working is refused too (10148).
  auto filled = tws_order(77, "Filled");
  tws.set_orders({filled});
  // The account is left empty here, so the order is picked out by its id alone. The message
  // checked below lacks the "config error: " prefix that display() puts in front.
  auto refused = session.handle->cancel_order("", "77");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Failed to cancel order: ")) << refused.error().message;
}

TEST_F(IbkrTrading, CancelIdsAreStrict32BitDecimals) {
  // The two long numbers lie one step outside the 32-bit range at either end. The others cover a
  // lone sign, a double sign, spaces around the digits, a fraction and a hex prefix, which a
  // lenient parser might accept in part.
  for (const std::string bad : {"abc", "", "+", "-", "2147483648", "-2147483649", "1.0", " 12", "12 ", "+-5", "0x10"}) {
    auto cancelled = session.handle->cancel_order("", bad);
    ASSERT_FALSE(cancelled) << bad;
    EXPECT_EQ(cancelled.error().display(), "config error: Invalid order ID: " + bad);
  }
  // The ids are checked before anything is sent, so a bad one never becomes a cancel for some
  // other order.
  EXPECT_TRUE(tws.requests_with_id(request_id::cancel_order).empty());
  // Working orders under those ids, whose cancels TWS leaves unanswered.
  tws.set_orders({tws_order(12), tws_order(-5), tws_order(2147483647), tws_order(-2147483647 - 1)});
  // Without an answer each cancel ends in the "not yet confirmed" text, which shows the id as it
  // was parsed: "+12" comes back as 12.
  tws.set_cancel_answer(testing::TwsCancelAnswer::Silent);
  for (const auto& [text, wire] : std::vector<std::pair<std::string, std::string>>{
           {"+12", "12"}, {"-5", "-5"}, {"2147483647", "2147483647"}, {"-2147483648", "-2147483648"}}) {
    auto cancelled = session.handle->cancel_order("", text);
    ASSERT_TRUE(cancelled) << text << ": " << cancelled.error().display();
    EXPECT_EQ(*cancelled, "Cancel requested for order " + wire + " (not yet confirmed)");
  }
  const auto sent = tws.requests_with_id(request_id::cancel_order);
  // Four valid ids, four requests: the rejected texts above added none. The plus sign is gone on
  // the wire as well.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].field(1), "12");
  EXPECT_EQ(sent[1].field(1), "-5");
  EXPECT_EQ(sent[0].field(2), "") << "an automated cancel: no manual cancel time";
}

TEST_F(IbkrTrading, SymbolSearch) {
  tws.set_symbols({{265598, "AAPL", "STK", "NASDAQ", "USD", {}, "APPLE INC", ""},
                   {1, "AAPL", "XYZ", "", "USD", {}, "", ""},
                   {2, "AAPL", "CASH", "", "USD", {}, "", ""}});
  auto found = session.handle->search_symbol("AAP");
  ASSERT_TRUE(found) << found.error().display();
  // An empty company name becomes an absent description, not an empty one. A security type the
  // table does not know keeps its code inside Other("...") so that the row is not lost.
  std::vector<core::SymbolSuggest> expected = {
      {"265598", "AAPL", "APPLE INC", "Stock"},
      {"1", "AAPL", std::nullopt, "Other(\"XYZ\")"},
      {"2", "AAPL", std::nullopt, "ForexPair"},
  };
  EXPECT_EQ(*found, expected);
  auto request = tws.wait_for_request(request_id::req_matching_symbols, 1s);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->field(2), "AAP");

  // No match is a success with an empty list, whereas the silent TWS further down is an error.
  // Callers can rely on that difference.
  tws.set_symbols({});
  auto nothing = session.handle->search_symbol("ZZZZ");
  ASSERT_TRUE(nothing) << nothing.error().display();
  EXPECT_TRUE(nothing->empty());

  // Comes last because the fake stays silent for the rest of the test.
  tws.set_silent(true);
  auto silent = session.handle->search_symbol("AAPL");
  ASSERT_FALSE(silent);
  EXPECT_TRUE(silent.error().message.starts_with("Symbol search failed: ")) << silent.error().message;
}

TEST_F(IbkrTrading, InstrumentInfoFromTheFirstDetails) {
  auto first = testing::default_contracts()[0];  // AAPL
  first.trading_hours = "A;B";
  first.min_tick = 0.01;
  auto second = first;
  second.con_id = 99;
  // Both contracts answer to AAPL and differ only in con_id, so an id of "99" would show that the
  // wrong one was taken.
  tws.set_contracts({first, second});
  auto info = session.handle->get_instrument_info("AAPL");
  ASSERT_TRUE(info) << info.error().display();
  core::Instrument expected;
  expected.id = "265598";
  expected.symbol = "AAPL";
  expected.description = "APPLE INC";
  expected.type = "Stock";
  expected.currency = "USD";
  expected.price_increment = 0.01;
  expected.trading_hours = "A; B";
  EXPECT_EQ(*info, expected) << "an empty multiplier gives none";

  // The opposite of the first half: the multiplier is now present, while a tick of 0 and empty
  // trading hours must both come out as absent and not as 0 or "".
  first.multiplier = "100";
  first.min_tick = 0;
  first.trading_hours = "";
  tws.set_contracts({first});
  auto with_multiplier = session.handle->get_instrument_info("AAPL");
  ASSERT_TRUE(with_multiplier);
  EXPECT_EQ(with_multiplier->multiplier, 100.0);
  EXPECT_FALSE(with_multiplier->price_increment);
  EXPECT_FALSE(with_multiplier->trading_hours);

  auto missing = session.handle->get_instrument_info("NOPE");
  ASSERT_FALSE(missing);
  // Either text is accepted: the one for an answer without contracts or the one for a failed
  // request.
  EXPECT_TRUE(missing.error().message == "No contract found for NOPE" ||
              missing.error().message.starts_with("Contract details failed: "))
      << missing.error().message;
}

TEST_F(IbkrTrading, RefreshListsAndTheirFailures) {
  auto positions = session.handle->get_positions();
  // Two levels are checked: the call succeeded, and it brought a list. The size may be read only
  // when both hold.
  ASSERT_TRUE(positions && *positions);
  EXPECT_EQ((*positions)->size(), 2u);
  auto orders = session.handle->get_orders();
  ASSERT_TRUE(orders && *orders);
  ASSERT_EQ((*orders)->size(), 1u);
  EXPECT_EQ((**orders)[0].order_id, "1000");

  // A TWS that does not answer is an error, never an empty list that would
  // clear the screen's tables.
  Timings quick = fast_timings();
  // Timings are handed over at connect, so the short limit needs a session of its own. Two
  // requests below run into it.
  quick.request_limit = 300ms;
  auto slow = connect(config_for(tws), quick);
  ASSERT_TRUE(slow) << slow.error().display();
  // Must follow the connect, which needs the fake's answers to succeed.
  tws.set_silent(true);
  auto no_positions = slow->handle->get_positions();
  ASSERT_FALSE(no_positions);
  EXPECT_TRUE(no_positions.error().message.starts_with("Failed to fetch positions: "));
  auto no_orders = slow->handle->get_orders();
  ASSERT_FALSE(no_orders);
  EXPECT_TRUE(no_orders.error().message.starts_with("Failed to fetch open orders: "));
  // TearDown ends only the fixture's session, so this second one is closed by hand.
  slow->handle->disconnect();

  session.handle->disconnect();
  auto gone = session.handle->get_positions();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "config error: IBKR client disconnected");
  EXPECT_FALSE(session.handle->search_symbol("A"));
  // "1" is a well-formed id, so this failure does not come from the id check.
  EXPECT_FALSE(session.handle->cancel_order("", "1"));
}

}  // namespace
}  // namespace vornix::ibkr::test
