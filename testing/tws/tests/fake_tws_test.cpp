// The fake TWS driven over a plain loopback socket with the protocol
// document's example bytes: the handshake, the answers to every request a
// terminal makes, order placing and cancelling, pushes, and the ways a real
// TWS refuses, breaks off or stays silent.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "raw_tws_client.hpp"
#include "vornix/testing/child_process.hpp"
#include "vornix/testing/fake_tws.hpp"
#include "vornix/testing/test_support.hpp"

// Drives a FakeTws through real loopback sockets and checks both sides: the frames a RawTwsClient
// reads, and what the server recorded or reports about its connections. In most tests the client
// first goes through start(), which returns the five ready messages, and then sends requests or
// has the server push. Because the server works on its own thread, a test calls a wait_for
// function before it relies on a log entry or a connection state. Where silence is the expected
// answer, a trailing reqIds serves as a fence, since answers come back in request order. The
// FakeTwsServerProgram tests spawn the standalone program and check its output, request log and
// exit.
extern char** environ;

namespace vornix::testing {
namespace {

namespace f = tws_frames;
using namespace std::chrono_literals;

// What a connected client reads when nothing is expected: the server
// answers a later reqIds, so the first frame after the quiet request tells
// whether anything came in between.
const std::string req_ids_bytes = with_length(wire(R"(8\01\01\0)"));

// Returns the bare payload without a length prefix, so that callers can frame it or split it and
// edit fields by index. The indexes used below are 1 for the order id, 3 symbol, 16 side, 17
// quantity, 18 order type, 19 limit price and 23 account; the last of the 118 fields is index 117.
std::string place_order_1001() {
  // In these raw strings \0 stands for one NUL whatever digit follows, so 3\01001 is the field "3"
  // and then the field "1001", not an octal escape. The adjacent literals are joined before wire()
  // sees them, so line breaks between them mean nothing.
  return wire(
      R"(3\01001\00\0AAPL\0STK\0\0\0\0\0SMART\0\0USD\0\0\0\0\0BUY\0100\0LMT\0150.25\0\0DAY\0\0DU123456\0\0)"
      R"(0\0\01\00\00\00\00\00\00\00\0\00\0\0\0\0\0\0\00\0\0-1\00\0\0\00\0\0\00\00\0\00\0\0\0\0\0\00\0\0\0\0)"
      R"(\00\0\0\0\0\0\0\0\0\0\0\00\0\0\00\00\0\0\00\0\00\00\00\00\0\01.7976931348623157e+308\0)"
      R"(1.7976931348623157e+308\01.7976931348623157e+308\01.7976931348623157e+308\0)"
      R"(1.7976931348623157e+308\00\0\0\0\01.7976931348623157e+308\0\0\0\0\00\00\00\0\02147483647\0)"
      R"(2147483647\00\0\0\0\00\00\02147483647\0)");
}

// The document's placeOrder 1002: SELL 10 AAPL MKT DAY with an empty account.
std::string place_order_1002() {
  // Editing a copy of order 1001 keeps the field count at 118, which the server insists on. The
  // length falls from 368 to 354 bytes: SELL adds one, 10 drops one, the emptied price drops six
  // and the emptied account eight.
  auto fields = *f::split(place_order_1001());
  fields[1] = "1002";
  fields[16] = "SELL";
  fields[17] = "10";
  fields[18] = "MKT";
  // A market order sends its limit price as an empty field rather than as 0, and the server's
  // openOrder echoes it empty as well.
  fields[19] = "";
  fields[23] = "";
  return f::payload(fields);
}

// The order of nextValidId and managedAccounts is an option of the fake, so both orders run, each
// against a server of its own. The rest of the exchange must be the same in both.
TEST(FakeTws, HandshakeThenReadyMessagesInEitherOrder) {
  for (bool accounts_first : {false, true}) {
    SCOPED_TRACE(accounts_first ? "managedAccounts first" : "nextValidId first");
    FakeTwsOptions options;
    options.accounts_before_next_id = accounts_first;
    FakeTws tws(options);
    RawTwsClient client(tws.port());
    // The bytes are "API" with a NUL, the four-byte big-endian length 9, and the nine characters
    // "v100..193". The expected reply has the length 0x1a = 26: "193" and its NUL make 4 bytes,
    // the 21-character time and its NUL make 22.
    client.send(from_hex("41 50 49 00 00 00 00 09 76 31 30 30 2e 2e 31 39 33"));
    EXPECT_EQ(client.read_frame_bytes(),
              from_hex("00 00 00 1a 31 39 33 00 32 30 32 35 30 31 30 32 20 30 39 3a 33 30 3a 30 31 20 45 53 54 00"));
    client.send(with_length(wire(R"(71\02\07\0\0)")));

    // Only the first two frames trade places. The three farm notices are appended after the swap
    // because they follow in the same order either way.
    std::vector<std::string> expected = {with_length(wire(R"(9\01\01001\0)")),
                                         with_length(wire(R"(15\01\0DU1234567\0)"))};
    if (accounts_first) std::swap(expected[0], expected[1]);
    expected.push_back(with_length(wire(R"(4\02\0-1\02104\0Market data farm connection is OK:usfarm\0\0)")));
    expected.push_back(f::frame(f::error(-1, 2106, "HMDS data farm connection is OK:ushmds")));
    expected.push_back(f::frame(f::error(-1, 2158, "Sec-def data farm connection is OK:secdefnj")));
    for (const auto& frame : expected) EXPECT_EQ(client.read_frame_bytes(), frame);

    EXPECT_TRUE(tws.wait_for_ready(1));
    EXPECT_EQ(tws.handshakes(), std::vector<std::string>{"v100..193"});
    EXPECT_EQ(tws.client_ids(), std::vector<int>{7});
    ASSERT_EQ(tws.requests().size(), 1u);
    // Each NUL ends a field, so the payload 71\02\07\0\0 is four fields with an empty last one.
    // The final NUL does not open a fifth.
    EXPECT_EQ(tws.requests()[0].fields, (TwsFields{"71", "2", "7", ""}));
    EXPECT_TRUE(tws.protocol_errors().empty());
  }
}

// All cases share one server and one connection, and each reads exactly as many frames as it
// expects. A surplus frame therefore shows up as a mismatch in the next case that expects an
// answer, and the reqIds after the loop catches one left at the end.
TEST(FakeTws, AnswersEachRequestWithTheDocumentedMessages) {
  struct Case {
    const char* name;
    std::string request;  // the document's bytes, length prefix included
    TwsFields logged;     // what the request log holds
    std::vector<std::string> answer;
  };
  // These are the rows a default FakeTws serves for its account DU1234567, so the expected frames
  // are built from the same data as the answers.
  const auto summary = default_summary("DU1234567");
  const auto positions = default_positions("DU1234567");
  const auto orders = default_orders("DU1234567");
  const std::string contract_request =
      with_length(wire(R"(9\08\043\00\0AAPL\0STK\0\0\0\0\0SMART\0\0USD\0\0\00\0\0\0\0)"));

  // An empty answer list means that the request gets no reply, as with the cancels. Rows 1, 2 and
  // 5 of the default summary belong to the three tags asked for, so reordering default_summary
  // breaks that case. The reqPnL case names DU123456, not the account the fake reports, and is
  // answered all the same.
  const std::vector<Case> cases = {
      {"reqManagedAccts", with_length(wire(R"(17\01\0)")), {"17", "1"},
       {with_length(wire(R"(15\01\0DU1234567\0)"))}},
      {"reqIds", with_length(wire(R"(8\01\01\0)")), {"8", "1", "1"}, {with_length(wire(R"(9\01\01001\0)"))}},
      {"reqAccountSummary",
       with_length(wire(R"(62\01\09001\0All\0NetLiquidation,TotalCashValue,BuyingPower\0)")),
       {"62", "1", "9001", "All", "NetLiquidation,TotalCashValue,BuyingPower"},
       {f::frame(f::account_summary(9001, summary[1])), f::frame(f::account_summary(9001, summary[2])),
        f::frame(f::account_summary(9001, summary[5])), with_length(wire(R"(64\01\09001\0)"))}},
      {"cancelAccountSummary", with_length(wire(R"(63\01\09001\0)")), {"63", "1", "9001"}, {}},
      {"reqPositions", with_length(wire(R"(61\01\0)")), {"61", "1"},
       {f::frame(f::position(positions[0])), f::frame(f::position(positions[1])),
        with_length(wire(R"(62\01\0)"))}},
      {"cancelPositions", with_length(wire(R"(64\01\0)")), {"64", "1"}, {}},
      {"reqAllOpenOrders", with_length(wire(R"(16\01\0)")), {"16", "1"},
       {f::frame(f::open_order(orders[0])), f::frame(f::order_status(orders[0])),
        with_length(wire(R"(53\01\0)"))}},
      {"reqPnL", with_length(wire(R"(92\017\0DU123456\0\0)")), {"92", "17", "DU123456", ""},
       {with_length(wire(R"(94\017\0-25.5\0310.75\00.0\0)"))}},
      {"cancelPnL", with_length(wire(R"(93\017\0)")), {"93", "17"}, {}},
      {"reqMatchingSymbols", with_length(wire(R"(81\042\0AAP\0)")), {"81", "42", "AAP"},
       {with_length(wire(R"(79\042\02\0265598\0AAPL\0STK\0NASDAQ\0USD\02\0OPT\0WAR\0APPLE INC\0\0)"
                         R"(38708077\0AAPL\0STK\0MEXI\0MXN\00\0APPLE INC\0\0)"))}},
      {"reqMatchingSymbols without a match", f::frame({"81", "44", "ZZZZ"}), {"81", "44", "ZZZZ"},
       {with_length(wire(R"(79\044\00\0)"))}},
      {"reqContractDetails", contract_request,
       {"9", "8", "43", "0", "AAPL", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "", ""},
       {f::frame(f::contract_data(43, default_contracts()[0])), with_length(wire(R"(52\01\043\0)"))}},
      {"reqContractDetails without a match",
       f::frame({"9", "8", "45", "0", "NOPE", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "", ""}),
       {"9", "8", "45", "0", "NOPE", "STK", "", "", "", "", "SMART", "", "USD", "", "", "0", "", "", ""},
       {f::frame(f::error(45, 200, "No security definition has been found for the request"))}},
  };

  FakeTws tws;
  RawTwsClient client(tws.port());
  ASSERT_EQ(client.start(7).size(), 5u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two message ids, 81 and 9, occur in two cases each. With the log emptied first,
    // wait_for_request cannot return the earlier request of the same id.
    tws.clear_requests();
    client.send(c.request);
    for (const auto& frame : c.answer) EXPECT_EQ(client.read_frame_bytes(), frame);
    // The answer is written before the request is logged, so having read the answer does not yet
    // prove that the entry exists; hence a wait rather than a look at the log.
    auto logged = tws.wait_for_request(std::stoi(c.logged[0]));
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->fields, c.logged);
    // Connection ids count from 1 in the order of accepting, and this test has a single client.
    EXPECT_EQ(logged->connection, 1u);
  }
  // Nothing else came: the next answer is the one to a later reqIds.
  client.send(req_ids_bytes);
  // Still 1001, although reqIds was already answered once above: asking for the id does not use it
  // up, placing an order does.
  EXPECT_EQ(client.read_frame(), (TwsFields{"9", "1", "1001"}));
  EXPECT_TRUE(tws.protocol_errors().empty());

