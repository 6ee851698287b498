// The demo broker's matching rules, positions and metrics, on the book alone:
// each case starts from the standard demo book with quotes put where the
// case needs them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vornix/sim/paper_book.hpp"

namespace vornix::sim {
namespace {

// Each case builds its own book from these three seeded accounts, sets a quote by hand, places or
// cancels orders, and reads the result back through lookups by symbol or order id. The seed in the
// constructor drives the random walk, which just the last case steps; elsewhere prices move by
// set_quote() alone, so expected fills can be written as plain numbers. The quote has to be set
// before an order is placed, since a marketable order fills inside place(). The cases rely on the
// opening position of 100 AAPL and 50 MSFT in DEMO-1.
const std::vector<PaperBook::AccountSeed> kAccounts = {{"DEMO-1", true}, {"DEMO-2", true}, {"LIVE-1", false}};

// The account must exist, because the result of account() is dereferenced unchecked. Null means
// that the list has no entry for the symbol. Callers look the position up again after each order
// instead of keeping the pointer across a change to the book.
const PaperPosition* position_of(const PaperBook& book, const std::string& account, const std::string& symbol) {
  for (const auto& position : book.account(account)->positions)
    if (position.symbol == symbol) return &position;
  return nullptr;
}

// Signed shares: negative for a short. A missing position reads as 0, so a case that must show
// that the entry itself is gone asks position_of() instead.
double held(const PaperBook& book, const std::string& account, const std::string& symbol) {
  const PaperPosition* position = position_of(book, account, symbol);
  return position == nullptr ? 0.0 : position->quantity;
}

// Returns a copy, a snapshot of the order at this moment. After a new quote or a cancel it has to
// be fetched again to see the new status.
std::optional<PaperOrder> order_by_id(const PaperBook& book, const std::string& account, std::int64_t id) {
  for (const auto& order : book.orders(account))
    if (order.id == id) return order;
  return std::nullopt;
}

// Builds a DAY order for DEMO-1. Without the last argument limit_price stays empty, which suits a
// MARKET order and also produces the LIMIT order without a price that the refusal case needs.
OrderTicket ticket(std::string symbol, std::string side, std::string type, double quantity,
                   std::optional<double> limit = std::nullopt) {
  return {.account = "DEMO-1", .symbol = std::move(symbol), .side = std::move(side), .type = std::move(type),
          .time_in_force = "DAY", .quantity = quantity, .limit_price = limit};
}

TEST(PaperBook, StartsWithTwoPositionsAndAWorkingLimitOrderInTheFirstPaperAccount) {
  const PaperBook book(kAccounts, 1);
  // A lower bound, so the demo book may gain positions without breaking this case; the working
  // order below is counted exactly.
  EXPECT_GE(book.account("DEMO-1")->positions.size(), 2u);
  const auto orders = book.orders("DEMO-1");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].status, "WORKING");
  EXPECT_EQ(orders[0].type, "LIMIT");
  EXPECT_FALSE(book.account("LIVE-1")->paper);
  EXPECT_GE(book.instruments().size(), 5u);
}

// Each case: a quote for AAPL (bid 200.00, ask 200.05), orders placed in
// turn, then what the book must show.
struct MatchingCase {
  std::string name;
  // Usually a single ticket. With several, status and fill are checked for the last one, while the
  // final holding reflects them all.
  std::vector<OrderTicket> orders;
  std::string last_status;             // of the last order placed
  std::optional<double> last_fill;     // its fill price
  double aapl_after;                   // AAPL held afterwards (starts at 100)
};

