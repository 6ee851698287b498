// The push threads against a fake TWS: order updates in either order,
// account relabelling, the position poll and its failures, P&L merged with
// the summary, and how the threads end (disconnect, a dropped receiver, a
// lost connection).

#include <string>
#include <vector>

#include "ibkr_support.hpp"

namespace vornix::ibkr::test {
namespace {

using Orders = core::event::Orders;
using Positions = core::event::Positions;
using Metrics = core::event::AccountMetrics;

const std::string kOrderExit = "[ibkr] order stream thread exited";
const std::string kPollExit = "[ibkr] position polling thread exited";
const std::string kPnlExit = "[ibkr] P&L stream thread exited";

// A quiet fake: no orders or positions of its own, so every event a test
// sees comes from what it pushes.
FakeTwsOptions quiet() {
  FakeTwsOptions options;
  options.orders.clear();
  options.positions.clear();
  return options;
}

bool is_order(const Orders& event, const std::string& id) {
  return event.orders.size() == 1 && event.orders[0].order_id == id;
}

TEST(IbkrOrderStream, RecordFirstThenItsStatuses) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto order = tws_order(12, "PreSubmitted");

  tws.push(frames::open_order(order));
  auto first = next_event<Orders>(started.events, 10s, [](const Orders& e) { return is_order(e, "12"); });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->account_id, "DU1234567");
  EXPECT_EQ(first->orders[0].order_chain_id, "12");
  EXPECT_EQ(first->orders[0].status, "PENDING");
  EXPECT_FALSE(first->orders[0].filled_quantity);
  EXPECT_FALSE(first->orders[0].remaining_quantity);
  EXPECT_FALSE(first->orders[0].average_price);

  order.status = "Submitted";
  tws.push(frames::order_status(order));
  auto working = next_event<Orders>(started.events, 10s, [](const Orders& e) { return is_order(e, "12"); });
  ASSERT_TRUE(working);
  EXPECT_EQ(working->orders[0].status, "WORKING");
  EXPECT_EQ(working->orders[0].filled_quantity, 0.0);
  EXPECT_EQ(working->orders[0].remaining_quantity, 100.0);
  EXPECT_FALSE(working->orders[0].average_price) << "an average price of 0 is no price";

  order.status = "Filled";
  order.filled = 100;
  order.avg_fill_price = 10.5;
  tws.push(frames::order_status(order));
  auto filled = next_event<Orders>(started.events, 10s, [](const Orders& e) { return is_order(e, "12"); });
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->orders[0].status, "FILLED");
  EXPECT_EQ(filled->orders[0].filled_quantity, 100.0);
  EXPECT_EQ(filled->orders[0].remaining_quantity, 0.0);
  EXPECT_EQ(filled->orders[0].average_price, 10.5);
  EXPECT_EQ(filled->orders[0].limit_price, 150.0);
  started.session.handle->disconnect();
}

TEST(IbkrOrderStream, StatusFirstWaitsForTheRecord) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto order = tws_order(21, "Submitted");
  order.filled = 40;
  order.avg_fill_price = 150.0;

  // A status alone, then an execution, a commission report and a notice:
  // none of them makes an event.
  tws.push(frames::order_status(order));
  testing::TwsExecution execution;
  execution.order_id = 21;
  execution.symbol = "AAPL";
  execution.exec_id = "0001.01";
  execution.account = "DU1234567";
  execution.shares = 40;
  execution.price = 150.0;
  tws.push(frames::exec_details(execution));
  testing::TwsCommission commission;
  commission.exec_id = "0001.01";
  tws.push(frames::commission_report(commission));
  tws.push_notice(399, "Order Message: held", 21);
  // The record comes last and takes the status it found waiting.
  order.status = "PreSubmitted";
  tws.push(frames::open_order(order));

  auto event = next_event<Orders>(started.events, 10s);
  ASSERT_TRUE(event);
  ASSERT_TRUE(is_order(*event, "21"));
  EXPECT_EQ(event->orders[0].status, "WORKING") << "the status message wins over the record's state";
  EXPECT_EQ(event->orders[0].filled_quantity, 40.0);
  EXPECT_EQ(event->orders[0].remaining_quantity, 60.0);
  EXPECT_EQ(event->orders[0].average_price, 150.0);
  started.session.handle->disconnect();
  EXPECT_FALSE(next_event<Orders>(started.events, 2s)) << "nothing else was an event";
}