  // The AAPL contract details are those of the document's example.
  auto details = f::contract_data(43, default_contracts()[0]);
  EXPECT_EQ(details.size(), 44u);
  EXPECT_EQ(details[20], "APPLE INC");
  EXPECT_EQ(details[33], "US0378331005");
}

TEST(FakeTws, AccountSummaryFiltersTagsAndAllowsTwoSubscriptions) {
  FakeTws tws;
  RawTwsClient client(tws.port());
  ASSERT_EQ(client.start().size(), 5u);
  // Ledger rows answer "$LEDGER:ALL"; an unknown tag has no row.
  client.send_fields({"62", "1", "1", "All", "AccountType,$LEDGER:ALL,NoSuchTag"});
  // Reads rows until accountSummaryEnd (64), keeping the tag (index 4) and the currency (index 6)
  // of each. The ledger rows come grouped by currency, BASE before USD, while AccountType has an
  // empty currency.
  std::vector<std::string> tags;
  for (;;) {
    auto frame = client.read_frame();
    ASSERT_TRUE(frame);
    if ((*frame)[0] == "64") break;
    tags.push_back((*frame)[4] + "/" + (*frame)[6]);
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"AccountType/", "CashBalance/BASE", "RealizedPnL/BASE",
                                            "UnrealizedPnL/BASE", "CashBalance/USD", "RealizedPnL/USD",
                                            "UnrealizedPnL/USD"}));
  // Subscription 1 is still active here, so this is the second of the two allowed at a time. The
  // end message does not end a subscription; only the cancel further down frees its place.
  client.send_fields({"62", "1", "2", "All", "Cushion"});
  EXPECT_EQ(client.read_frame(), (TwsFields{"63", "1", "2", "DU1234567", "Cushion", "0.919795", ""}));
  EXPECT_EQ(client.read_frame(), (TwsFields{"64", "1", "2"}));
  // A third active subscription is refused, as TWS refuses it; after a
  // cancel there is room again.
  client.send_fields({"62", "1", "3", "All", "Cushion"});
  // In an error message index 2 holds the request id and index 3 the code. The refused request
  // gets neither rows nor an end message, as the next frame read below already belongs to request
  // 4.
  auto refused = client.read_frame();
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[2], "3");
  EXPECT_EQ((*refused)[3], "322");
  client.send_fields({"63", "1", "1"});
  client.send_fields({"62", "1", "4", "All", "Cushion"});
  EXPECT_EQ(client.read_frame(), (TwsFields{"63", "1", "4", "DU1234567", "Cushion", "0.919795", ""}));
  EXPECT_EQ(client.read_frame(), (TwsFields{"64", "1", "4"}));
}