TEST(PaperBook, MatchesOrdersAgainstTheQuote) {
  const std::vector<MatchingCase> cases = {
      {"market buy fills at the ask", {ticket("AAPL", "BUY", "MARKET", 5)}, "FILLED", 200.05, 105},
      {"market sell fills at the bid", {ticket("AAPL", "SELL", "MARKET", 30)}, "FILLED", 200.00, 70},
      {"buy limit at the ask fills at once", {ticket("AAPL", "BUY", "LIMIT", 1, 200.05)}, "FILLED", 200.05, 101},
      {"buy limit above the ask fills at once, at the ask",
       {ticket("AAPL", "BUY", "LIMIT", 2, 201.00)}, "FILLED", 200.05, 102},
      {"sell limit below the bid fills at once, at the bid",
       {ticket("AAPL", "SELL", "LIMIT", 10, 199.00)}, "FILLED", 200.00, 90},
      {"buy limit below the ask rests", {ticket("AAPL", "BUY", "LIMIT", 3, 200.04)}, "WORKING", std::nullopt, 100},
      {"sell limit above the bid rests", {ticket("AAPL", "SELL", "LIMIT", 3, 200.01)}, "WORKING", std::nullopt, 100},
      {"a sale larger than the position turns it short",
       {ticket("AAPL", "SELL", "MARKET", 150)}, "FILLED", 200.00, -50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh book per case, so each starts again from 100 AAPL: selling 150 ends at -50 whatever
    // the earlier rows did.
    PaperBook book(kAccounts, 1);
    ASSERT_TRUE(book.set_quote("AAPL", 200.00, 200.05));
    std::int64_t last = 0;
    for (const auto& order : c.orders) {
      auto placed = book.place(order);
      // ASSERT leaves the whole test, not just this round of the loop, so one refused order also
      // ends the remaining cases.
      ASSERT_TRUE(placed) << placed.error();
      last = *placed;
    }
    const auto order = order_by_id(book, "DEMO-1", last);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->status, c.last_status);
    // Compares two optionals: both empty, or both set to exactly the same double. A resting order
    // that already carried a fill price would fail here.
    EXPECT_EQ(order->average_fill, c.last_fill);
    EXPECT_DOUBLE_EQ(held(book, "DEMO-1", "AAPL"), c.aapl_after);
  }
}

TEST(PaperBook, ARestingLimitFillsAtItsPriceWhenTheMarketCrossesIt) {
  PaperBook book(kAccounts, 1);
  ASSERT_TRUE(book.set_quote("AAPL", 200.00, 200.05));
  const auto buy = book.place(ticket("AAPL", "BUY", "LIMIT", 4, 199.90));
  const auto sell = book.place(ticket("AAPL", "SELL", "LIMIT", 7, 200.20));
  // Both orders rest, as 199.90 is below the ask of 200.05 and 200.20 above the bid of 200.00. The
  // take that follows discards the changes recorded so far, so the later takes report just what
  // the quotes cause.
  ASSERT_TRUE(buy && sell);
  (void)book.take_changed_accounts();

  // Not yet: the ask comes down to one cent above the limit.
  ASSERT_TRUE(book.set_quote("AAPL", 199.88, 199.91));
  EXPECT_EQ(order_by_id(book, "DEMO-1", *buy)->status, "WORKING");
  // A quote that fills nothing must not report the account as changed.
  EXPECT_TRUE(book.take_changed_accounts().empty());

  // The ask goes through the limit: a fill at the limit, not at the ask.
  ASSERT_TRUE(book.set_quote("AAPL", 199.80, 199.85));
  const auto bought = order_by_id(book, "DEMO-1", *buy);
  EXPECT_EQ(bought->status, "FILLED");
  EXPECT_EQ(bought->average_fill, 199.90);
  EXPECT_EQ(bought->filled, 4);
  EXPECT_EQ(order_by_id(book, "DEMO-1", *sell)->status, "WORKING");
  EXPECT_DOUBLE_EQ(held(book, "DEMO-1", "AAPL"), 104);
  EXPECT_EQ(book.take_changed_accounts(), std::vector<std::string>{"DEMO-1"});

  // The bid rises to the sell limit.
  ASSERT_TRUE(book.set_quote("AAPL", 200.20, 200.22));
  EXPECT_EQ(order_by_id(book, "DEMO-1", *sell)->status, "FILLED");
  // Touching is enough for a fill: the bid equals the limit here, it does not pass it. The holding
  // then goes from 104 to 97.
  EXPECT_EQ(order_by_id(book, "DEMO-1", *sell)->average_fill, 200.20);
  EXPECT_DOUBLE_EQ(held(book, "DEMO-1", "AAPL"), 97);
}