TEST(IbkrOrderStream, EventsCarryTheOrdersOwnAccount) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto order = tws_order(30);
  tws.push(frames::open_order(order));
  auto before = next_event<Orders>(started.events);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->account_id, "DU1234567");

  // After a switch, an order of the old account still goes under its own.
  ASSERT_TRUE(started.session.handle->switch_account("DU7654321"));
  tws.push(frames::order_status(order));
  // The switch brings the new account's open orders too: the event looked
  // for is the one about order 30.
  auto after = next_event<Orders>(started.events, 10s, [](const Orders& e) { return is_order(e, "30"); });
  ASSERT_TRUE(after);
  EXPECT_EQ(after->account_id, "DU1234567");
  EXPECT_EQ(after->orders[0].account, "DU1234567");

  // A record that names no account (a single-account login) is the current
  // account's.
  auto unnamed = tws_order(31);
  unnamed.account.clear();
  tws.push(frames::open_order(unnamed));
  auto current = next_event<Orders>(started.events, 10s, [](const Orders& e) { return is_order(e, "31"); });
  ASSERT_TRUE(current);
  EXPECT_EQ(current->account_id, "DU7654321");
  started.session.handle->disconnect();
}

using StatusText = core::event::StatusText;

// The events of the channel up to the first that `last` accepts, and those
// that follow it within `after`; empty when `last` never comes within 10 s.
std::vector<core::BrokerEvent> events_through(core::EventReceiver& events,
                                              const std::function<bool(const core::BrokerEvent&)>& last,
                                              std::chrono::milliseconds after = 300ms) {
  std::vector<core::BrokerEvent> seen;
  auto until = std::chrono::steady_clock::now() + 10s;
  bool found = false;
  while (std::chrono::steady_clock::now() < until) {
    auto received = events.try_receive();
    if (!received) {
      if (received.error() == core::ChannelStatus::Closed) break;
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (!found && last(*received)) {
      found = true;
      until = std::chrono::steady_clock::now() + after;
    }
    seen.push_back(std::move(*received));
  }
  if (!found) seen.clear();
  return seen;
}

// The orders of the Orders events for one order id, and the status texts.
struct Told {
  std::vector<core::Order> orders;
  std::vector<std::string> texts;
};

Told told_about(const std::vector<core::BrokerEvent>& events, const std::string& id) {
  Told told;
  for (const auto& event : events) {
    if (const auto* orders = std::get_if<Orders>(&event); orders && is_order(*orders, id)) {
      EXPECT_EQ(orders->account_id, "DU1234567");
      told.orders.push_back(orders->orders[0]);
    } else if (const auto* text = std::get_if<StatusText>(&event)) {
      told.texts.push_back(text->text);
    }
  }
  return told;
}

bool is_text(const core::BrokerEvent& event) { return std::holds_alternative<StatusText>(event); }

// TWS's error about an order the session placed rejects it, whether it
// comes before or after TWS's "Inactive" status (TWS sends no record of the
// order either way): the order goes out REJECTED with the reason as its
// text, and the status line says so. Later news of the finished order
// changes nothing.
TEST(IbkrOrderStream, ARejectOfAPlacedOrderIsShownWithItsReason) {
  const std::string reason = "Order rejected - reason:Insufficient buying power";
  for (const bool status_first : {false, true}) {
    SCOPED_TRACE(status_first ? "status first" : "error first");
    DiagnosticCapture diagnostics;
    FakeTwsOptions options = quiet();
    options.place_answer = testing::TwsPlaceAnswer::Reject;
    options.reject_reason = reason;
    FakeTws tws(options);
    if (status_first) {
      tws.on_request(request_id::place_order, [reason](const testing::TwsRequest& request) {
        const auto order = tws_order(std::stoi(request.field(1)), "Inactive");
        return std::optional(std::vector<testing::TwsFields>{frames::order_status(order),
                                                             frames::error(order.order_id, 201, reason)});
      });
    }
    auto started = start_session(tws, long_poll());
    ASSERT_TRUE(started.session.handle);
    auto placed = started.session.handle->place_order("AAPL", "BUY", 100, "LIMIT", 150.0, "DAY",
                                                      std::nullopt, std::nullopt);
    ASSERT_TRUE(placed) << placed.error().display();
    ASSERT_EQ(*placed, "Order 1001 submitted");

    const Told told = told_about(events_through(started.events, is_text), "1001");
    EXPECT_EQ(told.texts, std::vector<std::string>{"Order 1001 rejected: " + reason});
    ASSERT_FALSE(told.orders.empty());
    for (const auto& order : told.orders) {
      EXPECT_EQ(order.status, "REJECTED");
      EXPECT_EQ(order.instrument, "AAPL");
      EXPECT_EQ(order.quantity, 100.0);
      EXPECT_EQ(order.limit_price, 150.0);
    }
    EXPECT_EQ(told.orders.back().text, reason);
    EXPECT_TRUE(diagnostics.wait_for("[ibkr] TWS 201 for order 1001: " + reason));

    // The finished order has left the book: a repeated status is no news.
    tws.push(frames::order_status(tws_order(1001, "Inactive")));
    EXPECT_FALSE(next_event<Orders>(started.events, 500ms));
    EXPECT_FALSE(started.session.handle->known_order(1001));
    started.session.handle->disconnect();
  }
}

// Warnings about a known order only say so on the status line; the cancel's
// own confirmation (202) and errors about ids the session does not know say
// nothing.
TEST(IbkrOrderStream, WarningsAboutAnOrderOnlyReachTheStatusLine) {
  struct Case {
    const char* name;
    int id;
    int code;
    std::string text;
    std::optional<std::string> status_text;
  };
  const std::vector<Case> cases = {
      {"order message (399)", 1001, 399, "Order Message: warning", "Order 1001: Order Message: warning"},
      {"held for shorting (404)", 1001, 404, "Shares held", "Order 1001: Shares held"},
      {"outside hours ignored (2109)", 1001, 2109, "Outside RTH ignored", "Order 1001: Outside RTH ignored"},
      {"cancel refused (10148)", 1001, 10148, "can not be cancelled", "Order 1001: can not be cancelled"},
      {"a TWS order's error", 1000, 201, "rejected", "Order 1000: rejected"},
      {"cancel confirmed (202)", 1001, 202, "Order Canceled - reason:", std::nullopt},
      {"unknown order", 4242, 201, "rejected", std::nullopt},
  };
  DiagnosticCapture diagnostics;
  FakeTwsOptions options = quiet();
  options.open_orders_at_connect = true;
  options.orders = {tws_order(1000)};  // working, entered before this session
  FakeTws tws(options);
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  ASSERT_TRUE(started.session.handle->place_order("AAPL", "BUY", 100, "LIMIT", 150.0, "DAY", std::nullopt,
                                                  std::nullopt));
  ASSERT_TRUE(tws.wait_for_request(request_id::place_order)) << "the place is answered";
  ASSERT_TRUE(started.session.handle->known_order(1000)) << "the record TWS sent at connect";
  // A marker after a message: everything about it has come before the marker.
  const auto through_marker = [&] {
    tws.push_notice(399, "marker", 1001);
    return events_through(started.events, [](const core::BrokerEvent& event) {
      const auto* text = std::get_if<StatusText>(&event);
      return text && text->text == "Order 1001: marker";
    }, 0ms);
  };
  ASSERT_FALSE(through_marker().empty()) << "the placed order's own events are out of the way";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tws.push_notice(c.code, c.text, c.id);
    const auto events = through_marker();
    ASSERT_FALSE(events.empty());
    std::vector<std::string> texts;
    for (const auto& event : events) {
      EXPECT_FALSE(std::holds_alternative<Orders>(event)) << "the order is as it was";
      if (const auto* text = std::get_if<StatusText>(&event); text && text->text != "Order 1001: marker") {
        texts.push_back(text->text);
      }
    }
    EXPECT_EQ(texts, c.status_text ? std::vector<std::string>{*c.status_text} : std::vector<std::string>{});
  }
  started.session.handle->disconnect();
}

