// What the IBKR side does beyond the snapshots and the order stream, against
// a fake TWS: quotes (live, the delayed fallback, the lines of the set kept, lines
// cancelled on disconnect), closing positions, positions that follow a fill
// at once, order times and order ids that never go back.

#include <regex>
#include <string>
#include <vector>

#include "ibkr_support.hpp"
#include "vornix/ibkr/order_times.hpp"

namespace vornix::ibkr::test {
namespace {

using Orders = core::event::Orders;
using Positions = core::event::Positions;
using PriceUpdate = core::event::PriceUpdate;

// The quote of `symbol` once bid, ask and last have all arrived.
std::optional<core::PriceQuote> full_quote(core::EventReceiver& events, const std::string& symbol) {
  // Bid, ask and last may come in separate updates, so they are collected here until all three are
  // present.
  core::PriceQuote merged;
  merged.symbol = symbol;
  const auto until = std::chrono::steady_clock::now() + 5s;
  // The time is looked at only between waits of up to one second, so the whole call can last a
  // little over five seconds.
  while (!(merged.bid && merged.ask && merged.last) && std::chrono::steady_clock::now() < until) {
    auto update = next_event<PriceUpdate>(events, 1s, [&](const PriceUpdate& e) { return e.quote.symbol == symbol; });
    if (!update) continue;
    // Only the fields an update carries are copied; one that holds just an ask leaves the bid
    // collected earlier in place.
    if (update->quote.bid) merged.bid = update->quote.bid;
    if (update->quote.ask) merged.ask = update->quote.ask;
    if (update->quote.last) merged.last = update->quote.last;
    // The flag is that of the latest update merged, not a combination of them all.
    merged.delayed = update->quote.delayed;
  }
  // The loop also ends when time runs out, so completeness is checked again and a partial quote is
  // never returned.
  if (!(merged.bid && merged.ask && merged.last)) return std::nullopt;
  return merged;
}

TEST(IbkrQuotes, TicksBecomeQuotesLiveOrDelayed) {
  struct Case {
    const char* name;
    bool live_market_data;
    bool delayed;
    std::size_t market_data_type_requests;
  };
  // The delayed row expects one request for the data type although two symbols are streamed below:
  // the switch is made once for the session, not once for each line.
  const std::vector<Case> cases = {
      {"live subscription", true, false, 0},
      {"no live subscription: delayed once", false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiagnosticCapture diagnostics;
    FakeTwsOptions options;
    options.live_market_data = c.live_market_data;
    FakeTws tws(options);
    auto started = start_session(tws, long_poll());
    ASSERT_TRUE(started.session.handle);
    auto& handle = *started.session.handle;

    // keep_quotes names the whole set wanted from now on and does not add to the earlier one. That
    // is why asking for MSFT alone further down also ends AAPL's line.
    ASSERT_TRUE(handle.keep_quotes({"AAPL"}));
    auto aapl = full_quote(started.events, "AAPL");
    ASSERT_TRUE(aapl);
    // These can be read without a check because full_quote returns a value only when all three
    // prices are there.
    EXPECT_EQ(*aapl->bid, 150.20);
    EXPECT_EQ(*aapl->ask, 150.30);
    EXPECT_EQ(*aapl->last, 150.25);
    EXPECT_EQ(aapl->delayed, c.delayed);

    // A later tick moves the quote; the same symbol again opens no second line.
    ASSERT_TRUE(handle.keep_quotes({"AAPL"}));
    tws.push_quote("AAPL", testing::TwsQuote{.bid = 150.5, .ask = 150.6, .last = 150.55});
    // Updates with the first prices may still be waiting in the queue, so the test looks for the
    // new ask rather than taking the next update.
    auto moved = next_event<PriceUpdate>(started.events, 5s, [](const PriceUpdate& e) {
      return e.quote.ask == 150.6;
    });
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->quote.delayed, c.delayed);

    // A set of another symbol alone: AAPL's line is cancelled.
    ASSERT_TRUE(handle.keep_quotes({"MSFT"}));
    auto msft = full_quote(started.events, "MSFT");
    ASSERT_TRUE(msft);
    EXPECT_EQ(*msft->ask, 410.20);
    EXPECT_EQ(msft->delayed, c.delayed);
    // The old line is cancelled.
    ASSERT_TRUE(tws.wait_for_request(request_id::cancel_mkt_data));
    // Read only after the cancel has arrived; before that AAPL could still be listed as open.
    EXPECT_EQ(tws.open_market_lines(), std::vector<std::string>{"MSFT"});
    // Exactly one cancel also shows that repeating AAPL did not close its line and open it again.
    EXPECT_EQ(tws.requests_with_id(request_id::cancel_mkt_data).size(), 1u);
    const auto asked = tws.requests_with_id(request_id::req_market_data_type);
    ASSERT_EQ(asked.size(), c.market_data_type_requests);
    // In the TWS API market data type 3 is delayed data.
    for (const auto& request : asked) EXPECT_EQ(request.field(2), "3");
    // Every request is checked, so in the delayed row an attempt that was refused must name the
    // same kind of contract as the one that streams.
    for (const auto& request : tws.requests_with_id(request_id::req_mkt_data)) {
      EXPECT_EQ(request.field(5), "STK");
      EXPECT_EQ(request.field(10), "SMART");
      EXPECT_EQ(request.field(12), "USD");
    }

    // Disconnecting cancels the line before the connection closes.
    handle.disconnect();
    // Waits for the second cancel: the first was AAPL's when the set changed, this one is MSFT's.
    EXPECT_TRUE(tws.wait_for_request(request_id::cancel_mkt_data, 5s, 2));
    EXPECT_TRUE(diagnostics.wait_for("[ibkr] quote stream thread exited"));
    // A disconnected handle reports failure for a new set instead of accepting it silently.
    EXPECT_FALSE(handle.keep_quotes({"AAPL"}));
  }
}

TEST(IbkrQuotes, UnknownSymbolGivesNoQuoteAndTheNextSymbolStillStreams) {
  DiagnosticCapture diagnostics;
  FakeTws tws;
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  ASSERT_TRUE(started.session.handle->keep_quotes({"NOPE"}));
  // Scans all lines captured so far at each call. TWS error 200 means that no contract matches the
  // request, and the line must carry that code as well as the symbol.
  const auto said_no_quotes = [&] {
    for (const auto& line : diagnostics.lines())
      if (line.starts_with("[ibkr] no quotes for NOPE: ") && line.find("200") != std::string::npos) return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!said_no_quotes() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  // The wait above ends on success or after five seconds, so the condition is evaluated once more
  // to tell which it was.
  EXPECT_TRUE(said_no_quotes());
  // The refusal of one symbol must not stop the quote stream for the rest of the session.
  ASSERT_TRUE(started.session.handle->keep_quotes({"AAPL"}));
  EXPECT_TRUE(full_quote(started.events, "AAPL"));
  started.session.handle->disconnect();
}

// Neither live nor delayed data allowed: the line is tried live, then
// delayed, and the terminal is told why there is no quote.
TEST(IbkrQuotes, WithoutPermissionForLiveOrDelayedDataTheTerminalIsToldWhy) {
  DiagnosticCapture diagnostics;
  FakeTwsOptions options;
  // With both kinds of data off, the fallback from live to delayed is refused as well.
  options.live_market_data = false;
  options.delayed_market_data = false;
  FakeTws tws(options);
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  ASSERT_TRUE(started.session.handle->keep_quotes({"AAPL"}));
  const auto refused = next_event<core::event::QuoteUnavailable>(started.events, 5s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->symbol, "AAPL");
  EXPECT_EQ(refused->reason, "no market-data permission for AAPL (live or delayed)");
  // Two requests and one change of data type: the live attempt, the switch, the delayed attempt. A
  // third request would mean that the refused symbol is tried over and over.
  EXPECT_EQ(tws.requests_with_id(request_id::req_mkt_data).size(), 2u);
  EXPECT_EQ(tws.requests_with_id(request_id::req_market_data_type).size(), 1u);
  EXPECT_TRUE(tws.open_market_lines().empty());
  started.session.handle->disconnect();
}

// A held j moves the selection through sixty rows in a blink: one line is
// asked for, the one of the row where the selection stops. (The settle time
// is long here so that a busy machine cannot split the burst.)
TEST(IbkrQuotes, ASelectionMovedThroughManyRowsCostsOneLine) {
  DiagnosticCapture diagnostics;
  FakeTws tws;
  Timings timings = long_poll();
  timings.quote_settle = 500ms;
  auto started = start_session(tws, timings);
  ASSERT_TRUE(started.session.handle);
  const std::vector<std::string> rows = {"AAPL", "SPY", "MSFT"};
  // The last move is number 59, and 59 % 3 is 2, so the selection stops on MSFT.
  for (int move = 0; move < 60; ++move) ASSERT_TRUE(started.session.handle->keep_quotes({rows[move % 3]}));
  EXPECT_TRUE(full_quote(started.events, "MSFT"));
  const auto lines = tws.requests_with_id(request_id::req_mkt_data);
  // AAPL and SPY were each selected twenty times, but no line may have been asked for them.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field(4), "MSFT");
  // Nothing was opened before the selection settled, so there is nothing to cancel.
  EXPECT_TRUE(tws.requests_with_id(request_id::cancel_mkt_data).empty());
  started.session.handle->disconnect();
}

// Every test starts with a connected session and two accounts that both hold MSFT: the default one
// is long 50, DU2 is short 30. An order therefore shows by its side, quantity and account which
// position was closed.
class IbkrClose : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TwsPosition other_account;
    other_account.account = "DU2";
    other_account.con_id = 272093;
    other_account.symbol = "MSFT";
    other_account.position = -30;
    auto positions = testing::default_positions("DU1234567");
    positions.push_back(other_account);
    // The positions are in place before the connect, so that the session's first snapshot already
    // contains them.
    tws.set_positions(positions);
    session = connect_to(tws);
    ASSERT_TRUE(session.handle);
    // Drops the requests made while connecting, so that the tests count only their own.
    tws.clear_requests();
  }
  void TearDown() override {
    // TearDown also runs when SetUp has failed an assertion, and the handle may be null then.
    if (session.handle) session.handle->disconnect();
  }
  // Members are destroyed in reverse order, so the session goes before the fake it talks to, and
  // the capture goes last.
  DiagnosticCapture diagnostics;
  FakeTws tws;
  Session session;
};

TEST_F(IbkrClose, AMarketOrderForTheWholePositionOnTheOtherSide) {
  struct Case {
    const char* name;
    std::string code, symbol;
    std::string action, quantity, account;
  };
  // A negative position is closed by a BUY of its size: -30 gives BUY 30. The third code is a
  // plain symbol, so the position is looked up in the current account, giving SELL 50 for
  // DU1234567 and not BUY 30 for DU2.
  const std::vector<Case> cases = {
      {"long position", "DU1234567-265598", "AAPL", "SELL", "100", "DU1234567"},
      {"short position of another account", "DU2-272093", "MSFT", "BUY", "30", "DU2"},
      {"a code that is no uid: the symbol in the current account", "MSFT", "MSFT", "SELL", "50", "DU1234567"},
  };
  std::size_t placed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto closed = session.handle->close_position(c.code, c.symbol);
    ASSERT_TRUE(closed) << closed.error().display();
    // The fake keeps the earlier orders, so each row waits for one more than the row before.
    auto request = tws.wait_for_request(request_id::place_order, 5s, ++placed);
    ASSERT_TRUE(request);
    // The id in the reply must be the one that was sent to TWS.
    EXPECT_EQ(*closed, "Order " + request->field(1) + " submitted");
    EXPECT_EQ(request->field(3), c.symbol);
    EXPECT_EQ(request->field(16), c.action);
    EXPECT_EQ(request->field(17), c.quantity);
    EXPECT_EQ(request->field(18), "MKT");
    EXPECT_EQ(request->field(19), "") << "no limit price";
    EXPECT_EQ(request->field(23), c.account);
  }
}