// One order book is carried through the whole test, so the steps depend on their order: 1001 must
// exist before it can be modified, must be cancelled before the second cancel is refused, and 1002
// is the next free id after it.
TEST(FakeTws, PlacesModifiesFillsAndCancelsOrders) {
  FakeTws tws;
  RawTwsClient client(tws.port());
  ASSERT_EQ(client.start(7).size(), 5u);

  // The document's placeOrder 1001 (118 fields, 368 bytes) is accepted.
  ASSERT_EQ(place_order_1001().size(), 368u);
  client.send(with_length(place_order_1001()));
  // The echo holds more than was sent. The request has contract id 0 and no trading class, and the
  // fake fills in 265598 and NMS from its own contract data. The permanent id is the first one it
  // hands out, and the client id is that of the connection. Fields not set here keep the defaults
  // of TwsOrder.
  TwsOrder expected;
  expected.order_id = 1001;
  expected.client_id = 7;
  expected.perm_id = 123456789;
  expected.account = "DU123456";
  expected.con_id = 265598;
  expected.symbol = "AAPL";
  expected.exchange = "SMART";
  expected.trading_class = "NMS";
  expected.quantity = 100;
  expected.limit_price = 150.25;
  EXPECT_EQ(client.read_frame(), f::open_order(expected));
  // Nothing is filled yet, so the status has 0 filled and 100 remaining, then an average price of
  // 0, the permanent id, parent id 0, last fill price 0 and client id 7.
  EXPECT_EQ(client.read_frame_bytes(),
            with_length(wire(R"(3\01001\0Submitted\00\0100\00\0123456789\00\00\07\0\00\0)")));
  auto logged = tws.wait_for_request(tws_request_id::place_order);
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->fields.size(), 118u);
  EXPECT_EQ(logged->field(117), "2147483647");

  // The same id again modifies the working order.
  auto modified = *f::split(place_order_1001());
  modified[19] = "151";
  client.send_fields(modified);
  auto echo = client.read_frame();
  ASSERT_TRUE(echo);
  // The price went out as "151" and comes back as "151.0": the fake reads it as a number and
  // formats it anew instead of echoing the text.
  EXPECT_EQ((*echo)[16], "151.0");
  EXPECT_EQ(client.read_frame()->at(2), "Submitted");

  // A lower id is a duplicate.
  auto duplicate = *f::split(place_order_1001());
  // 1001 named an existing order and was taken as a change to it. 999 names none, and it lies
  // below the ids already used, so it cannot become a new order either.
  duplicate[1] = "999";
  client.send_fields(duplicate);
  EXPECT_EQ(client.read_frame(), f::error(999, 103, "Duplicate order id"));

  // cancelOrder(1001) as the document writes it: 202, then the status.
  client.send(with_length(wire(R"(4\01001\0\0\02147483647\0)")));
  // With the default cancel script the 202 notice precedes the Cancelled status. Other orders of
  // the two are covered by PlaceAndCancelAnswersAsScripted.
  EXPECT_EQ(client.read_frame_bytes(), with_length(wire(R"(4\02\01001\0202\0Order Canceled - reason:\0\0)")));
  auto cancelled = client.read_frame();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ((*cancelled)[1], "1001");
  EXPECT_EQ((*cancelled)[2], "Cancelled");
  EXPECT_EQ(tws.order(1001)->status, "Cancelled");
  // Cancelled once, the order cannot be cancelled again; an unknown id is not found.
  client.send_fields({"4", "1001", "", "", "2147483647"});
  // The two refusals differ by whether the fake knows the order: 10148 names the state that
  // prevents the cancel, 10147 says there is no such id.
  EXPECT_EQ(client.read_frame(),
            f::error(1001, 10148, "OrderId 1001 that needs to be cancelled can not be cancelled, state: Cancelled."));
  client.send_fields({"4", "5555", "", "", "2147483647"});
  EXPECT_EQ(client.read_frame(), f::error(5555, 10147, "OrderId 5555 that needs to be cancelled is not found."));

  // The document's placeOrder 1002 (a market order without account, 354
  // bytes) fills at once when market orders fill.
  tws.set_fill_market_orders(true);
  ASSERT_EQ(place_order_1002().size(), 354u);
  client.send(with_length(place_order_1002()));
  // A fill at once still begins like any accepted order, with openOrder and a Submitted status.
  // Then come the execution, the commission report, the Filled status and a last openOrder, and
  // the reads below follow that sequence.
  auto open = client.read_frame();
  ASSERT_TRUE(open);
  EXPECT_EQ((*open)[13], "SELL");
  EXPECT_EQ((*open)[15], "MKT");
  EXPECT_EQ((*open)[16], "");
  EXPECT_EQ((*open)[20], "DU1234567");  // the only account stands in for an empty one
  EXPECT_EQ(client.read_frame()->at(2), "Submitted");
  auto exec = client.read_frame();
  ASSERT_TRUE(exec);
  ASSERT_EQ(exec->size(), 32u);
  EXPECT_EQ((*exec)[0], "11");
  EXPECT_EQ((*exec)[1], "-1");
  EXPECT_EQ((*exec)[2], "1002");
  // The execution names the side SLD where the order said SELL. Its price, 150.25, is chosen by
  // the fake, since a market order brings none.
  EXPECT_EQ((*exec)[18], "SLD");
  EXPECT_EQ((*exec)[19], "10");
  EXPECT_EQ((*exec)[20], "150.25");
  auto report = client.read_frame();
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)[0], "59");
  // The commission report carries no order id to go by here; it is tied to its execution by the
  // execution id, index 14 of the execution and index 2 of the report.
  EXPECT_EQ((*report)[2], (*exec)[14]);
  auto filled = client.read_frame();
  ASSERT_TRUE(filled);
  EXPECT_EQ((*filled)[2], "Filled");
  EXPECT_EQ((*filled)[3], "10");
  EXPECT_EQ((*filled)[4], "0");
  EXPECT_EQ((*filled)[5], "150.25");
  // Index 85 of openOrder is the order's status. This frame has to be read too, or it would be
  // taken for the answer to the position request that follows.
  EXPECT_EQ(client.read_frame()->at(85), "Filled");
  // The fill moved the AAPL position from 100 to 90.
  client.send(with_length(wire(R"(61\01\0)")));
  auto aapl = client.read_frame();
  ASSERT_TRUE(aapl);
  EXPECT_EQ((*aapl)[4], "AAPL");
  EXPECT_EQ((*aapl)[14], "90");
  EXPECT_TRUE(tws.protocol_errors().empty());
}