// A finished order leaves the stream's book and the handle's memory once its
// event is out; TWS's repeats of a fill (status and record) bring no news.
TEST(IbkrOrderStream, AFinishedOrderLeavesTheBook) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto order = tws_order(40);
  tws.push_order(order);
  ASSERT_TRUE(next_event<Orders>(started.events, 10s, [](const Orders& e) { return is_order(e, "40"); }));
  ASSERT_TRUE(started.session.handle->known_order(40));

  ASSERT_GT(tws.fill_order(40, 150.0), 0u);
  auto filled = next_event<Orders>(started.events, 10s, [](const Orders& e) {
    return is_order(e, "40") && e.orders[0].status == "FILLED";
  });
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->orders[0].average_price, 150.0);
  order.status = "Filled";
  order.filled = 100;
  order.avg_fill_price = 150.0;
  tws.push(frames::order_status(order));
  tws.push(frames::open_order(order));
  EXPECT_FALSE(next_event<Orders>(started.events, 500ms)) << "the fill's record and repeated status are no news";
  EXPECT_FALSE(started.session.handle->known_order(40));
  started.session.handle->disconnect();
}

TEST(IbkrPositionPoll, SendsTheListEveryPollAlsoWhenEmpty) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws);
  ASSERT_TRUE(started.session.handle);
  for (int poll = 0; poll < 3; ++poll) {
    auto event = next_event<Positions>(started.events);
    ASSERT_TRUE(event) << "poll " << poll;
    EXPECT_EQ(event->account_id, "DU1234567");
    EXPECT_TRUE(event->positions.empty());
  }
  // After a switch the polls ask for the new account.
  ASSERT_TRUE(started.session.handle->switch_account("DU2"));
  testing::TwsPosition other;
  other.account = "DU2";
  tws.set_positions({other});
  auto switched = next_event<Positions>(started.events, 10s,
                                        [](const Positions& e) { return e.account_id == "DU2"; });
  ASSERT_TRUE(switched);
  ASSERT_EQ(switched->positions.size(), 1u);
  EXPECT_EQ(switched->positions[0].account_id, "DU2");
  started.session.handle->disconnect();
}

