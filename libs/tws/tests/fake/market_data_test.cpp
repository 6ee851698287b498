// Market data lines against the in-tree fake TWS: ticks, refusals, the
// delayed fallback and cancelling.

#include <tws/client.hpp>

#include "vornix/testing/fake_tws.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using vornix::testing::FakeTws;
using vornix::testing::FakeTwsOptions;
using vornix::testing::TwsQuote;
namespace rid = vornix::testing::tws_request_id;

namespace {

// Every item of the line until `count` prices have come (or two seconds pass).
std::vector<tws::MarketDataItem> take_prices(tws::Subscription<tws::MarketDataItem>& line, std::size_t count) {
  std::vector<tws::MarketDataItem> items;
  std::size_t prices = 0;
  const auto until = std::chrono::steady_clock::now() + 2s;
  // The deadline is fixed once, before the loop, so a line that keeps sending other items cannot
  // stretch the wait.
  while (prices < count && std::chrono::steady_clock::now() < until) {
    auto next = line.next(100ms);
    // A failed next() and one that brought nothing are both skipped, so a refused or silent line
    // shows up in the caller as too few prices and not as an error.
    if (!next || !*next) continue;
    // Other items are kept but not counted, so that served_type can find the MarketDataType among
    // them.
    if (std::holds_alternative<tws::TickPrice>(**next)) ++prices;
    items.push_back(std::move(**next));
  }
  return items;
}

std::vector<std::pair<int, double>> prices_of(const std::vector<tws::MarketDataItem>& items) {
  std::vector<std::pair<int, double>> out;
  for (const auto& item : items) {
    // A tick without a price becomes -1. It stays in the list, where it spoils the comparison with
    // the expected pairs.
    if (const auto* tick = std::get_if<tws::TickPrice>(&item)) out.emplace_back(tick->tick_type, tick->price.value_or(-1));
  }
  return out;
}

// The first MarketDataType decides. With none in the list the nullopt compares unequal to the
// expected int, so a missing notice fails the test.
std::optional<int> served_type(const std::vector<tws::MarketDataItem>& items) {
  for (const auto& item : items) {
    if (const auto* type = std::get_if<tws::MarketDataType>(&item)) return type->type;
  }
  return std::nullopt;
}

}  // namespace

TEST(TwsMarketDataLine, LiveAndDelayedLinesDeliverTheirTicks) {
  struct Case {
    const char* name;
    bool live_market_data;
    bool ask_for_delayed;
    int expected_type;
    std::vector<std::pair<int, double>> expected_prices;
  };
  // Delayed prices have tick types of their own: 66, 67 and 68 stand where a live line has 1, 2
  // and 4. take_prices stops at the third price, so the type notice has to come before that.
  const std::vector<Case> cases = {
      {"live account", true, false, 1, {{1, 150.2}, {2, 150.3}, {4, 150.25}}},
      {"delayed only, delayed asked for", false, true, 3, {{66, 150.2}, {67, 150.3}, {68, 150.25}}},
      {"live account, delayed asked for: live served", true, true, 1, {{1, 150.2}, {2, 150.3}, {4, 150.25}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTwsOptions options;
    options.live_market_data = c.live_market_data;
    FakeTws fake(options);
    auto client = tws::Client::connect(fake.address(), 7);
    ASSERT_TRUE(client.has_value()) << client.error().message;
    if (c.ask_for_delayed) {
      ASSERT_TRUE((*client)->request_market_data_type(3).has_value());
    }
    auto line = (*client)->market_data(tws::stock_contract("AAPL"));
    ASSERT_TRUE(line.has_value()) << line.error().message;
    auto items = take_prices(*line, 3);
    EXPECT_EQ(served_type(items), c.expected_type);
    EXPECT_EQ(prices_of(items), c.expected_prices);

    // A pushed quote reaches the line; cancelling sends cancelMktData.
    EXPECT_EQ(fake.push_quote("AAPL", TwsQuote{.bid = 151.0}), 1u);
    // The first three prices are already taken, so the next one is the pushed quote. It sets the
    // bid alone, hence a single pair: {66, 151.0} on a delayed line, {1, 151.0} on a live one.
    EXPECT_EQ(prices_of(take_prices(*line, 1)),
              (std::vector<std::pair<int, double>>{{c.expected_type == 3 ? 66 : 1, 151.0}}));
    line->cancel();
    auto cancel = fake.wait_for_request(rid::cancel_mkt_data);
    ASSERT_TRUE(cancel.has_value());
    // The last field must repeat the ticker id of the line's own request. The fake is new for each
    // case, so the first reqMktData it recorded is this line's.
    EXPECT_EQ(cancel->fields, (vornix::testing::TwsFields{"2", "1", fake.requests_with_id(rid::req_mkt_data)
                                                                          .front().field(2)}));
    EXPECT_TRUE(fake.open_market_lines().empty());
  }
}

TEST(TwsMarketDataLine, RefusedLinesEndWithTwsCode) {
  struct Case {
    const char* name;
    bool live_market_data;
    std::string symbol;
    int code;
  };
  // The unknown symbol is asked for with live data on, so that the missing subscription cannot be
  // what refuses it.
  const std::vector<Case> cases = {
      {"no live subscription", false, "AAPL", 354},
      {"unknown symbol", true, "NOPE", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTwsOptions options;
    options.live_market_data = c.live_market_data;
    FakeTws fake(options);
    auto client = tws::Client::connect(fake.address(), 7);
    ASSERT_TRUE(client.has_value()) << client.error().message;
    auto line = (*client)->market_data(tws::stock_contract(c.symbol));
    ASSERT_TRUE(line.has_value());
    // Opening the line succeeds even when TWS will refuse it; the refusal arrives later, as the
    // error of next().
    auto next = line->next(2s);
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error().kind, tws::Error::Kind::Tws);
    EXPECT_EQ(next.error().code, c.code);
    // An ended line sends no cancel of its own.
    line->cancel();
    // Proving that nothing was sent means waiting out the whole 200 ms, so this is the cost of
    // each passing case.
    EXPECT_FALSE(fake.wait_for_request(rid::cancel_mkt_data, 200ms).has_value());
  }
}

// A line's bell rings for every message it gets and once more when it ends,
// so that one thread can wait for many lines at once.
TEST(TwsMarketDataLine, TheBellRingsForEachMessageAndTheEnd) {
  FakeTws fake;
  auto client = tws::Client::connect(fake.address(), 7);
  ASSERT_TRUE(client.has_value()) << client.error().message;
  std::atomic<int> rings{0};
  auto line = (*client)->market_data(tws::stock_contract("AAPL"), [&] { ++rings; });
  ASSERT_TRUE(line.has_value());
  // marketDataType and the bid, ask and last of the quote.
  const auto items = take_prices(*line, 3);
  ASSERT_EQ(prices_of(items).size(), 3u);
  // The bell rings right after the message is queued, so it may come a
  // moment after the message was taken.
  const auto rung = [&](int count) {
    for (int i = 0; i < 200 && rings.load() < count; ++i) std::this_thread::sleep_for(5ms);
    return rings.load();
  };
  EXPECT_EQ(rung(static_cast<int>(items.size())), static_cast<int>(items.size()));
  client->reset();  // the connection's end ends the line
  EXPECT_FALSE(line->next(2s).has_value());
  EXPECT_EQ(rung(static_cast<int>(items.size()) + 1), static_cast<int>(items.size()) + 1);
}
