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

// The lines the streamer's three threads log as they leave. The tests wait for them to learn that
// a thread has ended, and count them to see that it ended once.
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

// Started, with a long poll so that only order events flow.
struct Started {
  // The session and the receiver of its events travel together, because the threads stop sending
  // once the receiver is destroyed. A test that wants live threads has to keep the whole struct.
  Session session;
  core::EventReceiver events;
};

// Connects with no configured account and starts the streamer. Callers check `session.handle`
// before anything else, since a failed connect also comes back as a Started.
Started start_session(const FakeTws& tws, Timings timings = fast_timings()) {
  Session session = connect_to(tws, std::nullopt, timings);
  // No streamer is started without a handle. The receiver given back is already closed: its sender
  // dies with the temporary pair.
  if (!session.handle) return {std::move(session), core::make_channel<core::BrokerEvent>().second};
  auto events = session.session.streamer->start();
  EXPECT_TRUE(events);
  return {std::move(session), std::move(*events)};
}

// Sixty steps of one second put the polls about a minute apart, well beyond the 10 s that the
// order tests wait for an event.
Timings long_poll() {
  Timings timings = fast_timings();
  timings.poll_step = 1s;
  timings.poll_steps = 60;
  return timings;
}

// True only for an event that holds exactly this one order, so a list that merely contains the id
// does not match.
bool is_order(const Orders& event, const std::string& id) {
  return event.orders.size() == 1 && event.orders[0].order_id == id;
}

// Takes order 12 through PreSubmitted, Submitted and Filled, which must come out as PENDING,
// WORKING and FILLED. The record is pushed once; the two later events come from status messages
// alone.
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
  // An order record says nothing of fills, so the three figures are absent here and not zero.
  EXPECT_FALSE(first->orders[0].filled_quantity);
  EXPECT_FALSE(first->orders[0].remaining_quantity);
  EXPECT_FALSE(first->orders[0].average_price);

  order.status = "Submitted";
  tws.push(frames::order_status(order));
  auto working = next_event<Orders>(started.events, 10s, [](const Orders& e) { return is_order(e, "12"); });
  ASSERT_TRUE(working);
  EXPECT_EQ(working->orders[0].status, "WORKING");
  // Now a status has reported them: 0 of 100 filled is a real 0.0, with 100 remaining.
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
  // A status message has no limit price. Finding 150 here shows that the status was merged into
  // the stored record and did not replace it.
  EXPECT_EQ(filled->orders[0].limit_price, 150.0);
  started.session.handle->disconnect();
}

// The reverse order of arrival: a status for an unknown order must be kept, silently, until the
// record makes it possible to build an event.
TEST(IbkrOrderStream, StatusFirstWaitsForTheRecord) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  // With 40 of the order's 100 filled at 150, the event at the end must show 40 filled, 60
  // remaining and an average price of 150.
  auto order = tws_order(21, "Submitted");
  order.filled = 40;
  order.avg_fill_price = 150.0;

  // A status alone, then an execution, a commission report and a notice:
  // none of them makes an event.
  tws.push(frames::order_status(order));
  // The execution names the order by its id, and the commission report names the execution by
  // `exec_id`, so both belong to order 21 and still must not produce an event.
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
  // The record says PreSubmitted, which alone would read PENDING as in the test above. WORKING in
  // the event can therefore only come from the earlier status.
  tws.push(frames::open_order(order));

  auto event = next_event<Orders>(started.events, 10s);
  ASSERT_TRUE(event);
  ASSERT_TRUE(is_order(*event, "21"));
  EXPECT_EQ(event->orders[0].status, "WORKING") << "the status message wins over the record's state";
  EXPECT_EQ(event->orders[0].filled_quantity, 40.0);
  EXPECT_EQ(event->orders[0].remaining_quantity, 60.0);
  EXPECT_EQ(event->orders[0].average_price, 150.0);
  started.session.handle->disconnect();
  // Looked for after the disconnect, when only events already queued could still turn up.
  EXPECT_FALSE(next_event<Orders>(started.events, 2s)) << "nothing else was an event";
}

TEST(IbkrOrderStream, EventsCarryTheAccountCurrentAtTheMessage) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto order = tws_order(30);
  tws.push(frames::open_order(order));
  // The first event is taken before the switch, so that its label cannot depend on which of the
  // two came first.
  auto before = next_event<Orders>(started.events);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->account_id, "DU1234567");

  ASSERT_TRUE(started.session.handle->switch_account("DU7654321"));
  // The same order again, now after the switch: only the event's label changes, while the account
  // inside the order stays.
  tws.push(frames::order_status(order));
  auto after = next_event<Orders>(started.events);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->account_id, "DU7654321");
  EXPECT_EQ(after->orders[0].account, "DU1234567") << "the order itself still says whose it is";
  started.session.handle->disconnect();
}

// Runs with the fast timings, unlike the order tests, because here the polls themselves are under
// test.
TEST(IbkrPositionPoll, SendsTheListEveryPollAlsoWhenEmpty) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws);
  ASSERT_TRUE(started.session.handle);
  // Three empty lists in a row: a poll is reported even when nothing changed since the one before.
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
  // Events labelled with the old account may still be queued from polls before the switch, so the
  // wait is for the first one labelled DU2.
  auto switched = next_event<Positions>(started.events, 10s,
                                        [](const Positions& e) { return e.account_id == "DU2"; });
  ASSERT_TRUE(switched);
  ASSERT_EQ(switched->positions.size(), 1u);
  EXPECT_EQ(switched->positions[0].account_id, "DU2");
  started.session.handle->disconnect();
}