TEST(IbkrPositionPoll, AFailedPollSendsNothing) {
  DiagnosticCapture diagnostics;
  FakeTws tws;  // two positions
  // The second positions request (the first poll's, after the connect's own)
  // gets no answer at all.
  std::atomic<int> requests = 0;
  tws.on_request(request_id::req_positions, [&requests](const testing::TwsRequest&) {
    if (++requests == 2) return std::optional<std::vector<testing::TwsFields>>(std::vector<testing::TwsFields>{});
    return std::optional<std::vector<testing::TwsFields>>();
  });
  Timings timings = fast_timings();
  timings.request_limit = 500ms;
  auto started = start_session(tws, timings);
  ASSERT_TRUE(started.session.handle);

  auto first = next_event<Positions>(started.events);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->positions.size(), 2u) << "the failed poll sent no empty list";
  EXPECT_GE(requests.load(), 3);
  auto second = next_event<Positions>(started.events);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->positions.size(), 2u);
  const auto lines = diagnostics.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.starts_with("[ibkr] failed to fetch positions: ");
  }));
  started.session.handle->disconnect();
}

TEST(IbkrPnl, UpdatesAreMergedWithAFreshSummary) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  // The fake answers the subscription with a first update at once.
  auto first = next_event<Metrics>(started.events);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->account_id, "DU1234567");
  EXPECT_EQ(first->metrics.net_liquidation, 100000.0);
  EXPECT_EQ(first->metrics.available_funds, 91177.25);
  EXPECT_EQ(first->metrics.open_pl, 310.75);
  EXPECT_EQ(first->metrics.day_net_pl, -25.5);
  EXPECT_EQ(first->metrics.day_closed_pl, 0.0);
  EXPECT_FALSE(first->metrics.settled_funds);
  EXPECT_FALSE(first->metrics.day_open_pl);

  // Without realized and unrealized values.
  tws.set_summary({{"DU1234567", "NetLiquidation", "1.5", "USD", false}});
  tws.push_pnl(testing::TwsPnl{.daily = 12.0, .unrealized = std::nullopt, .realized = std::nullopt});
  auto second = next_event<Metrics>(started.events);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->account_id, "DU1234567");
  core::AccountMetrics expected;
  expected.net_liquidation = 1.5;
  expected.day_closed_pl = 0.0;
  expected.day_net_pl = 12.0;
  EXPECT_EQ(second->metrics, expected);
  started.session.handle->disconnect();
}

