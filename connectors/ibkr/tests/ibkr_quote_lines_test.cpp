// The book's quote lines against the fake TWS: one market data line per
// symbol of the set kept, cancelled when the symbol leaves; the limit of
// lines, given in the set's order, and the symbols beyond it reported; the
// delayed fallback for many lines at once; every line again after TWS lost
// its market data; and an order that overtakes the lines still queued.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ibkr_support.hpp"

namespace vornix::ibkr::test {
namespace {

using NoQuoteLine = core::event::NoQuoteLine;
using PriceUpdate = core::event::PriceUpdate;
using Symbols = std::vector<std::string>;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

Symbols sorted(Symbols symbols) {
  std::ranges::sort(symbols);
  return symbols;
}

// The market data requests and cancels in the order the fake read them:
// "+AAPL" for a line asked for, "-AAPL" for a cancel of that line.
Symbols line_requests(const FakeTws& tws) {
  std::map<std::string, std::string> symbol_of_ticker;
  Symbols out;
  for (const auto& request : tws.requests()) {
    if (request.message_id() == request_id::req_mkt_data) {
      symbol_of_ticker[request.field(2)] = request.field(4);
      out.push_back("+" + request.field(4));
    } else if (request.message_id() == request_id::cancel_mkt_data) {
      out.push_back("-" + symbol_of_ticker[request.field(2)]);
    }
  }
  return out;
}

// The symbols of the PriceUpdate events until every one of `wanted` has
// had one (or the limit passes).
Symbols quoted(core::EventReceiver& events, const Symbols& wanted) {
  Symbols seen;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until &&
         !std::ranges::all_of(wanted, [&](const std::string& s) { return std::ranges::find(seen, s) != seen.end(); })) {
    if (auto update = next_event<PriceUpdate>(events, 100ms)) {
      if (std::ranges::find(seen, update->quote.symbol) == seen.end()) seen.push_back(update->quote.symbol);
    }
  }
  return sorted(seen);
}

core::Config with_lines(const FakeTws& tws, std::uint32_t lines) {
  core::Config config = config_for(tws);
  config.ibkr.market_data_lines = lines;
  return config;
}

TEST(IbkrQuoteLines, OneLinePerSymbolCancelledWhenItLeavesTheSet) {
  DiagnosticCapture diagnostics;
  FakeTws tws;
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto& handle = *started.session.handle;

  ASSERT_TRUE(handle.keep_quotes({"MSFT", "AAPL", "SPY"}));
  EXPECT_EQ(quoted(started.events, {"AAPL", "MSFT", "SPY"}), (Symbols{"AAPL", "MSFT", "SPY"}));
  EXPECT_EQ(line_requests(tws), (Symbols{"+MSFT", "+AAPL", "+SPY"})) << "most important first";
  EXPECT_EQ(sorted(tws.open_market_lines()), (Symbols{"AAPL", "MSFT", "SPY"}));

  // The same symbols in another order keep their lines; one that leaves
  // loses its line.
  ASSERT_TRUE(handle.keep_quotes({"AAPL", "SPY", "MSFT"}));
  ASSERT_TRUE(handle.keep_quotes({"SPY", "AAPL"}));
  ASSERT_TRUE(tws.wait_for_request(request_id::cancel_mkt_data));
  EXPECT_TRUE(eventually([&] { return sorted(tws.open_market_lines()) == Symbols{"AAPL", "SPY"}; }));
  EXPECT_EQ(line_requests(tws), (Symbols{"+MSFT", "+AAPL", "+SPY", "-MSFT"}));
  EXPECT_EQ(tws.push_quote("MSFT", testing::TwsQuote{.bid = 411.0}), 0u);

  // Nothing kept: every line goes.
  ASSERT_TRUE(handle.keep_quotes({}));
  EXPECT_TRUE(eventually([&] { return tws.open_market_lines().empty(); }));
  handle.disconnect();
  EXPECT_TRUE(diagnostics.wait_for("[ibkr] quote stream thread exited"));
}

// Two lines for three symbols: the first two of the set get them, the third
// is reported without one; when the order changes, the line moves (its
// cancel ahead of the new request, so TWS never counts three), and the
// report follows.
TEST(IbkrQuoteLines, TheLimitGivesLinesInTheSetsOrderAndNamesTheRest) {
  DiagnosticCapture diagnostics;
  FakeTws tws;
  auto started = start_session(with_lines(tws, 2), long_poll());
  ASSERT_TRUE(started.session.handle);
  auto& handle = *started.session.handle;
  const auto no_line = [&] {
    auto event = next_event<NoQuoteLine>(started.events, 5s);
    return event ? std::optional(event->symbols) : std::nullopt;
  };

  ASSERT_TRUE(handle.keep_quotes({"AAPL", "MSFT", "SPY"}));
  EXPECT_EQ(no_line(), (Symbols{"SPY"}));
  EXPECT_TRUE(eventually([&] { return sorted(tws.open_market_lines()) == Symbols{"AAPL", "MSFT"}; }));

  // SPY became the active symbol: it takes MSFT's line.
  ASSERT_TRUE(handle.keep_quotes({"SPY", "AAPL", "MSFT"}));
  EXPECT_EQ(no_line(), (Symbols{"MSFT"}));
  EXPECT_TRUE(eventually([&] { return sorted(tws.open_market_lines()) == Symbols{"AAPL", "SPY"}; }));
  EXPECT_EQ(line_requests(tws), (Symbols{"+AAPL", "+MSFT", "-MSFT", "+SPY"}));

  // Room for all: an empty report.
  ASSERT_TRUE(handle.keep_quotes({"SPY", "AAPL"}));
  EXPECT_EQ(no_line(), Symbols{});
  // A change that leaves the report as it was sends none.
  ASSERT_TRUE(handle.keep_quotes({"AAPL"}));
  EXPECT_TRUE(eventually([&] { return tws.open_market_lines() == Symbols{"AAPL"}; }));
  EXPECT_FALSE(next_event<NoQuoteLine>(started.events, 300ms));
  handle.disconnect();
}

// Without live market data every line of the first set is refused (354):
// delayed data is asked for once and each line again, and none of them is
// taken for a symbol without permission.
TEST(IbkrQuoteLines, ManyLinesRefusedLiveAreAllServedDelayed) {
  DiagnosticCapture diagnostics;
  FakeTwsOptions options;
  options.live_market_data = false;
  FakeTws tws(options);
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  ASSERT_TRUE(started.session.handle->keep_quotes({"AAPL", "MSFT", "SPY"}));
  Symbols delayed;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (delayed.size() < 3 && std::chrono::steady_clock::now() < until) {
    auto received = started.events.try_receive();
    if (!received) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    EXPECT_FALSE(std::holds_alternative<core::event::QuoteUnavailable>(*received));
    if (const auto* update = std::get_if<PriceUpdate>(&*received); update && update->quote.delayed) {
      if (std::ranges::find(delayed, update->quote.symbol) == delayed.end()) delayed.push_back(update->quote.symbol);
    }
  }
  EXPECT_EQ(sorted(delayed), (Symbols{"AAPL", "MSFT", "SPY"}));
  EXPECT_EQ(tws.requests_with_id(request_id::req_market_data_type).size(), 1u);
  EXPECT_EQ(tws.requests_with_id(request_id::req_mkt_data).size(), 6u);
  EXPECT_EQ(sorted(tws.open_market_lines()), (Symbols{"AAPL", "MSFT", "SPY"}));
  started.session.handle->disconnect();
}

// 1101: TWS has dropped its market data subscriptions; every line of the
// set is asked for again, the active symbol's first.
TEST(IbkrQuoteLines, AfterTwsLostItsMarketDataEveryLineIsAskedForAgain) {
  DiagnosticCapture diagnostics;
  FakeTws tws;
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  ASSERT_TRUE(started.session.handle->keep_quotes({"SPY", "AAPL", "MSFT"}));
  EXPECT_EQ(quoted(started.events, {"AAPL", "MSFT", "SPY"}), (Symbols{"AAPL", "MSFT", "SPY"}));
  tws.clear_requests();
  tws.push_notice(1101, "Connectivity between IB and Trader Workstation has been restored - data lost.");
  ASSERT_TRUE(tws.wait_for_request(request_id::req_mkt_data, 5s, 3));
  Symbols asked;
  for (const auto& request : tws.requests_with_id(request_id::req_mkt_data)) asked.push_back(request.field(4));
  EXPECT_EQ(asked, (Symbols{"SPY", "AAPL", "MSFT"}));
  tws.push_quote("MSFT", testing::TwsQuote{.ask = 420.5});
  EXPECT_TRUE(next_event<PriceUpdate>(started.events, 5s, [](const PriceUpdate& e) { return e.quote.ask == 420.5; }));
  started.session.handle->disconnect();
}

// A hundred lines asked for at connect take seconds at TWS's pace; an order
// placed meanwhile goes ahead of the lines still queued.
TEST(IbkrQuoteLines, AnOrderOvertakesTheLinesStillQueued) {
  DiagnosticCapture diagnostics;
  FakeTwsOptions options;
  Symbols symbols;
  for (int i = 0; i < 100; ++i) {
    symbols.push_back("S" + std::to_string(100 + i));
    options.quotes[symbols.back()] = testing::TwsQuote{.bid = 10.0, .ask = 10.1, .last = 10.05};
  }
  FakeTws tws(options);
  auto started = start_session(tws, long_poll());
  ASSERT_TRUE(started.session.handle);
  auto& handle = *started.session.handle;
  ASSERT_TRUE(handle.keep_quotes(symbols));
  ASSERT_TRUE(tws.wait_for_request(request_id::req_mkt_data, 10s, 20));
  auto placed = handle.place_order("AAPL", "BUY", 1, "LIMIT", 150.0, "DAY", std::nullopt, std::nullopt);
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_TRUE(tws.wait_for_request(request_id::req_mkt_data, 10s, 100));

  std::size_t lines_before_order = 0;
  bool order_seen = false;
  for (const auto& request : tws.requests()) {
    if (request.message_id() == request_id::place_order) order_seen = true;
    if (request.message_id() == request_id::req_mkt_data && !order_seen) ++lines_before_order;
  }
  ASSERT_TRUE(order_seen);
  // Twenty were in when the order was placed, and the other eighty take
  // more than two seconds more: in the lines' lane the order would have
  // come after all hundred.
  EXPECT_GE(lines_before_order, 20u);
  EXPECT_LT(lines_before_order, 90u);
  EXPECT_EQ(line_requests(tws).size(), 100u) << "no line asked for twice, none cancelled";
  handle.disconnect();
}

}  // namespace
}  // namespace vornix::ibkr::test