// A poll that fails must not look like an account without positions: it is logged, sends no event,
// and the next poll goes ahead as usual.
TEST(IbkrPositionPoll, AFailedPollSendsNothing) {
  DiagnosticCapture diagnostics;
  FakeTws tws;  // two positions
  // The second positions request (the first poll's, after the connect's own)
  // gets no answer at all.
  std::atomic<int> requests = 0;
  // An empty list of replies means that the fake stays silent; no value at all leaves the request
  // to its normal answer. So request 1 (the connect) is answered, request 2 (the first poll) is
  // not, and request 3 gives the first event.
  tws.on_request(request_id::req_positions, [&requests](const testing::TwsRequest&) {
    if (++requests == 2) return std::optional<std::vector<testing::TwsFields>>(std::vector<testing::TwsFields>{});
    return std::optional<std::vector<testing::TwsFields>>();
  });
  Timings timings = fast_timings();
  // Bounds the wait for the answer that never comes, so the failed poll gives up after half a
  // second.
  timings.request_limit = 500ms;
  auto started = start_session(tws, timings);
  ASSERT_TRUE(started.session.handle);

  auto first = next_event<Positions>(started.events);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->positions.size(), 2u) << "the failed poll sent no empty list";
  // At least three and not exactly three, as polling goes on while the test looks.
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

// Each P&L update makes one metrics event, completed with an account summary fetched for that
// update.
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

  // Without realized and unrealized values; the P&L thread keeps the
  // connect's account after a switch.
  ASSERT_TRUE(started.session.handle->switch_account("DU2"));
  // Replaced before the push, because the update is what triggers the fetch. The row is for the
  // connect's account, although the handle has moved on to DU2.
  tws.set_summary({{"DU1234567", "NetLiquidation", "1.5", "USD", false}});
  tws.push_pnl(testing::TwsPnl{.daily = 12.0, .unrealized = std::nullopt, .realized = std::nullopt});
  auto second = next_event<Metrics>(started.events);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->account_id, "DU1234567");
  // Fields not set here keep their defaults, so comparing the whole struct also shows that nothing
  // is carried over from the first event, such as its available funds of 91177.25.
  core::AccountMetrics expected;
  expected.net_liquidation = 1.5;
  // Closed P&L reads 0.0 and not absent, even though the update has no realized value.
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
  // Both calls log the flag, but only the first finds a client to drop; the second reports it gone
  // and does no more.
  EXPECT_EQ(diagnostics.count("[ibkr] disconnect: setting shutdown flag"), 2u);
  EXPECT_EQ(diagnostics.count("[ibkr] disconnect: client dropped, subscriptions will unblock"), 1u);
  EXPECT_EQ(diagnostics.count("[ibkr] disconnect: client already gone"), 1u);
  auto client = handle.client();
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().display(), "config error: IBKR client disconnected");

  for (const auto& line : {kOrderExit, kPollExit, kPnlExit}) EXPECT_TRUE(diagnostics.wait_for(line)) << line;
  // The channel closes only when the last sender is gone, so this covers all threads that send
  // events, not just their log lines.
  EXPECT_TRUE(wait_closed(started.events));
  EXPECT_TRUE(tws.wait_for_open_at_most(0));
  // Counted again after the channel and the connections are closed, when a thread that reported
  // its exit twice would show.
  for (const auto& line : {kOrderExit, kPollExit, kPnlExit}) EXPECT_EQ(diagnostics.count(line), 1u) << line;
  // A second start has nothing left to start.
  EXPECT_FALSE(started.session.session.streamer->start());
}

TEST(IbkrStreamer, ALostConnectionClosesTheChannel) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  // Waiting for the first metrics makes sure that the connection drops under running threads and
  // not during their start.
  ASSERT_TRUE(next_event<Metrics>(started.events)) << "the session is up";

  // Nobody calls disconnect here: the threads have to notice the loss and end by themselves.
  tws.drop_connections();
  for (const auto& line : {kOrderExit, kPollExit, kPnlExit}) EXPECT_TRUE(diagnostics.wait_for(line)) << line;
  EXPECT_TRUE(wait_closed(started.events));
  // The handle still answers, with the connection's error.
  auto placed = started.session.handle->place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY",
                                                    std::nullopt, std::nullopt);
  ASSERT_FALSE(placed);
  // Only the prefix is compared, since the rest is the text of the connection's own error.
  EXPECT_TRUE(placed.error().message.starts_with("Failed to place order: ")) << placed.error().message;
}

TEST(IbkrStreamer, ThreadsEndOnceTheReceiverIsGone) {
  DiagnosticCapture diagnostics;
  FakeTws tws(quiet());
  // Fast polls, so that the poll thread soon comes to a send that fails.
  auto started = start_session(tws);
  ASSERT_TRUE(started.session.handle);
  { auto dropped = std::move(started.events); }
  // Each thread ends at its next send: a poll, an order update, a P&L update.
  tws.push(frames::open_order(tws_order(5)));
  // The values do not matter; the update only has to make the P&L thread try to send.
  tws.push_pnl(testing::TwsPnl{});
  for (const auto& line : {kOrderExit, kPollExit, kPnlExit}) EXPECT_TRUE(diagnostics.wait_for(line)) << line;
  // Comes after the exit lines were seen, so the disconnect cannot be what ended the threads.
  started.session.handle->disconnect();
}

}  // namespace
}  // namespace vornix::ibkr::test
