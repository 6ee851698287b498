// Stop orders, changes of working orders and cancels of many orders at once,
// against a fake TWS: what goes on the wire, TWS's verdict on a change
// (taken, refused with the order left as it was, not answered in time), and
// a batch of cancels that are all sent before any confirmation is awaited.

#include <string>
#include <thread>
#include <vector>

#include "ibkr_support.hpp"

namespace vornix::ibkr::test {
namespace {

using Orders = core::event::Orders;
using StatusText = core::event::StatusText;

// The placeOrder fields the connector decides: orderId, symbol, action,
// totalQuantity, orderType, lmtPrice, auxPrice, tif, account.
std::vector<std::string> order_fields(const testing::TwsRequest& request) {
  std::vector<std::string> fields;
  // The numbers are positions in the encoded placeOrder message, so a change of the encoding ahead
  // of the account shifts them. Field 22, between tif and account, is not compared.
  for (const std::size_t i : {1, 3, 16, 17, 18, 19, 20, 21, 23}) fields.push_back(request.field(i));
  return fields;
}

// Ids rise by one for each order sent, so the cases expect 1001 and 1002. On the wire 148.0 is
// written as 148, and a missing limit price is an empty field, not 0.
TEST(IbkrStopOrders, StopAndStopLimitOnTheWireAndRefusedBeforeTws) {
  FakeTws tws;
  auto session = connect_to(tws);
  ASSERT_TRUE(session.handle);
  auto& handle = *session.handle;
  struct Case {
    const char* name;
    double stop;
    std::optional<double> limit;
    std::vector<std::string> wire;
  };
  const std::vector<Case> cases = {
      {"stop", 148.5, std::nullopt, {"1001", "AAPL", "SELL", "100", "STP", "", "148.5", "GTC", "DU1234567"}},
      {"stop limit", 148.5, 148.0, {"1002", "AAPL", "SELL", "100", "STP LMT", "148", "148.5", "GTC", "DU1234567"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto placed = handle.place_stop_order("AAPL", "SELL", 100, cases[i].stop, cases[i].limit, "GTC");
    ASSERT_TRUE(placed) << placed.error().display();
    EXPECT_EQ(*placed, "Order " + cases[i].wire[0] + " submitted");
    // place_stop_order returns once the order is sent, without waiting for TWS, so the test waits
    // until the fake has seen placeOrder number i + 1.
    const auto request = tws.wait_for_request(request_id::place_order, 5s, i + 1);
    ASSERT_TRUE(request);
    EXPECT_EQ(order_fields(*request), cases[i].wire);
  }
  // NaN is listed because it compares false with everything, so a plain test for "zero or less"
  // would let it through.
  for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    auto refused = handle.place_stop_order("AAPL", "SELL", 100, bad, std::nullopt, "DAY");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Invalid stop price: ")) << refused.error().message;
  }
  // The refused calls must add nothing: the only placeOrders are those of the two accepted cases.
  EXPECT_EQ(tws.requests_with_id(request_id::place_order).size(), cases.size());
  EXPECT_TRUE(tws.protocol_errors().empty());
  handle.disconnect();
}

// Gives each test a fake TWS and a session with one working limit order, 1001: BUY 100 AAPL at
// 150, GTC. The request log is emptied last, so a test finds only its own requests in it.
class IbkrModify : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeTwsOptions options;
    options.orders.clear();
    options.positions.clear();
    tws.emplace(options);
    started.emplace(start_session(*tws, long_poll()));
    ASSERT_TRUE(handle());
    // A working limit order this session placed, known with TWS's record.
    ASSERT_TRUE(handle()->place_order("AAPL", "BUY", 100, "LIMIT", 150.0, "GTC", std::nullopt, std::nullopt));
    const auto until = std::chrono::steady_clock::now() + 5s;
    // Sending already makes the order known, before TWS has answered, so known_order alone proves
    // nothing about TWS. The loop waits for the record as well, which arrives on its own time, and
    // gives up after 5 seconds.
    while (!(handle()->known_order(1001) && handle()->known_order(1001)->record) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(handle()->known_order(1001)->record);
    tws->clear_requests();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp stopped at a failed assertion, so the session may
    // not exist here.
    if (handle()) handle()->disconnect();
  }
  // Null until SetUp has started the session; the session keeps ownership.
  IbkrHandle* handle() { return started ? started->session.handle.get() : nullptr; }
  // TWS answers a change of 1001 with `answer` (nothing: silence).
  void answer_changes_with(std::vector<testing::TwsFields> answer) {
    // The answer is captured by value because the handler outlives this call. An empty list still
    // counts as an answer, one that sends nothing, and differs from the nullopt given for other
    // ids.
    tws->on_request(request_id::place_order, [answer](const testing::TwsRequest& request) {
      return request.field(1) == "1001" ? std::optional(answer) : std::nullopt;
    });
  }
  // The statuses of 1001 in the events of the next `within`.
  std::vector<std::optional<std::string>> statuses_of_1001(std::vector<std::string>& texts,
                                                           std::chrono::milliseconds within = 300ms) {
    std::vector<std::optional<std::string>> statuses;
    const auto until = std::chrono::steady_clock::now() + within;
    // Runs for the whole window even after a match, since the callers want to show that something
    // did not arrive. Events read here are consumed, so a later call does not see them again;
    // status texts are appended to `texts`.
    while (std::chrono::steady_clock::now() < until) {
      auto received = started->events.try_receive();
      if (!received) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      if (const auto* orders = std::get_if<Orders>(&*received)) {
        for (const auto& order : orders->orders) {
          if (order.order_id == "1001") statuses.push_back(order.status);
        }
      } else if (const auto* text = std::get_if<StatusText>(&*received)) {
        texts.push_back(text->text);
      }
    }
    return statuses;
  }

  DiagnosticCapture diagnostics;
  std::optional<FakeTws> tws;
  std::optional<Started> started;
};

// TWS changes an order when placeOrder comes again under the same id. Hence one request with id
// 1001, the new quantity and price, and the side, type and time in force of the original.
TEST_F(IbkrModify, TakenTheSameIdWithTheNewValues) {
  auto modified = handle()->modify_order("1001", {.quantity = 50, .limit_price = 151.0, .stop_price = std::nullopt});
  ASSERT_TRUE(modified) << modified.error().display();
  EXPECT_EQ(*modified, "Order 1001 modified");
  const auto sent = tws->requests_with_id(request_id::place_order);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(order_fields(sent[0]),
            (std::vector<std::string>{"1001", "AAPL", "BUY", "50", "LMT", "151", "", "GTC", "DU1234567"}));
  ASSERT_TRUE(tws->order(1001));
  EXPECT_EQ(tws->order(1001)->quantity, 50);
  EXPECT_EQ(tws->order(1001)->limit_price, 151.0);
  // 1002 is the next free id, so an order there would mean the change had been placed as a second
  // order.
  EXPECT_EQ(tws->order(1002), std::nullopt) << "no new order";
  EXPECT_TRUE(tws->protocol_errors().empty());
}

// Code 201 is also how TWS rejects a new order. Here it answers a change, so it must reach the
// caller as an error without marking the working order as rejected.
TEST_F(IbkrModify, RefusedLeavesTheOrderWorking) {
  const std::string reason = "Order rejected - reason:The price is too far from the market";
  answer_changes_with({frames::error(1001, 201, reason)});
  auto modified = handle()->modify_order("1001", {.quantity = 50, .limit_price = 99.0, .stop_price = std::nullopt});
  ASSERT_FALSE(modified);
  EXPECT_EQ(modified.error().message, "Modify of 1001 refused: " + reason + "; the order stands as it was");
  std::vector<std::string> texts;
  for (const auto& status : statuses_of_1001(texts)) EXPECT_NE(status, "REJECTED");
  // The caller already has the refusal as the return value, so no status text repeats it.
  EXPECT_TRUE(texts.empty()) << texts.front();
  EXPECT_TRUE(handle()->known_order(1001)) << "the order is still followed";
  EXPECT_EQ(tws->order(1001)->quantity, 100);
}

// Silence is reported as a success with a caveat, because the change was sent and may still take
// effect. When the refusal comes later no caller is waiting for it, so it has to appear as a
// status text, and again the order must not turn REJECTED.
TEST_F(IbkrModify, NoVerdictInTimeThenALateRefusal) {
  answer_changes_with({});
  auto modified = handle()->modify_order("1001", {.quantity = 50, .limit_price = 151.0, .stop_price = std::nullopt});
  ASSERT_TRUE(modified) << modified.error().display();
  EXPECT_EQ(*modified, "Modify of 1001 sent; TWS has not confirmed it yet");
  tws->push(frames::error(1001, 201, "Order rejected - reason:late"));
  std::vector<std::string> texts;
  for (const auto& status : statuses_of_1001(texts, 500ms)) EXPECT_NE(status, "REJECTED");
  EXPECT_EQ(texts, std::vector<std::string>{"Modify of 1001 refused: Order rejected - reason:late; the order "
                                            "stands as it was"});
}

// Each case breaks one rule and must be stopped before anything is sent. The second passes a stop
// price to show that it does not stand in for the missing limit price, and "10x" must be refused
// whole instead of being read as 10.
TEST_F(IbkrModify, RefusedUnsent) {
  struct Case {
    const char* name;
    std::string id;
    core::OrderChange change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown order", "4242", {.quantity = 5, .limit_price = 1.0, .stop_price = std::nullopt},
       "Modify of 4242: this session has no record of the order"},
      {"no limit price for a limit order", "1001", {.quantity = 5, .limit_price = std::nullopt, .stop_price = 1.0},
       "Modify of 1001 needs a limit price"},
      {"quantity 0", "1001", {.quantity = 0, .limit_price = 1.0, .stop_price = std::nullopt},
       "Invalid quantity: 0 (must be a finite number above 0)"},
      {"not an id", "10x", {.quantity = 5, .limit_price = 1.0, .stop_price = std::nullopt}, "Invalid order ID: 10x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto modified = handle()->modify_order(c.id, c.change);
    ASSERT_FALSE(modified);
    EXPECT_EQ(modified.error().message, c.message);
  }
  // SetUp emptied the log after placing 1001, so a single placeOrder here would come from one of
  // these changes.
  EXPECT_TRUE(tws->requests_with_id(request_id::place_order).empty());
}

// The change names only a quantity and two prices; the side, the STP LMT type and DAY have to come
// from what the session knows of the order.
TEST_F(IbkrModify, AStopLimitKeepsItsTypeAndTakesBothPrices) {
  ASSERT_TRUE(handle()->place_stop_order("AAPL", "SELL", 100, 140.0, 139.5, "DAY"));
  const auto until = std::chrono::steady_clock::now() + 5s;
  // As in SetUp, the change waits until TWS's own record of the new order has arrived.
  while (!(handle()->known_order(1002) && handle()->known_order(1002)->record) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  auto modified = handle()->modify_order("1002", {.quantity = 100, .limit_price = 141.5, .stop_price = 142.0});
  ASSERT_TRUE(modified) << modified.error().display();
  EXPECT_EQ(*modified, "Order 1002 modified");
  const auto sent = tws->requests_with_id(request_id::place_order);
  // Two placeOrders are expected: the first places 1002, the second is the change.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(order_fields(sent[1]),
            (std::vector<std::string>{"1002", "AAPL", "SELL", "100", "STP LMT", "141.5", "142", "DAY", "DU1234567"}));
}

// TWS confirms the cancels only once the last of them has arrived: a batch
// that waited for each confirmation before sending the next cancel would see
// none confirmed.
// A change of an order entered in TWS (a bracket's child with a reference)
// keeps what the terminal does not show: only the quantity and the price
// change.
TEST(IbkrModifyOfTwsOrder, KeepsTheParentAndTheReference) {
  DiagnosticCapture diagnostics;
  FakeTwsOptions options;
  options.positions.clear();
  // This order is in the fake's book before the session starts, so the session can learn of it
  // only from TWS, not from having placed it.
  auto child = tws_order(1005);
  child.account = "DU1234567";
  child.order_ref = "bracket-7";
  child.parent_id = 1004;
  options.orders = {child};
  FakeTws tws(options);
  auto started = start_session(tws, long_poll());
  IbkrHandle& handle = *started.session.handle;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!(handle.known_order(1005) && handle.known_order(1005)->record) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(handle.known_order(1005) && handle.known_order(1005)->record);
  tws.clear_requests();

  auto modified = handle.modify_order("1005", {.quantity = 7, .limit_price = 151.0, .stop_price = std::nullopt});
  ASSERT_TRUE(modified) << modified.error().display();
  const auto sent = tws.requests_with_id(request_id::place_order);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field(1), "1005");
  // Fields 17 and 19 are the total quantity and the limit price, as in order_fields.
  EXPECT_EQ(sent[0].field(17), "7");
  EXPECT_EQ(sent[0].field(19), "151");
  ASSERT_TRUE(tws.order(1005));
  // A change travels as a full placeOrder, so the parent and the reference have to be sent again
  // with the new values. They are read from the fake's book, which shows what the order holds
  // after the change.
  EXPECT_EQ(tws.order(1005)->order_ref, "bracket-7");
  EXPECT_EQ(tws.order(1005)->parent_id, 1004);
  handle.disconnect();
}

// The fake stays silent until the fifth cancel and then confirms all five. Code that awaited each
// confirmation before sending the next cancel would run into the limit on the first ones and
// report them as not yet confirmed.
TEST(IbkrCancelOrders, AllSentBeforeAnyConfirmationIsAwaited) {
  FakeTws tws;
  std::vector<testing::TwsOrder> book;
  for (int id = 1000; id < 1005; ++id) book.push_back(tws_order(id));
  // An order of another account, placed in the middle of the batch below: its refusal must not
  // stop the cancels after it.
  testing::TwsOrder other = tws_order(1005);
  other.account = "DU7654321";
  book.push_back(other);
  tws.set_accounts({"DU1234567", "DU7654321"});
  tws.set_orders(book);
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto& handle = *started.session.handle;
  ASSERT_TRUE(handle.get_orders());  // the session learns whose order 1005 is
  tws.clear_requests();
  std::vector<int> asked;
  tws.on_request(request_id::cancel_order, [&](const testing::TwsRequest& request) {
    asked.push_back(std::stoi(request.field(1)));
    std::vector<testing::TwsFields> answer;
    // Five, not six: the cancel of 1005 is refused before it is sent, so waiting for a sixth would
    // leave the whole batch unconfirmed. Until then the empty answer sends nothing.
    if (asked.size() == 5) {
      for (const int id : asked) {
        // Each order gets both the 202 notice and the Cancelled status, as TWS can send them.
        // settle_cancel stops at whichever it reads first, since either one confirms the cancel.
        answer.push_back(frames::error(id, 202, "Order Canceled - reason:"));
        answer.push_back(frames::order_status(tws_order(id, "Cancelled")));
      }
    }
    return std::optional(answer);
  });
  // The ids are neither sorted nor all valid, so the checks below show that results line up with
  // the request by position and that a refused id keeps its own slot.
  const auto results = handle.cancel_orders("DU1234567", {"1004", "1003", "1005", "1002", "1001", "1000"});
  ASSERT_EQ(results.size(), 6u);
  const std::vector<std::string> ids = {"1004", "1003", "1005", "1002", "1001", "1000"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    if (ids[i] == "1005") {
      ASSERT_FALSE(results[i]);
      EXPECT_EQ(results[i].error().message,
                "Order 1005 belongs to account DU7654321, not to the current account DU1234567");
      continue;
    }
    ASSERT_TRUE(results[i]) << results[i].error().display();
    EXPECT_EQ(*results[i], "Order " + ids[i] + " cancelled");
  }
  std::vector<std::string> on_the_wire;
  for (const auto& request : tws.requests_with_id(request_id::cancel_order)) on_the_wire.push_back(request.field(1));
  EXPECT_EQ(on_the_wire, (std::vector<std::string>{"1004", "1003", "1002", "1001", "1000"}))
      << "in the order given, 1005 not sent";
  handle.disconnect();
}

}  // namespace
}  // namespace vornix::ibkr::test