// Runs each pairing of a place script and a cancel script against a fresh server, with the same
// order 1001 placed and then cancelled. Frames are reduced to short words such as "3 Cancelled",
// so a case shows the sequence of messages at a glance.
TEST(FakeTws, PlaceAndCancelAnswersAsScripted) {
  struct Case {
    const char* name;
    TwsPlaceAnswer place;
    TwsCancelAnswer cancel;
    std::vector<std::string> place_answer;   // message ids and the status or code
    std::vector<std::string> cancel_answer;
  };
  // The last three cases show how the order's state decides the cancel. An order that was rejected
  // (Inactive) or filled is finished, so its cancel gets 10148. An order never acknowledged is
  // still kept by the fake, so its cancel succeeds, but ends as ApiCancelled rather than
  // Cancelled.
  const std::vector<Case> cases = {
      {"accepted, confirmed", TwsPlaceAnswer::Accept, TwsCancelAnswer::Confirm,
       {"5 Submitted", "3 Submitted"}, {"4 202", "3 Cancelled"}},
      {"status before 202", TwsPlaceAnswer::Accept, TwsCancelAnswer::ConfirmStatusFirst,
       {"5 Submitted", "3 Submitted"}, {"3 Cancelled", "4 202"}},
      {"pending cancel first", TwsPlaceAnswer::Accept, TwsCancelAnswer::PendingThenConfirm,
       {"5 Submitted", "3 Submitted"}, {"3 PendingCancel", "4 202", "3 Cancelled"}},
      {"cancel answered only with a notice", TwsPlaceAnswer::Accept, TwsCancelAnswer::NoticeOnly,
       {"5 Submitted", "3 Submitted"}, {"4 399"}},
      {"cancel never answered", TwsPlaceAnswer::Accept, TwsCancelAnswer::Silent,
       {"5 Submitted", "3 Submitted"}, {}},
      {"rejected", TwsPlaceAnswer::Reject, TwsCancelAnswer::Confirm, {"4 201", "3 Inactive"}, {"4 10148"}},
      {"filled at once", TwsPlaceAnswer::Fill, TwsCancelAnswer::Confirm,
       {"5 Submitted", "3 Submitted", "11 BOT", "59 USD", "3 Filled", "5 Filled"}, {"4 10148"}},
      {"never acknowledged", TwsPlaceAnswer::Silent, TwsCancelAnswer::Confirm, {}, {"4 202", "3 ApiCancelled"}},
  };
  // Picks the one field that tells variants of a message apart: the status of openOrder (85) and
  // orderStatus (2), the code of an error (3), the side of an execution (18), the currency of a
  // commission report (4). A message of another kind yields its bare id, so it still spoils the
  // comparison.
  auto summary = [](const TwsFields& m) {
    const auto& id = m[0];
    if (id == "5") return "5 " + m[85];
    if (id == "3") return "3 " + m[2];
    if (id == "4") return "4 " + m[3];
    if (id == "11") return "11 " + m[18];
    if (id == "59") return "59 " + m[4];
    return id;
  };
  // Reads answers up to the one for a trailing reqIds.
  auto answers_until_ids = [&](RawTwsClient& client) {
    // The fence lets a silent script be checked without waiting for a time limit: if the first
    // frame back is the nextValidId (9), nothing was sent before it. The loop also stops when no
    // frame can be read.
    client.send(req_ids_bytes);
    std::vector<std::string> seen;
    for (;;) {
      auto m = client.read_frame();
      if (!m || (*m)[0] == "9") break;
      seen.push_back(summary(*m));
    }
    return seen;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, because the scripts are set through the options and 1001 must
    // again be an unused id.
    FakeTwsOptions options;
    options.place_answer = c.place;
    options.cancel_answer = c.cancel;
    FakeTws tws(options);
    RawTwsClient client(tws.port());
    ASSERT_EQ(client.start(7).size(), 5u);
    client.send(with_length(place_order_1001()));
    EXPECT_EQ(answers_until_ids(client), c.place_answer);
    client.send(with_length(wire(R"(4\01001\0\0\02147483647\0)")));
    EXPECT_EQ(answers_until_ids(client), c.cancel_answer);
  }
}