TEST(IbkrStreamer, DisconnectTwiceEndsEveryThread) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto& handle = *started.session.handle;
  handle.disconnect();
  handle.disconnect();
  EXPECT_EQ(diagnostics.count("[ibkr] disconnect: setting shutdown flag"), 2u);
  EXPECT_EQ(diagnostics.count("[ibkr] disconnect: client dropped, subscriptions will unblock"), 1u);
  EXPECT_EQ(diagnostics.count("[ibkr] disconnect: client already gone"), 1u);
  auto client = handle.client();
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().display(), "config error: IBKR client disconnected");

  for (const auto& line : {kOrderExit, kPollExit, kPnlExit}) EXPECT_TRUE(diagnostics.wait_for(line)) << line;
  EXPECT_TRUE(wait_closed(started.events));
  EXPECT_TRUE(tws.wait_for_open_at_most(0));
  for (const auto& line : {kOrderExit, kPollExit, kPnlExit}) EXPECT_EQ(diagnostics.count(line), 1u) << line;
  // A second start has nothing left to start.
  EXPECT_FALSE(started.session.session.streamer->start());
}

TEST(IbkrStreamer, ALostConnectionClosesTheChannel) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  ASSERT_TRUE(next_event<Metrics>(started.events)) << "the session is up";

  tws.drop_connections();
  for (const auto& line : {kOrderExit, kPollExit, kPnlExit}) EXPECT_TRUE(diagnostics.wait_for(line)) << line;
  EXPECT_TRUE(wait_closed(started.events));
  // The handle still answers, with the connection's error.
  auto placed = started.session.handle->place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY",
                                                    std::nullopt, std::nullopt);
  ASSERT_FALSE(placed);
  EXPECT_TRUE(placed.error().message.starts_with("Failed to place order: ")) << placed.error().message;
}

TEST(IbkrStreamer, ThreadsEndOnceTheReceiverIsGone) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws);
  ASSERT_TRUE(started.session.handle);
  { auto dropped = std::move(started.events); }
  // Each thread ends at its next send: a poll, an order update, a P&L update.
  tws.push(frames::open_order(tws_order(5)));
  tws.push_pnl(testing::TwsPnl{});
  for (const auto& line : {kOrderExit, kPollExit, kPnlExit}) EXPECT_TRUE(diagnostics.wait_for(line)) << line;
  started.session.handle->disconnect();
}

}  // namespace
}  // namespace vornix::ibkr::test
