// What the trader hears of the current account's orders: each fill, reject
// and unasked cancel once, however often the broker repeats the order; an
// order first seen with news only when it is not older than the session;
// and in the loop, the status line, the message log, the flash and the bell.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/book.hpp"
#include "app/order_news.hpp"
#include "program/deadlines.hpp"
#include "program/run_tui.hpp"
#include "session/event_drain.hpp"
#include "vornix/core/channel.hpp"

namespace vornix::tui {
namespace {

constexpr const char* kSince = "2026-03-02T15:00:00";

core::Order order(std::string id, std::string status, double filled, std::optional<double> average = std::nullopt,
                  std::string time = "2026-03-02T15:04:05Z") {
  core::Order o;
  o.order_id = id;
  o.instrument = "AAPL";
  o.side = "BUY";
  o.type = "LIMIT";
  o.quantity = 10;
  o.limit_price = 150.2;
  o.status = std::move(status);
  o.filled_quantity = filled;
  o.average_price = average;
  o.transaction_time = std::move(time);
  return o;
}

std::vector<std::string> texts(const std::vector<OrderEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back(order_event_text(event, 2));
  return out;
}

struct NewsCase {
  const char* name;
  std::vector<std::vector<core::Order>> lists;  // order lists in arrival order
  std::vector<std::string> heard;                // every text, in order
  std::vector<std::string> asked_to_cancel{};
};
void PrintTo(const NewsCase& c, std::ostream* os) { *os << c.name; }

class News : public ::testing::TestWithParam<NewsCase> {};

TEST_P(News, EachOnce) {
  OrderNews news;
  news.start(kSince);
  for (const auto& key : GetParam().asked_to_cancel) news.cancel_asked(key);
  std::vector<std::string> heard;
  for (const auto& list : GetParam().lists) {
    for (auto& text : texts(news.take(list))) heard.push_back(std::move(text));
  }
  EXPECT_EQ(heard, GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, News,
    ::testing::Values(
        NewsCase{"a_resting_order_that_fills",
                 {{order("8", "WORKING", 0)}, {order("8", "FILLED", 10, 150.2)}, {order("8", "FILLED", 10, 150.2)}},
                 {"Filled BUY 10 AAPL @ 150.20 (order 8)"}},
        NewsCase{"partial_fills_then_the_rest",
                 {{order("8", "WORKING", 0)},
                  {order("8", "WORKING", 3, 150.1)},
                  {order("8", "WORKING", 3, 150.1)},
                  {order("8", "FILLED", 10, 150.17)}},
                 {"Partly filled 3 of 10 BUY AAPL @ 150.10 (order 8)", "Filled BUY 10 AAPL @ 150.17 (order 8)"}},
        NewsCase{"a_market_order_first_seen_filled_in_the_session",
                 {{order("9", "FILLED", 10, 150.25)}},
                 {"Filled BUY 10 AAPL @ 150.25 (order 9)"}},
        // History, a refresh or a reconnect brings old orders: no news.
        NewsCase{"an_order_first_seen_filled_before_the_session",
                 {{order("7", "FILLED", 10, 149.0, "2026-03-02T14:59:59Z"),
                   order("6", "CANCELLED", 0, std::nullopt, "2026-03-01T10:00:00Z")}},
                 {}},
        NewsCase{"an_order_first_seen_without_a_time", {{order("7", "FILLED", 10, 149.0, "")}}, {}},
        NewsCase{"a_reject", {{order("8", "WORKING", 0)}, {order("8", "REJECTED", 0)}},
                 {"Rejected BUY 10 AAPL @ 150.20 (order 8)"}},
        NewsCase{"a_cancel_nobody_here_asked_for_after_a_partial_fill",
                 {{order("8", "WORKING", 3, 150.1)}, {order("8", "CANCELLED", 3, 150.1)}},
                 {"Partly filled 3 of 10 BUY AAPL @ 150.10 (order 8)", "Cancelled BUY 10 AAPL @ 150.20 (order 8), 3 filled"}},
        NewsCase{"a_cancel_asked_for_here_is_the_cancels_own_outcome",
                 {{order("8", "WORKING", 0)}, {order("8", "CANCELLED", 0)}, {order("9", "WORKING", 0)},
                  {order("9", "CANCELED", 0)}},
                 {"Cancelled BUY 10 AAPL @ 150.20 (order 9)"},
                 {"8"}},
        NewsCase{"an_expiry", {{order("8", "WORKING", 0)}, {order("8", "EXPIRED", 0)}},
                 {"Expired BUY 10 AAPL @ 150.20 (order 8)"}},
        NewsCase{"a_fill_and_its_end_in_one_version",
                 {{order("8", "WORKING", 0)}, {order("8", "CANCELLED", 4, 150.0)}},
                 {"Partly filled 4 of 10 BUY AAPL @ 150.00 (order 8)", "Cancelled BUY 10 AAPL @ 150.20 (order 8), 4 filled"}},
        // A broker that repeats an older version (fewer filled) says nothing new.
        NewsCase{"an_older_version_again",
                 {{order("8", "WORKING", 5, 150.0)}, {order("8", "WORKING", 3, 150.0)}, {order("8", "WORKING", 5, 150.0)}},
                 {"Partly filled 5 of 10 BUY AAPL @ 150.00 (order 8)"}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(NewsBeforeAStart, OnlyOrdersAlreadySeenAreNews) {
  OrderNews news;
  EXPECT_TRUE(news.take({order("9", "FILLED", 10, 150.25)}).empty());
  EXPECT_TRUE(news.take({order("8", "WORKING", 0)}).empty());
  EXPECT_EQ(texts(news.take({order("8", "FILLED", 10, 150.2)})),
            std::vector<std::string>{"Filled BUY 10 AAPL @ 150.20 (order 8)"});
}

// In the loop: pushed order lists reach the status line and the message log
// once each; a fill flashes its row and wants the bell, when bell_on_fill.
TEST(NewsInTheLoop, StatusLogFlashAndBell) {
  for (const bool bell : {true, false}) {
    SCOPED_TRACE(bell ? "bell_on_fill" : "no bell");
    App app;
    app.config.tui.bell_on_fill = bell;
    app.book.news.start(kSince);
    auto [tx, rx] = core::make_channel<core::BrokerEvent>();
    app.event_rx = std::move(rx);
    tx.send(core::event::Orders{"", {order("8", "WORKING", 0)}});
    drain_events(app);
    EXPECT_FALSE(app.book.ring_bell);
    tx.send(core::event::Orders{"", {order("8", "FILLED", 10, 150.2)}});
    tx.send(core::event::Orders{"", {order("8", "FILLED", 10, 150.2)}});
    drain_events(app);
    EXPECT_EQ(app.status, "Filled BUY 10 AAPL @ 150.20 (order 8)");
    const auto& log = app.status.log().messages();
    EXPECT_EQ(std::ranges::count_if(log, [](const LoggedMessage& m) { return m.text.starts_with("Filled"); }), 1);
    EXPECT_EQ(app.book.ring_bell, bell);
    const auto now = QuoteClock::now();
    EXPECT_TRUE(order_flashing(app, "8", now));
    EXPECT_TRUE(symbol_flashing(app, "AAPL", now));
    EXPECT_FALSE(order_flashing(app, "8", now + kFillFlash));
  }
}

// A flash that ends, and a quote that turns 10 s old, are moments the loop
// turns for although nothing arrives; once passed, each is drawn once.
TEST(BookDeadlines, TheScreenIsDrawnAgainWhenAFlashEndsOrAQuoteTurnsOld) {
  App app;
  core::Position held;
  held.symbol = "AAPL";
  held.quantity = 10;
  app.state.positions = {held};
  const auto start = QuoteClock::now();
  app.book.quotes.observe(app.state.quotes, core::PriceQuote{"AAPL", 1, 2, 1.5, std::nullopt}, start);
  app.book.flashes.push_back({"8", "AAPL", start + kFillFlash});

  EXPECT_FALSE(follow_book(app, false, start));
  EXPECT_EQ(book_deadline(app), start + kFillFlash);
  EXPECT_FALSE(follow_book(app, false, start + kFillFlash - std::chrono::milliseconds(1)));
  EXPECT_TRUE(follow_book(app, false, start + kFillFlash)) << "the flash ends: draw";
  EXPECT_TRUE(app.book.flashes.empty());
  EXPECT_EQ(book_deadline(app), start + kQuoteFresh);
  EXPECT_TRUE(quote_live(app, "AAPL", start + kQuoteFresh - std::chrono::milliseconds(1)));
  EXPECT_FALSE(follow_book(app, false, start + std::chrono::seconds(5)));
  EXPECT_TRUE(follow_book(app, false, start + kQuoteFresh)) << "the quote turns old: draw";
  EXPECT_FALSE(quote_live(app, "AAPL", start + kQuoteFresh));
  EXPECT_FALSE(book_deadline(app)) << "nothing more comes by the clock";
  EXPECT_FALSE(follow_book(app, false, start + std::chrono::seconds(60)));

  // The loop's wait ends at the book's next moment, and waits without a
  // limit when there is none.
  const auto now = QuoteClock::now();
  app.book.redraw_at = now + std::chrono::milliseconds(30);
  EXPECT_EQ(input_wait_ms(app, now), 30);
  app.book.redraw_at.reset();
  EXPECT_EQ(input_wait_ms(app, now), -1);
}

// The cost basis a symbol was first seen held at is kept for the realised
// P&L, also after the position is gone; an account switch starts anew.
TEST(BookHoldings, FirstCostBasisIsKeptUntilTheAccountChanges) {
  App app;
  core::Position held;
  held.symbol = "AAPL";
  held.quantity = 100;
  held.cost_basis = 193.27;
  app.state.positions = {held};
  follow_book(app, true);
  app.state.positions[0].cost_basis = 195.0;  // bought more meanwhile
  follow_book(app, true);
  EXPECT_EQ(app.session_orders.holdings().at("AAPL"), (Holding{.quantity = 100, .first_cost_basis = 193.27}));
  app.state.positions.clear();
  follow_book(app, true);
  EXPECT_EQ(app.session_orders.holdings().at("AAPL"), (Holding{.quantity = 0, .first_cost_basis = 193.27}));
  restart_book(app);
  follow_book(app, true);
  EXPECT_TRUE(app.session_orders.holdings().empty());
}

}  // namespace
}  // namespace vornix::tui