// A push function returns the number of connections it reached, which is 1 or 0 here with a single
// client. Each push is checked twice, by that count and by the frames read.
TEST(FakeTws, PushesReachConnectedClients) {
  FakeTws tws;
  RawTwsClient client(tws.port());
  ASSERT_EQ(client.start(7).size(), 5u);
  // Pushes go to connections whose startApi has been answered; one sent earlier would reach nobody
  // and return 0.
  ASSERT_TRUE(tws.wait_for_ready(1));

  EXPECT_EQ(tws.push({"107", "1", "anything"}), 1u);
  EXPECT_EQ(client.read_frame(), (TwsFields{"107", "1", "anything"}));
  EXPECT_EQ(tws.push_notice(1100, "Connectivity between IB and Trader Workstation has been lost."), 1u);
  EXPECT_EQ(client.read_frame(),
            f::error(-1, 1100, "Connectivity between IB and Trader Workstation has been lost."));

  // push_order does more than send: it also stores the order, so the fake's own copy of order 1000
  // reports PreSubmitted afterwards and the fill below works on that copy.
  auto order = default_orders("DU1234567")[0];
  order.status = "PreSubmitted";
  EXPECT_EQ(tws.push_order(order), 1u);
  EXPECT_EQ(client.read_frame(), f::open_order(order));
  EXPECT_EQ(client.read_frame(), f::order_status(order));
  EXPECT_EQ(tws.order(1000)->status, "PreSubmitted");

  // A partial fill of the working MSFT order: 4 of 10 at 399.5.
  EXPECT_EQ(tws.fill_order(1000, 399.5, 4), 1u);
  auto exec = client.read_frame();
  ASSERT_TRUE(exec);
  EXPECT_EQ((*exec)[0], "11");
  EXPECT_EQ((*exec)[19], "4");
  EXPECT_EQ((*exec)[20], "399.5");
  EXPECT_EQ(client.read_frame()->at(0), "59");
  auto status = client.read_frame();
  ASSERT_TRUE(status);
  // A partial fill leaves the order working: 4 filled and 10 - 4 = 6 remaining, with the status
  // Submitted. Only a fill that leaves 0 turns it into Filled.
  EXPECT_EQ((*status)[2], "Submitted");
  EXPECT_EQ((*status)[3], "4");
  EXPECT_EQ((*status)[4], "6");
  EXPECT_EQ(client.read_frame()->at(0), "5");
  EXPECT_EQ(tws.fill_order(4242, 1.0), 0u);

  // P&L and positions go to active subscriptions only.
  TwsPnl pnl{.daily = 12.5, .unrealized = std::nullopt, .realized = 3.0};
  // Nobody is subscribed yet, so the push reaches 0 clients, but the values are kept: the
  // subscription made next is answered with exactly these figures. The missing unrealized value
  // checks that an absent number survives the trip.
  EXPECT_EQ(tws.push_pnl(pnl), 0u);
  client.send(with_length(wire(R"(92\017\0DU1234567\0\0)")));
  EXPECT_EQ(client.read_frame(), f::pnl(17, pnl));
  // A default TwsPnl holds -25.5, 310.75 and 0.0, the figures in the bytes expected below.
  EXPECT_EQ(tws.push_pnl(TwsPnl{}), 1u);
  EXPECT_EQ(client.read_frame_bytes(), with_length(wire(R"(94\017\0-25.5\0310.75\00.0\0)")));
  // The cancel has no reply to wait for. It is known to be handled by the time of the last push,
  // because the position request sent after it on the same connection has been answered by then.
  client.send(with_length(wire(R"(93\017\0)")));

  TwsPosition closed = default_positions("DU1234567")[1];
  closed.position = 0;
  client.send(with_length(wire(R"(61\01\0)")));
  // Two positions and the end message. They must be read first so that the pushed position is the
  // next frame.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.read_frame());
  ASSERT_TRUE(tws.wait_for_request(tws_request_id::req_positions));
  // A closed position is reported as a row with quantity 0, not left out.
  EXPECT_EQ(tws.push_position(closed), 1u);
  EXPECT_EQ(client.read_frame(), f::position(closed));

  // Raw bytes go out as they are: a frame cut in two writes.
  auto frame = f::frame(f::next_valid_id(2000));
  EXPECT_EQ(tws.push_raw(frame.substr(0, 3)), 1u);
  EXPECT_EQ(tws.push_raw(frame.substr(3)), 1u);
  EXPECT_EQ(client.read_frame(), f::next_valid_id(2000));
  // Nothing was pushed for the cancelled P&L subscription.
  EXPECT_EQ(tws.push_pnl(TwsPnl{}), 0u);
}

TEST(FakeTws, ScriptedAnswersReplaceOrKeepTheDefault) {
  FakeTws tws;
  tws.on_request(tws_request_id::req_matching_symbols,
                 [](const TwsRequest& r) -> std::optional<std::vector<TwsFields>> {
                   // The handler's result has three meanings: no value leaves the request to the
                   // default answer, a list of messages replaces that answer, and an empty list
                   // suppresses it. The search text (field 2) decides here, so one handler shows
                   // both the first and the second.
                   if (r.field(2) != "ERR") return std::nullopt;
                   return std::vector<TwsFields>{f::error(std::stoi(r.field(1)), 322, "Error processing request")};
                 });
  RawTwsClient client(tws.port());
  ASSERT_EQ(client.start().size(), 5u);
  client.send_fields({"81", "5", "ERR"});
  EXPECT_EQ(client.read_frame(), f::error(5, 322, "Error processing request"));
  client.send_fields({"81", "6", "MSFT"});
  auto samples = client.read_frame();
  ASSERT_TRUE(samples);
  EXPECT_EQ((*samples)[2], "1");
  EXPECT_EQ((*samples)[4], "MSFT");
  // A handler that answers nothing at all makes the request go unanswered.
  tws.on_request(tws_request_id::req_managed_accts,
                 [](const TwsRequest&) { return std::optional<std::vector<TwsFields>>(std::vector<TwsFields>{}); });
  client.send(with_length(wire(R"(17\01\0)")));
  client.send(req_ids_bytes);
  EXPECT_EQ(client.read_frame(), (TwsFields{"9", "1", "1001"}));
  // An empty handler removes the script, and the default answer is back for the next request.
  tws.on_request(tws_request_id::req_managed_accts, {});
  client.send(with_length(wire(R"(17\01\0)")));
  EXPECT_EQ(client.read_frame(), f::managed_accounts({"DU1234567"}));
}