// A limit between two cents: each case places one AAPL limit order against
// the first quote, moves the market to the second, and checks the outcome.
// A fill is never worse than the limit: a buy's price is at most the limit,
// a sell's at least.
TEST(PaperBook, ASubCentLimitNeverFillsBeyondItsLimit) {
  struct Quote {
    double bid;
    double ask;
  };
  // A buy limit of 195.375 has to act as 195.37 and a sell limit as 195.38. Rounding to the
  // nearest cent would turn the buy into 195.38 and let it pay more than its limit.
  const struct {
    const char* name;
    const char* side;
    double limit;
    Quote placed_at;
    Quote then;
    const char* status;
    // Empty for the cases that must still be resting at the end.
    std::optional<double> fill;
  } cases[] = {
      {"resting buy, the ask reaches the cent above the limit", "BUY", 195.375, {195.40, 195.42}, {195.36, 195.38},
       "WORKING", std::nullopt},
      {"resting buy, the ask comes down through the limit", "BUY", 195.375, {195.40, 195.42}, {195.35, 195.37},
       "FILLED", 195.37},
      {"resting sell, the bid reaches the cent below the limit", "SELL", 195.375, {195.30, 195.32}, {195.37, 195.39},
       "WORKING", std::nullopt},
      {"resting sell, the bid goes up through the limit", "SELL", 195.375, {195.30, 195.32}, {195.38, 195.40},
       "FILLED", 195.38},
      {"buy through the market fills at once at the ask", "BUY", 200.057, {200.00, 200.05}, {200.00, 200.05},
       "FILLED", 200.05},
      {"sell through the market fills at once at the bid", "SELL", 199.995, {200.00, 200.05}, {200.00, 200.05},
       "FILLED", 200.00},
      {"buy a fraction of a cent below the ask rests", "BUY", 200.049, {200.00, 200.05}, {200.00, 200.05}, "WORKING",
       std::nullopt},
      {"sell a fraction of a cent above the bid rests", "SELL", 200.001, {200.00, 200.05}, {200.00, 200.05},
       "WORKING", std::nullopt},
      // A price worked out in binary (bid + offset) lands a hair off its cent.
      {"a computed buy limit at the cent fills at that cent", "BUY", 195.32 + 0.05, {195.40, 195.42},
       {195.35, 195.37}, "FILLED", 195.37},
      {"a computed sell limit at the cent fills at that cent", "SELL", 195.42 - 0.05, {195.30, 195.32},
       {195.37, 195.39}, "FILLED", 195.37},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaperBook book(kAccounts, 1);
    ASSERT_TRUE(book.set_quote("AAPL", c.placed_at.bid, c.placed_at.ask));
    const auto placed = book.place(ticket("AAPL", c.side, "LIMIT", 1, c.limit));
    ASSERT_TRUE(placed) << placed.error();
    // Where an order should fill or rest at once, the second quote repeats the first, so this also
    // checks that an unchanged quote leaves the outcome alone.
    ASSERT_TRUE(book.set_quote("AAPL", c.then.bid, c.then.ask));
    const auto order = order_by_id(book, "DEMO-1", *placed);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->status, c.status);
    // Checked with ASSERT because both optionals are dereferenced below once the expected one is
    // known to be set.
    ASSERT_EQ(order->average_fill.has_value(), c.fill.has_value());
    if (!c.fill) continue;
    EXPECT_DOUBLE_EQ(*order->average_fill, *c.fill);
    // side is a char pointer; without the std::string the comparison would be of addresses, not
    // text.
    if (std::string(c.side) == "BUY") {
      // The margin covers the computed limits: 195.32 + 0.05 may land a hair under 195.37, and a
      // fill at 195.37 is still right. It is far smaller than the fractions of a cent tested
      // above.
      EXPECT_LE(*order->average_fill, c.limit + 1e-9);
    } else {
      EXPECT_GE(*order->average_fill, c.limit - 1e-9);
    }
  }
}

TEST(PaperBook, CancelsOnlyWorkingOrdersAndSaysWhyOtherwise) {
  PaperBook book(kAccounts, 1);
  ASSERT_TRUE(book.set_quote("AAPL", 200.00, 200.05));
  // Far below the ask, so it rests and can be cancelled, while the market order after it fills at
  // once and cannot.
  const auto working = book.place(ticket("AAPL", "BUY", "LIMIT", 1, 150.00));
  const auto filled = book.place(ticket("AAPL", "BUY", "MARKET", 1));
  ASSERT_TRUE(working && filled);

  ASSERT_TRUE(book.cancel("DEMO-1", std::to_string(*working)));
  EXPECT_EQ(order_by_id(book, "DEMO-1", *working)->status, "CANCELLED");

  // A refused cancel must leave the order untouched, hence the status check after the message.
  const auto refused_filled = book.cancel("DEMO-1", std::to_string(*filled));
  ASSERT_FALSE(refused_filled);
  EXPECT_EQ(refused_filled.error(), "order " + std::to_string(*filled) + " is already filled and cannot be cancelled");
  EXPECT_EQ(order_by_id(book, "DEMO-1", *filled)->status, "FILLED");

  // The same id again: a second cancel is an error with its own wording, not a silent success.
  const auto refused_again = book.cancel("DEMO-1", std::to_string(*working));
  ASSERT_FALSE(refused_again);
  EXPECT_EQ(refused_again.error(), "order " + std::to_string(*working) + " is already cancelled");

  const auto unknown = book.cancel("DEMO-1", "999999");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "order 999999 not found");
  // Another account's order is not this account's to cancel.
  EXPECT_FALSE(book.cancel("DEMO-2", std::to_string(*working)));
}

