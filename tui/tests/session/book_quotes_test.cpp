// The book's quotes: the set the loop works out from App, the calls that ask
// the broker for it (one at a time, the whole set for a new session), the
// quotes kept only for it, and on the in-tree platform the subscriptions of
// the symbols that joined.

#include "session/book_quotes.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../keys/keys_support.hpp"
#include "app/app.hpp"
#include "loop_support.hpp"
#include "session/broker_calls.hpp"

namespace vornix::tui {
namespace {

using testing::BrokerCalls;
using testing::FakeHandle;
using Symbols = std::vector<std::string>;

core::Position held(const std::string& symbol, double quantity) {
  core::Position position;
  position.uid = "P-" + symbol;
  position.symbol = symbol;
  position.quantity = quantity;
  return position;
}

core::Order order(const std::string& id, const std::string& status, const std::string& symbol,
                  const std::string& time) {
  core::Order o = testing::order(id, id, status, symbol);
  o.transaction_time = time;
  return o;
}

TEST(BookQuotes, TheSetGoesActiveFormHeldOrdered) {
  App app;
  app.active_symbol = "MSFT";
  app.state.positions = {held("AAPL", 10), held("TSLA", 0), held("NVDA", -5), held("MSFT", 3)};
  app.state.orders = {order("1", "WORKING", "AMZN", "2026-01-05T10:00:00Z"),
                      order("2", "FILLED", "GOOGL", "2026-01-05T10:01:00Z"),
                      order("3", "WORKING", "AAPL", "2026-01-05T10:02:00Z"),
                      order("4", "WORKING", "SPY", "2026-01-05T09:00:00Z")};
  app.sync_session_orders();
  keep_book_quotes(app);
  // A closed position (quantity 0) and a finished order hold nothing; the
  // working orders come newest first.
  EXPECT_EQ(app.book_quotes.wanted, (Symbols{"MSFT", "AAPL", "NVDA", "AMZN", "SPY"}));

  // The order form's symbol, while the form is open, right after the active one.
  app.mode = Mode::OrderEntry;
  quote_form_symbol(app, "TSLA");
  keep_book_quotes(app);
  EXPECT_EQ(app.book_quotes.wanted, (Symbols{"MSFT", "TSLA", "AAPL", "NVDA", "AMZN", "SPY"}));
  app.mode = Mode::Normal;
  keep_book_quotes(app);
  EXPECT_EQ(app.book_quotes.wanted, (Symbols{"MSFT", "AAPL", "NVDA", "AMZN", "SPY"}));
}

// A quote (or a refusal) of a symbol outside the set is dropped by the turn
// it came in: nothing would update it, so it is never drawn nor traded on.
TEST(BookQuotes, QuotesOutsideTheSetAreDropped) {
  App app;
  app.active_symbol = "AAPL";
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 1.0, 1.1, 1.05)});
  app.state.apply(core::event::PriceUpdate{testing::quote("MSFT", 2.0, 2.1, 2.05)});
  app.state.apply(core::event::QuoteUnavailable{"SPY", "no market-data permission for SPY (live or delayed)"});
  keep_book_quotes(app);
  EXPECT_EQ(app.state.quotes.size(), 1u);
  EXPECT_TRUE(app.state.quotes.contains("AAPL"));
  EXPECT_TRUE(app.state.quote_refusals.empty());

  // AAPL leaves the set and takes its quote along; a late one is dropped too.
  app.active_symbol = "MSFT";
  keep_book_quotes(app);
  EXPECT_TRUE(app.state.quotes.empty());
  app.state.apply(core::event::PriceUpdate{testing::quote("AAPL", 1.2, 1.3, 1.25)});
  keep_book_quotes(app);
  EXPECT_TRUE(app.state.quotes.empty());
}

// A handle whose first keep_quotes call waits until the test lets it go.
class HeldHandle : public FakeHandle {
 public:
  using FakeHandle::FakeHandle;
  core::Result<void> keep_quotes(const std::vector<std::string>& symbols) override {
    if (first_) {
      first_ = false;
      started_.set_value();
      release_.get_future().wait();
    }
    return FakeHandle::keep_quotes(symbols);
  }
  std::promise<void> started_;
  std::promise<void> release_;

 private:
  bool first_ = true;
};

// While a call runs, the changes after it go as one more call, with the
// newest set; none of them answers, so none costs a frame.
TEST(BookQuotes, ChangesWhileACallRunsGoAsOneMore) {
  auto calls = std::make_shared<BrokerCalls>();
  auto handle = std::make_shared<HeldHandle>(calls);
  App app;
  app.state = testing::state_with_account("ACC-1");
  app.handle = handle;
  app.active_symbol = "AAPL";
  keep_book_quotes(app);
  handle->started_.get_future().wait();
  for (const char* symbol : {"MSFT", "SPY", "NVDA"}) {
    app.active_symbol = symbol;
    keep_book_quotes(app);
  }
  handle->release_.set_value();
  settle_broker_calls(app);
  keep_book_quotes(app);  // nothing changed: no call
  settle_broker_calls(app);
  EXPECT_EQ(calls->subscriptions, (std::vector<Symbols>{{"AAPL"}, {"NVDA"}}));
  EXPECT_EQ(apply_broker_answers(app), 0u);
  stop_broker_calls(app);
}

// A reconnect brings a new handle, which knows nothing of the old set.
TEST(BookQuotes, ANewSessionIsAskedForTheWholeSet) {
  auto calls = std::make_shared<BrokerCalls>();
  App app;
  app.state = testing::state_with_account("ACC-1");
  app.state.positions = {held("AAPL", 10), held("MSFT", 5)};
  app.handle = std::make_shared<FakeHandle>(calls);
  keep_book_quotes(app);
  settle_broker_calls(app);
  stop_broker_calls(app);
  app.handle = std::make_shared<FakeHandle>(calls);
  keep_book_quotes(app);
  settle_broker_calls(app);
  EXPECT_EQ(calls->subscriptions, (std::vector<Symbols>{{"AAPL", "MSFT"}, {"AAPL", "MSFT"}}));
  stop_broker_calls(app);
}

// On the in-tree platform: only the symbols that joined the set are
// subscribed, in the web client's body, never the whole set again.
using BookQuotesOnDxtrade = testing::DxtradeTerminal;

TEST_F(BookQuotesOnDxtrade, OnlyTheSymbolsThatJoinedAreSubscribed) {
  const auto added = [&] {
    Symbols symbols;
    for (const auto& request : received("PUT", "/api/marketdata")) {
      const auto body = nlohmann::json::parse(request.body);
      EXPECT_EQ(body["symbolsToRemove"], nlohmann::json::array());
      for (const auto& symbol : body["symbolsToAdd"]) symbols.push_back(symbol.get<std::string>());
    }
    fake.server().clear_requests();
    return symbols;
  };
  const auto turn = [&] {
    keep_book_quotes(app);
    settle_broker_calls(app);
  };
  turn();  // the position in AAPL and the order on it
  EXPECT_EQ(added(), Symbols{"AAPL"});
  app.active_symbol = "MSFT";
  turn();
  EXPECT_EQ(added(), Symbols{"MSFT"});
  app.active_symbol = "AAPL";  // MSFT leaves; AAPL was in already
  turn();
  EXPECT_EQ(added(), Symbols{});
  app.active_symbol = "MSFT";  // and comes back
  turn();
  EXPECT_EQ(added(), Symbols{"MSFT"});
  stop_broker_calls(app);
}

}  // namespace
}  // namespace vornix::tui