// Covers the ways a connection can go wrong from its start. Each case scripts a fresh server,
// sends the handshake, reads the reply if a whole one is due, sends startApi if asked to, and then
// judges whatever bytes remain and whether the server closed.
TEST(FakeTws, RefusesBreaksOffAndFallsSilentLikeTws) {
  const std::string reply = f::handshake_reply();
  struct Case {
    const char* name;
    std::function<void(FakeTws&)> script;
    bool reply_whole;  // the whole handshake reply arrives
    int start_api;     // -1: no startApi is sent
    // What arrives after the reply (or instead of it), then whether the
    // server closes.
    std::function<void(const std::string&)> check_rest;
    bool closes;
  };
  // Half of the reply is 15 of its 30 bytes: the length prefix, "193" with its NUL, and the first
  // seven characters of the time. In that case reply_whole is false, so the fragment stays unread
  // and check_rest sees it. The accepted client id checks only the beginning of the rest, as
  // further ready messages follow.
  const std::vector<Case> cases = {
      {"client id in use", [](FakeTws& t) { t.set_client_ids_in_use({7}); }, true, 7,
       [](const std::string& rest) {
         EXPECT_EQ(rest, f::frame(f::error(-1, 326,
                                           "Unable to connect as the client id is already in use. Retry "
                                           "with a unique client id.")));
       },
       true},
      {"another client id is welcome", [](FakeTws& t) { t.set_client_ids_in_use({7}); }, true, 8,
       [](const std::string& rest) { EXPECT_TRUE(rest.starts_with(f::frame(f::next_valid_id(1001)))); }, false},
      {"closed without a reply", [](FakeTws& t) { t.set_behaviour(TwsBehaviour::CloseAtAccept); }, false, -1,
       [](const std::string& rest) { EXPECT_EQ(rest, ""); }, true},
      {"closed in the middle of the reply", [](FakeTws& t) { t.set_behaviour(TwsBehaviour::CloseMidReply); },
       false, -1, [&](const std::string& rest) { EXPECT_EQ(rest, reply.substr(0, reply.size() / 2)); }, true},
      {"closed in the middle of nextValidId",
       [](FakeTws& t) { t.set_behaviour(TwsBehaviour::CloseMidMessage); }, true, 0,
       [](const std::string& rest) {
         // The frame is 13 bytes, 4 of length and 9 of payload. Its first half is 6 bytes, so the
         // client learns that 9 bytes are coming and gets just "9" and a NUL.
         auto frame = f::frame(f::next_valid_id(1001));
         EXPECT_EQ(rest, frame.substr(0, frame.size() / 2));
       },
       true},
      {"silent at accept", [](FakeTws& t) { t.set_behaviour(TwsBehaviour::SilentAtAccept); }, false, 0,
       [](const std::string& rest) { EXPECT_EQ(rest, ""); }, false},
      {"silent after the handshake", [](FakeTws& t) { t.set_behaviour(TwsBehaviour::SilentAfterHandshake); },
       true, 0, [](const std::string& rest) { EXPECT_EQ(rest, ""); }, false},
      {"a reply after another frame",
       [](FakeTws&) {}, true, -1, [](const std::string& rest) { EXPECT_EQ(rest, ""); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTwsOptions options;
    // The names are C strings, so comparing them with == would compare addresses; the string_view
    // compares the text. This setting goes into the options, which have to be complete before the
    // server is built.
    if (std::string_view(c.name) == "a reply after another frame")
      options.frames_before_reply = {f::error(-1, 2104, "Market data farm connection is OK:usfarm")};
    // The script runs between building the server and connecting the client, so a behaviour that
    // acts at accept is in place when the connection arrives.
    FakeTws tws(options);
    c.script(tws);
    RawTwsClient client(tws.port());
    client.send(f::handshake());
    if (!options.frames_before_reply.empty()) {
      EXPECT_EQ(client.read_frame(), options.frames_before_reply[0]);
    }
    if (c.reply_whole) { EXPECT_EQ(client.read_frame_bytes(), reply); }
    if (c.start_api >= 0) {
      // The request is sent to silent servers as well. They log it without answering, so the wait
      // succeeds and proves that the silence that follows is not just a request still on its way.
      client.send_fields({"71", "2", std::to_string(c.start_api), ""});
      ASSERT_TRUE(tws.wait_for_request(tws_request_id::start_api));
    }
    // A silent server is given a moment; a closing one is read to its end.
    auto rest = client.read_to_end(c.closes ? 5000ms : 300ms);
    // For a closing server 5000 ms is an upper limit that ends with the close. For a silent one
    // the full 300 ms pass, since only time can show that nothing comes.
    EXPECT_EQ(rest.closed, c.closes);
    c.check_rest(rest.bytes);
    // The handshake is recorded in all these cases, even where the server closes without replying:
    // it reads the client's version before it breaks off.
    EXPECT_EQ(tws.handshakes(), std::vector<std::string>{"v100..193"});
  }
}

// The counterpart for an established connection: the client is past startApi and its ready
// messages are read when the server breaks off or goes quiet, so the rest holds only what came
// after that.
TEST(FakeTws, BreaksOffOrFallsSilentWhileConnected) {
  struct Case {
    const char* name;
    std::function<void(FakeTws&)> act;
    std::string expected_rest;
    bool closes;
  };
  // Cut like the scripted CloseMidMessage above, the half frame is 6 of 13 bytes, enough to
  // announce a payload that never arrives in full.
  const auto whole = f::frame(f::next_valid_id(1001));
  const auto half = whole.substr(0, whole.size() / 2);
  const std::vector<Case> cases = {
      {"closed in the middle of a message",
       [](FakeTws& t) { EXPECT_EQ(t.close_mid_message(f::next_valid_id(1001)), 1u); }, half, true},
      {"dropped", [](FakeTws& t) { EXPECT_EQ(t.drop_connections(), 1u); }, "", true},
      {"silent", [](FakeTws& t) { t.set_silent(true); }, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTws tws;
    RawTwsClient client(tws.port());
    ASSERT_EQ(client.start().size(), 5u);
    c.act(tws);
    // Sent after the server has acted, to show that a request no longer gets an answer: the bytes
    // read afterwards must be just the expected remainder.
    client.send(req_ids_bytes);
    auto rest = client.read_to_end(c.closes ? 5000ms : 300ms);
    EXPECT_EQ(rest.closed, c.closes);
    EXPECT_EQ(rest.bytes, c.expected_rest);
    if (!c.closes) {
      // The silent server still logs what it gets.
      auto logged = tws.wait_for_request(tws_request_id::req_ids);
      ASSERT_TRUE(logged);
      EXPECT_EQ(logged->fields, (TwsFields{"8", "1", "1"}));
    } else {
      // The server's view is checked too: the connection no longer counts as open, nor as ready to
      // receive pushes.
      EXPECT_TRUE(tws.wait_for_open_at_most(0));
      EXPECT_EQ(tws.ready_connections(), 0u);
    }
  }
}

// Malformed input must leave exactly one protocol error. Whether the connection survives depends
// on the damage: a bad handshake or an oversized length ends it, while a bad frame whose end is
// still known from its prefix does not.
TEST(FakeTws, ReportsWhatTheClientGotWrong) {
  struct Case {
    const char* name;
    bool started;        // after a normal handshake and startApi
    std::string bytes;   // then these
    std::string error;   // a protocol error containing this
    bool closes;
    std::optional<TwsFields> answer;
  };
  // The fields are rebuilt into a frame with a correct length, so the missing field is the only
  // thing wrong and the count check is what catches it.
  auto place_117 = *f::split(place_order_1001());
  place_117.pop_back();
  auto bad_symbol = *f::split(place_order_1001());
  // The two added bytes are one accented letter in UTF-8; both lie above the ASCII range.
  bad_symbol[3] = "AAPL\xC3\xA9";
  // The byte strings with NULs inside need an explicit length, 17 and 4, or they would end at the
  // first NUL. "17\0" and "1" are separate literals because \01 would be read as one octal escape.
  // The prefix 01 00 00 00 announces 16,777,216 bytes and is refused on its own, without any
  // payload. The request before startApi carries no id of its own, so its error has the id -1.
  const std::vector<Case> cases = {
      {"a handshake without API", false, std::string("APX\0\0\0\0\x09v100..193", 17), "API", true, std::nullopt},
      {"a frame longer than the maximum", true, from_hex("01 00 00 00"), "beyond the maximum", true, std::nullopt},
      {"a frame without the final NUL", true, with_length(std::string("17\0" "1", 4)), "NUL", false, std::nullopt},
      {"placeOrder one field short", true, f::frame(place_117), "117 fields, expected 118", false,
       f::error(1001, 320, "Error reading request. Message id 3: 117 fields, expected 118")},
      {"a symbol that is not ASCII", true, f::frame(bad_symbol), "field 3 is not printable ASCII", false,
       f::error(1001, 320, "Error reading request. Message id 3: field 3 is not printable ASCII")},
      {"a request before startApi", false, f::handshake() + f::frame({"61", "1"}), "before startApi", false,
       f::error(-1, 320, "Error reading request. Message id 61: sent before startApi")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTws tws;
    RawTwsClient client(tws.port());
    if (c.started) {
      ASSERT_EQ(client.start().size(), 5u);
    }
    client.send(c.bytes);
    // This case sends the handshake and a request in one write, so the handshake reply comes first
    // and has to be taken off before the error can be compared.
    if (!c.started && c.answer) {
      ASSERT_TRUE(client.read_frame());  // the handshake reply
    }
    if (c.answer) { EXPECT_EQ(client.read_frame(), *c.answer); }
    if (c.closes) {
      auto rest = client.read_to_end();
      EXPECT_TRUE(rest.closed);
    } else if (!c.answer) {
      // The answer to a later reqIds shows that the bytes before it were read.
      client.send(req_ids_bytes);
      EXPECT_EQ(client.read_frame(), f::next_valid_id(1001));
    }
    auto errors = tws.protocol_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
  }
}

TEST(FakeTws, WaitsEndAtTheirLimitAndTheServerStopsWithClientsAttached) {
  // Held by pointer so that the test can destroy the server while a client is still attached and
  // then look at that client's end.
  auto tws = std::make_unique<FakeTws>();
  RawTwsClient quiet(tws->port());  // connects, never says a word
  RawTwsClient started(tws->port());
  ASSERT_EQ(started.start().size(), 5u);
  // Each wait asks for something that will not happen, and must come back with failure after its
  // 50 ms instead of hanging. Two ready clients are never reached because the quiet one sends no
  // handshake.
  EXPECT_FALSE(tws->wait_for_request(tws_request_id::place_order, 50ms));
  EXPECT_FALSE(tws->wait_for_requests(10, 50ms));
  EXPECT_FALSE(tws->wait_for_ready(2, 50ms));
  // The quiet client connected first, so it has been accepted by the time the second one is
  // answered. It counts as accepted and open, but not as ready.
  EXPECT_EQ(tws->accepted_connections(), 2u);
  EXPECT_EQ(tws->open_connections(), 2u);
  EXPECT_EQ(tws->ready_connections(), 1u);
  // A client that closes its socket is seen gone.
  quiet.close();
  EXPECT_TRUE(tws->wait_for_open_at_most(1));
  // Destroying the server has to stop its thread and close the remaining socket, which the client
  // sees as the end of the stream.
  tws.reset();
  EXPECT_TRUE(started.read_to_end().closed);
}

// What a program writes to `fd` up to its first line end (each read waits at
// most five seconds); closes fd.
std::string first_line(int fd) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0) {
    char c[64];
    auto n = ::read(fd, c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return line;
}

// The program runs the same fake on its own, prints its port, logs the
// requests and ends on SIGTERM.
TEST(FakeTwsServerProgram, ServesTheDefaultScriptUntilTerminated) {
  // A writable array, because mkstemp replaces the six X's in place; the same array then names the
  // file for the program and for the reads below.
  char log_template[] = "/tmp/fake_tws_requests_XXXXXX";
  int log_fd = mkstemp(log_template);
  ASSERT_GE(log_fd, 0);
  ::close(log_fd);
  int out[2];
  // With close-on-exec the child does not inherit the pipe's own descriptors. The copy made by
  // adddup2 as its standard output does survive, as dup2 does not pass the flag on.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string program = VORNIX_FAKE_TWS_SERVER;
  // The interval 0 turns off the program's P&L pushes, which otherwise come every second.
  std::vector<std::string> args = {program, "--request-log", log_template, "--pnl-interval-ms", "0"};
  // The pointers refer to the strings in args, so args must outlive the spawn and not change after
  // this loop. The null pointer marks the end of the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself and 0 on success, so the result is compared with 0
  // rather than with -1.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  // The program prints its port after its server has been constructed, so the line also tells that
  // a client may connect.
  const std::string line = first_line(out[0]);
  const int port = std::atoi(line.c_str());
  ASSERT_GT(port, 0) << line;
  {
    RawTwsClient client(static_cast<std::uint16_t>(port));
    auto ready = client.start(2001);
    ASSERT_EQ(ready.size(), 5u);
    EXPECT_EQ(ready[1], f::managed_accounts({"DU1234567"}));
    client.send(with_length(wire(R"(16\01\0)")));
    EXPECT_EQ(client.read_frame()->at(1), "1000");
  }
  // The request log gets both requests, as JSON arrays of their fields.
  std::string logged;
  // The program copies new requests to its file in steps of about 50 ms, so the file lags behind
  // the answers. This polls for up to 100 x 50 ms = 5 seconds and reads the file from its
  // beginning each time.
  for (int i = 0; i < 100 && logged.find("[\"16\",\"1\"]") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream in(log_template);
    logged.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The whole file is compared, so an additional or repeated entry fails too. The empty last field
  // of startApi stays visible as "".
  EXPECT_EQ(logged, "[\"71\",\"2\",\"2001\",\"\"]\n[\"16\",\"1\"]\n");

  ::kill(pid, SIGTERM);
  int status = 0;
  // Polling with WNOHANG limits the wait to about 5 seconds. If the program has not ended by then,
  // ended is still 0, which makes the check below fail after the process has been killed and
  // reaped.
  pid_t ended = 0;
  for (int i = 0; i < 100 && ended == 0; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(50ms);
  }
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_EQ(ended, pid);
  // The program waits for SIGTERM and returns from main, so it must show a normal exit with status
  // 0, not death by a signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::remove(log_template);
}

}  // namespace
}  // namespace vornix::testing

namespace vornix::testing {
namespace {

// Each frame carries its thread's number and a running count. An interleaved write would break the
// five fields, and a lost or overtaken one would break the count. No order is expected between
// threads, only within each.
TEST(FakeTws, PushesFromManyThreadsArriveWholeAndInOrder) {
  FakeTws tws;
  RawTwsClient client(tws.port());
  ASSERT_EQ(client.start().size(), 5u);
  ASSERT_TRUE(tws.wait_for_ready(1));
  constexpr int threads = 4;
  constexpr int per_thread = 200;
  std::vector<std::thread> pushers;
  for (int t = 0; t < threads; ++t)
    pushers.emplace_back([&tws, t] {
      for (int i = 0; i < per_thread; ++i)
        tws.push({"3", std::to_string(t), "Submitted", std::to_string(i), std::string(100, 'x')});
    });
  std::vector<int> next(threads, 0);
  // The 4 x 200 = 800 frames are read while the threads are still pushing. Leaving the reads until
  // after the joins would risk filling the socket buffers, and a client that does not read is
  // closed.
  for (int n = 0; n < threads * per_thread; ++n) {
    auto frame = client.read_frame();
    ASSERT_TRUE(frame) << "after " << n << " frames";
    ASSERT_EQ(frame->size(), 5u);
    int t = std::stoi((*frame)[1]);
    EXPECT_EQ(std::stoi((*frame)[3]), next[t]++);
  }
  for (auto& p : pushers) p.join();
}

TEST(FakeTws, LogsARequestOnceAnsweredAndKeepsTheLastWordsOfAClosingClient) {
  FakeTws tws;
  {
    // The inner scope ends the client's life right after its last send, which closes the socket
    // with the cancel possibly still unread by the server.
    RawTwsClient client(tws.port());
    ASSERT_EQ(client.start().size(), 5u);
    client.send(with_length(wire(R"(61\01\0)")));
    // Once the request is logged, its answer is on the wire: a push comes after it.
    ASSERT_TRUE(tws.wait_for_request(tws_request_id::req_positions));
    EXPECT_EQ(tws.push_notice(2104, "Market data farm connection is OK:usfarm"), 1u);
    EXPECT_EQ(client.read_frame()->at(0), "61");
    EXPECT_EQ(client.read_frame()->at(0), "61");
    EXPECT_EQ(client.read_frame(), (TwsFields{"62", "1"}));
    EXPECT_EQ(client.read_frame()->at(3), "2104");
    // The cancel sent right before closing the socket is not lost.
    client.send(with_length(wire(R"(64\01\0)")));
  }
  // The client is already gone here. The server must read what was waiting on the socket before it
  // releases the connection, or this wait would run out.
  auto cancel = tws.wait_for_request(tws_request_id::cancel_positions);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->fields, (TwsFields{"64", "1"}));
  EXPECT_TRUE(tws.wait_for_open_at_most(0));
}

TEST(FakeTws, AClientThatDoesNotReadIsClosedInsteadOfBlockingAPush) {
  FakeTws tws;
  RawTwsClient client(tws.port());
  ASSERT_EQ(client.start().size(), 5u);
  ASSERT_TRUE(tws.wait_for_ready(1));
  // Far more than the socket buffers hold; the client reads none of it.
  EXPECT_EQ(tws.push_raw(std::string(64 << 20, 'x')), 0u);
  // The push reports 0 because the connection was given up during the write and did not count as
  // reached. It is out of the open count as soon as the push returns, so no wait is needed.
  EXPECT_EQ(tws.open_connections(), 0u);
  EXPECT_EQ(tws.push({"9", "1", "1"}), 0u);
}

}  // namespace
}  // namespace vornix::testing

namespace vornix::testing {
namespace {

// Tells whether something is listening on the loopback port by connecting and closing at once,
// without a handshake. The server sees this as a client that leaves without a word.
bool accepts_connections(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A test that dies cannot leave the program behind: it ends with its parent.
TEST(FakeTwsServerProgram, EndsWhenItsParentEnds) {
  // The orphaned server comes to this process, which reaps it once it ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The pipe out brings back the port, the pipe in keeps the shell alive: its read command blocks
  // until the test closes in[1].
  int out[2];
  int in[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // Close-on-exec matters here: if the shell or the server inherited in[1], the pipe would keep a
  // writer and the shell would never see the end of its input.
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // The shell starts the server and ends when the test closes its input.
  std::string script = "\"$0\" --pnl-interval-ms 0 </dev/null & read line";
  // The argument after the script becomes $0 in sh -c, so the program's path reaches the script
  // without being pasted into its text.
  std::vector<std::string> args = {"/bin/sh", "-c", script, VORNIX_FAKE_TWS_SERVER};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t shell = 0;
  ASSERT_EQ(posix_spawn(&shell, "/bin/sh", &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(in[0]);
  const std::string line = first_line(out[0]);
  const int port = std::atoi(line.c_str());
  // Probed while the shell is still alive, but asserted only after in[1] is closed, so that a
  // failure here does not leave the shell waiting.
  const bool served = port > 0 && accepts_connections(static_cast<std::uint16_t>(port));
  ::close(in[1]);  // the shell reads the end of its input and ends
  ASSERT_GT(port, 0) << line;
  EXPECT_TRUE(served);
  int status = 0;
  // Only the shell's end is checked, not its status, since read reports failure at the end of
  // input.
  ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  bool gone = false;
  // The server is not this process's own child, so its end is observed through the port first, for
  // up to about 5 seconds.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !accepts_connections(static_cast<std::uint16_t>(port));
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone);
  // As this process is the subreaper, the orphan becomes its child. waitpid returns 0 while a
  // child is still running; the loop ends when one is reaped or when none is left.
  for (int i = 0; i < 100 && ::waitpid(-1, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Numbers on the command line are read whole: a value that is not one, or
// is out of range, ends the program with status 2 and a message that names
// the option and the value.
TEST(FakeTwsServerProgram, RefusesOptionValuesThatAreNotWholeNumbers) {
  // Each value breaks a different part of the rule: 70000 exceeds 65535, 12ab and 193.5 leave
  // characters unread, the empty text has no digits, -5 is below 0, and " 100" starts with a
  // blank, which from_chars does not skip. In "1,x" the first item is valid and the second is
  // refused.
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "70000"},       {"--port", "12ab"},             {"--next-valid-id", ""},
      {"--next-valid-id", "-5"}, {"--client-ids-in-use", "1,x"}, {"--server-version", "193.5"},
      {"--pnl-interval-ms", " 100"},
  };
  TempDir dir;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& option = cases[i][0];
    const auto& value = cases[i][1];
    SCOPED_TRACE(option + " \"" + value + "\"");
    const auto output = dir.path() / ("refused-" + std::to_string(i) + ".out");
    ChildProcess refused({VORNIX_FAKE_TWS_SERVER, option, value}, output);
    // An empty error means that the program could be started, which separates a failed launch from
    // a refused option.
    ASSERT_EQ(refused.error(), "");
    const auto status = refused.wait(kChildExitPatience);
    ASSERT_TRUE(status && WIFEXITED(*status)) << (status ? *status : -1);
    // The status 2 comes from usage(), which ends the program while it is still reading its
    // arguments, before a server is built.
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    const std::string said = read_file(output);
    // For the first case the message reads: fake_tws_server: --port takes a whole number from 0 to
    // 65535, not "70000". The limits differ between options, so the check stops before them.
    EXPECT_NE(said.find("fake_tws_server: " + option + " takes a whole number from "), std::string::npos) << said;
    // A list is read item by item: the message quotes the bad item.
    const std::string shown = value.find(',') == std::string::npos ? value : "x";
    EXPECT_NE(said.find("not \"" + shown + "\""), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace vornix::testing