TEST(PaperBook, FillsMoveTheAveragePriceCashAndRealizedProfit) {
  PaperBook book(kAccounts, 1);
  ASSERT_TRUE(book.set_quote("AAPL", 200.00, 200.05));
  // Taken as a plain number before the buy, since the account's cash changes with the fill.
  const double cash_before = book.account("DEMO-1")->cash;
  const double average_before = position_of(book, "DEMO-1", "AAPL")->average_price;  // 100 held
  ASSERT_TRUE(book.place(ticket("AAPL", "BUY", "MARKET", 100)));
  // 100 shares at the old average plus 100 at 200.05 weigh the same, so the new average is the
  // midpoint. Other quantities would need a weighted mean.
  EXPECT_NEAR(position_of(book, "DEMO-1", "AAPL")->average_price, (average_before + 200.05) / 2, 1e-9);
  EXPECT_NEAR(book.account("DEMO-1")->cash, cash_before - 100 * 200.05, 1e-6);

  // Selling half at the bid realizes (bid - average) per share; the average stays.
  const double average = position_of(book, "DEMO-1", "AAPL")->average_price;
  ASSERT_TRUE(book.place(ticket("AAPL", "SELL", "MARKET", 100)));
  // Rounded to whole cents: an average of 190.025 would give 100 * 9.975 = 997.50. Comparing with
  // this one sale also requires that the day starts at zero and that the buy realizes nothing.
  EXPECT_NEAR(book.account("DEMO-1")->realized_today, std::round(100 * (200.00 - average) * 100) / 100, 1e-6);
  EXPECT_NEAR(position_of(book, "DEMO-1", "AAPL")->average_price, average, 1e-9);

  const auto metrics = book.metrics_json("DEMO-1");
  EXPECT_DOUBLE_EQ(metrics["dayClosedPl"].get<double>(), book.account("DEMO-1")->realized_today);
  // Checks just that these names are present, not their values.
  for (const char* name : {"equity", "openPl", "stockBuyingPower", "availableFunds", "initialMargin"})
    EXPECT_TRUE(metrics.contains(name)) << name;
}

TEST(PaperBook, ClosingAPositionSendsAMarketOrderForItsWholeQuantity) {
  PaperBook book(kAccounts, 1);
  ASSERT_TRUE(book.set_quote("MSFT", 420.00, 420.03));
  // close() takes the position id here and the bare symbol further down; both forms have to name
  // the same position.
  const auto closed = book.close("DEMO-1", "P-DEMO-1-MSFT");
  ASSERT_TRUE(closed) << closed.error();
  const auto order = order_by_id(book, "DEMO-1", *closed);
  EXPECT_EQ(order->type, "MARKET");
  // The booked quantity is signed, so selling the 50 held shows as -50, although a ticket carries
  // a positive quantity and a side.
  EXPECT_EQ(order->quantity, -50);
  EXPECT_EQ(order->status, "FILLED");
  EXPECT_EQ(order->average_fill, 420.00);
  // A flat position has to leave the list, not stay in it with quantity 0.
  EXPECT_EQ(position_of(book, "DEMO-1", "MSFT"), nullptr);
  EXPECT_FALSE(book.close("DEMO-1", "MSFT"));  // nothing left to close
}