TEST_F(IbkrClose, NothingToCloseSendsNoOrder) {
  // SPY is not held at all. AAPL is held, but by DU1234567: a code that names account DU9 must not
  // fall back to the symbol in the current account as a plain symbol does.
  for (const auto& [code, symbol] : std::vector<std::pair<std::string, std::string>>{
           {"DU1234567-756733", "SPY"}, {"DU9-265598", "AAPL"}}) {
    auto closed = session.handle->close_position(code, symbol);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().display(), "config error: No open position in " + symbol);
  }
  session.handle->disconnect();
  // This position was open at the connect, so the error must come from the lost session and not
  // from a missing position.
  auto closed = session.handle->close_position("DU1234567-265598", "AAPL");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().display(), "config error: IBKR client disconnected");
  // Checked last, so that it covers all three refused closes.
  EXPECT_TRUE(tws.requests_with_id(request_id::place_order).empty());
}

TEST(IbkrFills, PositionsFollowAFillWithoutWaitingForThePoll) {
  DiagnosticCapture diagnostics;
  FakeTwsOptions options;
  options.fill_market_orders = true;
  FakeTws tws(options);
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto& handle = *started.session.handle;

  // A market sell of 5 MSFT fills at once; the MSFT position drops from 50 to 45.
  ASSERT_TRUE(handle.place_order("MSFT", "SELL", 5, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt));
  bool followed = false;
  std::optional<core::Order> filled;
  const auto until = std::chrono::steady_clock::now() + 5s;
  // The position and the filled order may arrive in either order. Taking an event removes it from
  // the queue, so one loop watches for both; two waits in a row could discard what the other
  // needs.
  while (!(followed && filled) && std::chrono::steady_clock::now() < until) {
    auto received = started.events.try_receive();
    if (!received) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (const auto* positions = std::get_if<Positions>(&*received)) {
      // Once seen, the new quantity stays noted even if a later list differs.
      for (const auto& p : positions->positions) followed = followed || (p.symbol == "MSFT" && p.quantity == 45.0);
    } else if (const auto* orders = std::get_if<Orders>(&*received)) {
      // Only an update holding a single order is accepted, so a longer list that includes the
      // filled order does not end the wait.
      if (orders->orders.size() == 1 && orders->orders[0].status == "FILLED") filled = orders->orders[0];
    }
  }
  EXPECT_TRUE(followed) << "the position did not follow the fill";

  // The filled order's time is the fill's execution time, in UTC.
  ASSERT_TRUE(filled);
  ASSERT_TRUE(filled->transaction_time);
  // Only the form is checked here; the exact conversion to UTC is covered by the order time tests
  // below.
  EXPECT_TRUE(std::regex_match(*filled->transaction_time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << *filled->transaction_time;
  handle.disconnect();
}

TEST(IbkrOrderTimes, StatusChangesAreStampedAndRepeatsAreNot) {
  using namespace std::chrono;
  OrderTimes times;
  // The arrival times are passed in from a fixed start, so the results do not depend on the clock
  // of the machine.
  const OrderTimes::Clock::time_point t0{seconds(1'735'830'000)};  // 2025-01-02T15:00:00Z
  tws::OrderStatus submitted;
  submitted.order_id = 7;
  submitted.status = "Submitted";
  tws::OrderStatus filled = submitted;
  filled.status = "Filled";
  filled.filled = 10;
  tws::Execution fill;
  fill.order_id = 7;
  // 10:15:30 US/Eastern in January is five hours behind UTC, which gives 15:15:30Z. The notices
  // arrive around 15:00:10Z, so the two sources cannot be confused.
  fill.time = "20250102 10:15:30 US/Eastern";
  core::Order order;
  // The order carries its id as text while TWS's messages carry a number; the stamp has to match
  // "7" with 7.
  order.order_id = "7";

  times.note(submitted, t0);
  times.stamp(order);
  EXPECT_EQ(order.transaction_time, "2025-01-02T15:00:00Z");
  // A repeat that moved the time would show as 15:00:05Z.
  times.note(submitted, t0 + seconds(5));  // the same status again
  times.stamp(order);
  EXPECT_EQ(order.transaction_time, "2025-01-02T15:00:00Z");
  times.note(fill, t0 + seconds(9));
  // The status arrives after the execution and must not replace its time with 15:00:10Z.
  times.note(filled, t0 + seconds(10));
  times.stamp(order);
  EXPECT_EQ(order.transaction_time, "2025-01-02T15:15:30Z") << "the execution time, not the arrival";
}

TEST(IbkrOrderTimes, ExecutionTimesInUtc) {
  // The offset follows the date as well as the zone: 10:15:30 in New York is 15:15:30Z in January
  // and 14:15:30Z in July. A text without a usable zone, or with dashes in its date, gives no time
  // rather than a guessed one.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"20250102 10:15:30 US/Eastern", "2025-01-02T15:15:30Z"},
      {"20250702  10:15:30 America/New_York", "2025-07-02T14:15:30Z"},  // two spaces, summer time
      {"20250102 10:15:30 UTC", "2025-01-02T10:15:30Z"},
      {"20250102 10:15:30", std::nullopt},  // no zone: TWS's own is unknown here
      {"20250102 10:15:30 Nowhere/Atlantis", std::nullopt},
      {"2025-01-02 10:15:30 UTC", std::nullopt},
      {"", std::nullopt},
      // Past the system clock's range in nanoseconds (found by fuzzing).
      {"99990102 10:15:30 UTC", "9999-01-02T10:15:30Z"},
      {"10000102 10:15:30 UTC", "1000-01-02T10:15:30Z"},
  };
  // Signed 64-bit nanoseconds from 1970 reach only from about 1677 to 2262, so the years 1000 and
  // 9999 need a coarser unit.
  for (const auto& [text, expected] : cases) EXPECT_EQ(execution_time_utc(text), expected) << text;
}

TEST(IbkrOrderIds, NeverBelowTheJournalsLargestId) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> journal;
    int expected_next;
    bool warned;
  };
  // The fake offers 1001 as its next id. The session starts at the larger of that and the
  // journal's id plus one: 1500 gives 1501, 1001 gives 1002, and 900 gives 901, which is lower, so
  // 1001 stays.
  const std::vector<Case> cases = {
      {"journal knows nothing", std::nullopt, 1001, false},
      {"TWS rolled back below the journal", 1500, 1501, true},
      {"TWS at the journal's own last id", 1001, 1002, true},
      {"TWS already above", 900, 1001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiagnosticCapture diagnostics;
    FakeTws tws;
    std::vector<std::string> asked;
    // The journal is asked through this callback, once and for the chosen account only; the
    // returned id is the largest one already used.
    auto connected = connect(config_for(tws), fast_timings(), [&](const std::string& account) {
      asked.push_back(account);
      return c.journal;
    });
    ASSERT_TRUE(connected) << connected.error().display();
    EXPECT_EQ(asked, std::vector<std::string>{"DU1234567"});
    // Placing an order is how the test sees the starting id, since the reply names the id that was
    // used.
    auto placed = connected->handle->place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt,
                                                 std::nullopt);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, "Order " + std::to_string(c.expected_next) + " submitted");
    const std::string warning = c.journal ? "[ibkr] TWS next order id 1001 is below " + std::to_string(*c.journal) +
                                                " already used; starting at " + std::to_string(*c.journal + 1)
                                          : "";
    EXPECT_EQ(c.warned ? diagnostics.count(warning) : 0u, c.warned ? 1u : 0u);
    connected->handle->disconnect();
  }
}

}  // namespace
}  // namespace vornix::ibkr::test