// A leg says whether the order went against the position held when it was
// placed, and again when it filled: a sell of a long closes, a buy adds.
TEST(PaperBook, OrdersAgainstThePositionHeldAreClosing) {
  PaperBook book(kAccounts, 1);
  ASSERT_TRUE(book.set_quote("AAPL", 200.00, 200.05));
  // Reads the effect from the JSON, from the order's first leg. An unknown id gives a text that
  // matches neither effect, so the failure message explains itself.
  const auto effect_of = [&](std::int64_t id) {
    for (const auto& item : book.orders_json("DEMO-1")) {
      if (item["orderId"] == id) return item["legs"][0]["positionEffect"].get<std::string>();
    }
    return std::string("not found");
  };
  // The order of these calls matters: each effect depends on the position left by the call before
  // it.
  const auto add = book.place(ticket("AAPL", "BUY", "MARKET", 10));          // long 100 → 110
  const auto reduce = book.place(ticket("AAPL", "SELL", "MARKET", 10));      // 110 → 100
  const auto close = book.close("DEMO-1", "AAPL");                           // 100 → 0
  const auto open_short = book.place(ticket("AAPL", "SELL", "MARKET", 5));   // 0 → -5
  const auto resting = book.place(ticket("AAPL", "BUY", "LIMIT", 5, 150.0));  // against the short, resting
  ASSERT_TRUE(add && reduce && close && open_short && resting);
  // Read after the orders are placed, with the account now short 5. A filled order must keep the
  // effect it had at its own fill, so this buy stays OPENING although a buy would now be closing.
  EXPECT_EQ(effect_of(*add), "OPENING");
  EXPECT_EQ(effect_of(*reduce), "CLOSING");
  EXPECT_EQ(effect_of(*close), "CLOSING");
  EXPECT_EQ(effect_of(*open_short), "OPENING");
  EXPECT_EQ(effect_of(*resting), "CLOSING");
  // The short is covered meanwhile: when the resting buy fills it opens a long.
  ASSERT_TRUE(book.place(ticket("AAPL", "BUY", "MARKET", 5)));
  // The cover has brought -5 to 0, and an ask of 149.95 is below the 150.00 limit. The resting buy
  // therefore goes from 0 to 5, and its effect changes from CLOSING to OPENING.
  ASSERT_TRUE(book.set_quote("AAPL", 149.90, 149.95));
  EXPECT_EQ(order_by_id(book, "DEMO-1", *resting)->status, "FILLED");
  EXPECT_EQ(effect_of(*resting), "OPENING");
}

TEST(PaperBook, RefusesOrdersItCannotTakeWithTheReason) {
  // Each ticket has a single thing wrong, so the reason does not depend on which check runs first.
  // The texts are compared whole, which makes their wording part of what the book promises.
  const std::vector<std::pair<OrderTicket, std::string>> cases = {
      {ticket("ZZZZ", "BUY", "MARKET", 1), "unknown symbol \"ZZZZ\""},
      {ticket("AAPL", "HOLD", "MARKET", 1), "order side must be BUY or SELL, not \"HOLD\""},
      {ticket("AAPL", "BUY", "STOP", 1), "the demo broker takes MARKET and LIMIT orders, not \"STOP\""},
      {ticket("AAPL", "BUY", "MARKET", 0), "quantity must be a positive whole number of shares"},
      {ticket("AAPL", "BUY", "MARKET", 1.5), "quantity must be a positive whole number of shares"},
      {ticket("AAPL", "BUY", "LIMIT", 1), "a LIMIT order needs a positive limit price"},
  };
  for (const auto& [order, reason] : cases) {
    PaperBook book(kAccounts, 1);
    const auto placed = book.place(order);
    ASSERT_FALSE(placed) << reason;
    EXPECT_EQ(placed.error(), reason);
  }
}

TEST(PaperBook, TheRandomWalkStaysOnTheTickWithTheBidBelowTheAskAndRepeatsForASeed) {
  PaperBook first(kAccounts, 42);
  PaperBook second(kAccounts, 42);
  PaperBook other(kAccounts, 43);
  bool moved = false;
  bool differs = false;
  // A copy, so it keeps the opening quotes while the book moves on.
  const auto start = first.instruments();
  for (int step = 0; step < 2000; ++step) {
    // The three books advance in lockstep, and instruments are matched by index, so each
    // comparison is between the same symbol at the same step.
    first.step();
    second.step();
    other.step();
    for (std::size_t i = 0; i < first.instruments().size(); ++i) {
      const auto& quote = first.instruments()[i];
      // Whole cents, so strictly less means a spread of at least one cent.
      ASSERT_LT(quote.bid_cents, quote.ask_cents) << quote.symbol;
      ASSERT_GT(quote.bid_cents, 0) << quote.symbol;
      ASSERT_EQ(quote.bid_cents, second.instruments()[i].bid_cents) << "same seed, same walk";
      moved = moved || quote.bid_cents != start[i].bid_cents;
      // One difference at any step is enough. Two seeds may well agree on a price now and then, so
      // a check at each step would be wrong.
      differs = differs || quote.bid_cents != other.instruments()[i].bid_cents;
    }
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(differs);
  // The JSON prices are whole cents.
  for (const auto& quote : first.quotes_json()) {
    const double bid = quote["bid"].get<double>();
    // A price such as 200.05 has no exact binary form, so times 100 it can miss the whole number
    // slightly; half a cent off the tick would miss by 0.5.
    EXPECT_NEAR(bid * 100, std::round(bid * 100), 1e-6);
  }
}

}  // namespace
}  // namespace vornix::sim
