// AppState::apply: each scenario applies a few events to a fresh state and
// checks the resulting members and the exact "[state]" debug lines.
//
// The debug switch is read once per process, so this program turns it on
// (VORNIX_DEBUG=1) in a global test environment before any test runs, and
// each test captures the lines through the diagnostic sink.

#include "vornix/core/state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vornix/core/diagnostics.hpp"

using namespace vornix::core;

// Expected records name only the fields a case is about; the rest stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Builds broker events from small helper functions, plays them into an AppState and compares what
// the state holds with what was expected. Most cases are rows of one table, where scenarios()
// pairs events with a check function and expected log text, and a single looping test runs the
// rows one after another, each on its own state and with its own line capture. Setup that should
// leave no trace in the log is done before the capture starts, and the events follow in the order
// written, because their outcome depends on what arrived earlier. Three smaller tests cover what
// the table cannot show well: connection members with non-default values, the initial state and
// the account matching rule.
class DebugOn : public ::testing::Environment {
 public:
  // The last argument 1 overwrites a value already in the environment, so a shell that exported
  // another value for the variable does not alter the expected lines.
  void SetUp() override { setenv("VORNIX_DEBUG", "1", 1); }
};
// Registration has to happen during static initialization, ahead of the test run, and a
// namespace-scope variable is what makes the call run then. GoogleTest takes ownership of the
// environment object, so nothing here deletes it.
[[maybe_unused]] auto* const debug_on = ::testing::AddGlobalTestEnvironment(new DebugOn);

// Captures every diagnostic line written while it lives.
class CapturedLines {
 public:
  // The sink keeps a pointer to this object, so the object must stay where it is until the
  // destructor has replaced the sink.
  CapturedLines() {
    // The view is copied into a string of its own, so the stored line does not depend on how long
    // the caller's buffer lives.
    set_diagnostic_sink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  // Replaces the lambda before lines_ is destroyed; otherwise a later diagnostic line would be
  // written through a dangling pointer.
  ~CapturedLines() { set_diagnostic_sink({}); }
  // Moves the lines out and leaves an empty list, so a second call would return just what was
  // written since the first.
  std::vector<std::string> take() { return std::exchange(lines_, {}); }

 private:
  std::vector<std::string> lines_;
};

Account account(const std::string& id) { return Account{.id = id}; }

// The current account is built from its id alone and is not looked up in ids. With nullopt,
// e.current is left unset, which is how a case says that no account is current.
event::Accounts accounts_event(std::vector<std::string> ids, std::optional<std::string> current) {
  event::Accounts e;
  for (const auto& id : ids) e.accounts.push_back(account(id));
  if (current) e.current = account(*current);
  return e;
}

Order order(const std::string& id) { return Order{.order_id = id}; }

// Without an instrument id the position has no position_key at all, rather than a key with an
// absent id. Without a symbol the position is one whose symbol has to come from the known
// instruments.
Position position(const std::string& uid, std::optional<std::string> instrument_id = std::nullopt,
                  std::optional<std::string> symbol = std::nullopt) {
  Position p{.uid = uid, .symbol = symbol};
  if (instrument_id) p.position_key = PositionKey{.instrument_id = instrument_id};
  return p;
}

AccountMetrics equity(double value) { return AccountMetrics{.equity = value}; }

// Keeps the list order and the optionals, so one comparison covers the number of orders, their
// sequence and absent ids.
std::vector<std::optional<std::string>> order_ids(const std::vector<Order>& orders) {
  std::vector<std::optional<std::string>> ids;
  for (const auto& o : orders) ids.push_back(o.order_id);
  return ids;
}

// A symbol that could not be found stays nullopt in the result, so expected lists can state it
// outright, as in {"AAPL", nullopt}.
std::vector<std::optional<std::string>> symbols(const std::vector<Position>& positions) {
  std::vector<std::optional<std::string>> out;
  for (const auto& p : positions) out.push_back(p.symbol);
  return out;
}

void expect_no_pending(const AppState& s) {
  EXPECT_TRUE(s.pending_orders.empty());
  EXPECT_TRUE(s.pending_positions.empty());
}

// The rows in scenarios() are filled by position, so the member order here must match them. An
// empty {} in second place leaves prepare without a target.
struct Scenario {
  const char* name;
  std::function<void(AppState&)> prepare;  // direct setup of members, may be empty
  // Applied first to last. The runner moves these out, so a row can be played once.
  std::vector<BrokerEvent> events;
  // An ASSERT_ that fails inside this function returns from it alone, so the runner still goes on
  // to compare the lines.
  std::function<void(const AppState&)> check;
  std::vector<std::string> lines;  // every debug line written while applying `events`
};

// Returns a newly built table by value, which lets the runner consume the events without affecting
// a later call.
std::vector<Scenario> scenarios() {
  return {
      {"orders held back until their account becomes current",
       {},
       {event::Orders{"A", {order("1"), order("2")}}, accounts_event({"A", "B"}, "A")},
       [](const AppState& s) {
         // No account is current when the orders arrive, so they wait under "A" until the accounts
         // event names A. The last expected line counts orders, not events: one event with two
         // orders gives 2.
         EXPECT_EQ(order_ids(s.orders), (std::vector<std::optional<std::string>>{"1", "2"}));
         EXPECT_EQ(s.current_account_id(), "A");
         EXPECT_EQ(s.accounts.size(), 2u);
         expect_no_pending(s);
       },
       {"[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2",
        "[state] Account changed \u2014 metrics_cached=false",
        "[state] Applying 2 buffered orders for account A"}},

      {"held-back data of another account is dropped",
       {},
       {event::Orders{"A", {order("1")}}, event::Positions{"A", {position("p")}}, accounts_event({"A", "B"}, "B")},
       [](const AppState& s) {
         // Data waiting for A is not applied when B becomes current. It is also not kept for a
         // later switch to A, which is why the pending maps must be empty too.
         EXPECT_TRUE(s.orders.empty());
         EXPECT_TRUE(s.positions.empty());
         expect_no_pending(s);
       },
       {"[state] ACCOUNTS: old_current=None new_current=Some(\"B\") available=2",
        "[state] Account changed \u2014 metrics_cached=false"}},

      {"held-back positions get their symbols from the instruments",
       {},
       {event::Instruments{{Instrument{.id = "42", .symbol = "AAPL"}}},
        event::Positions{"A", {position("p1", "42"), position("p2", "7")}},
        event::AccountMetrics{equity(5.0), "A"}, accounts_event({"A"}, "A")},
       [](const AppState& s) {
         // The symbol lookup must also work for positions that were held back: p1 refers to
         // instrument 42 and becomes AAPL, while no instrument has id 7, so p2 stays without a
         // symbol.
         EXPECT_EQ(symbols(s.positions), (std::vector<std::optional<std::string>>{"AAPL", std::nullopt}));
         ASSERT_TRUE(s.metrics);
         // Unlike orders and positions, metrics are not held back while no account is current: the
         // line says matches=true and the values are taken at once. They are cached under A as
         // well, hence metrics_cached=true when A becomes current.
         EXPECT_EQ(s.metrics->equity, 5.0);
       },
       {"[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=None",
        "[state] ACCOUNT_METRICS accountId=\"A\" current=None matches=true",
        "[state] Metrics values: equity=Some(5.0) bp=None openPl=None dayRpl=None",
        "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=1",
        "[state] Account changed \u2014 metrics_cached=true",
        "[state] Applying 2 buffered positions for account A"}},

      {"orders without an account id replace the list directly",
       {},
       {event::Orders{"", {order("9")}}},
       [](const AppState& s) {
         // An empty account id skips the waiting stage even though no account is current, and no
         // line is written.
         EXPECT_EQ(order_ids(s.orders), (std::vector<std::optional<std::string>>{"9"}));
         expect_no_pending(s);
       },
       {}},

      {"orders and positions of another account are dropped once an account is current",
       {},
       {accounts_event({"A", "B"}, "A"), event::Orders{"A", {order("1")}}, event::Orders{"B", {order("2")}},
        event::Positions{"B", {position("p")}}},
       [](const AppState& s) {
         // Once A is current, data for B is discarded on arrival instead of being put in the
         // pending maps. That differs from the first scenarios, where no account was current yet.
         EXPECT_EQ(order_ids(s.orders), (std::vector<std::optional<std::string>>{"1"}));
         EXPECT_TRUE(s.positions.empty());
         expect_no_pending(s);
       },
       {"[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2",
        "[state] Account changed \u2014 metrics_cached=false"}},

      {"metrics of another account are cached and shown on switching to it",
       {},
       {accounts_event({"A", "B"}, "A"), event::Orders{"A", {order("1")}}, event::AccountMetrics{equity(7.5), "B"},
        event::AccountSwitched{"B"}},
       [](const AppState& s) {
         EXPECT_EQ(s.current_account_id(), "B");
         ASSERT_TRUE(s.metrics);
         // While A is current, B's metrics go into the cache and no "Metrics values" line appears.
         // The switch then takes 7.5 from the cache.
         EXPECT_EQ(s.metrics->equity, 7.5);
         // Order 1 belongs to A and must not stay visible under B.
         EXPECT_TRUE(s.orders.empty());
       },
       {"[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2",
        "[state] Account changed \u2014 metrics_cached=false",
        "[state] ACCOUNT_METRICS accountId=\"B\" current=Some(\"A\") matches=false",
        "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=B",
        "[state] Switched to account B, same=false, metrics_cached=true"}},

      {"switching to the current account keeps the lists but reloads the metrics",
       {},
       {accounts_event({"A"}, "A"), event::AccountMetrics{equity(1.0), "A"}, event::Orders{"A", {order("1")}},
        event::Positions{"", {position("p")}},
        // An id-less update is shown but not cached, so the switch goes back to 1.0.
        event::AccountMetrics{equity(2.0), ""}, event::AccountSwitched{"A"}},
       [](const AppState& s) {
         // The switch reports same=true, and in that case the order and position lists are not
         // cleared.
         EXPECT_EQ(order_ids(s.orders), (std::vector<std::optional<std::string>>{"1"}));
         EXPECT_EQ(s.positions.size(), 1u);
         ASSERT_TRUE(s.metrics);
         EXPECT_EQ(s.metrics->equity, 1.0);
         // The update without an id must not create an entry under the empty string, so A's entry
         // is the single one.
         EXPECT_EQ(s.metrics_cache.size(), 1u);
       },
       {"[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=1",
        "[state] Account changed \u2014 metrics_cached=false",
        "[state] ACCOUNT_METRICS accountId=\"A\" current=Some(\"A\") matches=true",
        "[state] Metrics values: equity=Some(1.0) bp=None openPl=None dayRpl=None",
        "[state] ACCOUNT_METRICS accountId=\"\" current=Some(\"A\") matches=true",
        "[state] Metrics values: equity=Some(2.0) bp=None openPl=None dayRpl=None",
        "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=A",
        "[state] Switched to account A, same=true, metrics_cached=true"}},

      {"switching to an unknown account changes nothing",
       {},
       {accounts_event({"A"}, "A"), event::Orders{"A", {order("1")}}, event::AccountSwitched{"Z"}},
       [](const AppState& s) {
         // Z is not in the accounts list, so the switch stops after logging that, before the
         // current account or its orders are touched.
         EXPECT_EQ(s.current_account_id(), "A");
         EXPECT_EQ(s.orders.size(), 1u);
       },
       {"[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=1",
        "[state] Account changed \u2014 metrics_cached=false", "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=Z",
        "[state] ACCOUNT_SWITCHED: account Z not found in accounts list"}},

      {"accounts with the same current account keep the data but empty the pending maps",
       [](AppState& s) {
         // Members are set directly because events would not lead here: with a current account,
         // data for another one is dropped rather than held.
         s.current_account = account("A");
         s.metrics = equity(3.0);
         s.orders = {order("1")};
         s.positions = {position("p")};
         s.pending_orders["X"] = {order("x")};
         s.pending_positions["X"] = {position("x")};
       },
       {accounts_event({"A", "B", "C"}, "A")},
       [](const AppState& s) {
         ASSERT_TRUE(s.metrics);
         // The value was set without a cache entry, so 3.0 surviving shows that metrics are
         // neither cleared nor reloaded from the cache when the current account stays the same.
         EXPECT_EQ(s.metrics->equity, 3.0);
         EXPECT_EQ(s.orders.size(), 1u);
         EXPECT_EQ(s.positions.size(), 1u);
         // The accounts list is still replaced when the current account is unchanged, here from
         // empty to three entries.
         EXPECT_EQ(s.accounts.size(), 3u);
         expect_no_pending(s);
       },
       {"[state] ACCOUNTS: old_current=Some(\"A\") new_current=Some(\"A\") available=3"}},

      {"accounts without a current account clear the account's data",
       {},
       {accounts_event({"A"}, "A"), event::AccountMetrics{equity(1.0), "A"}, event::Orders{"A", {order("1")}},
        accounts_event({"A"}, std::nullopt)},
       [](const AppState& s) {
         // Going from A to no account counts as a change, so the account's metrics and orders are
         // cleared as well.
         EXPECT_FALSE(s.current_account);
         EXPECT_FALSE(s.metrics);
         EXPECT_TRUE(s.orders.empty());
         // Clearing the shown metrics leaves the cache alone. The last line still says
         // metrics_cached=false, because there is no new account to have an entry.
         EXPECT_EQ(s.metrics_cache.count("A"), 1u);
       },
       {"[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=1",
        "[state] Account changed \u2014 metrics_cached=false",
        "[state] ACCOUNT_METRICS accountId=\"A\" current=Some(\"A\") matches=true",
        "[state] Metrics values: equity=Some(1.0) bp=None openPl=None dayRpl=None",
        "[state] ACCOUNTS: old_current=Some(\"A\") new_current=None available=1",
        "[state] Account changed \u2014 metrics_cached=false"}},

      {"metrics lines print every value in debug form",
       {},
       {event::AccountMetrics{AccountMetrics{.open_pl = -2.0, .equity = 100.0, .stock_buying_power = 3.5,
                                             .day_closed_pl = 0.25},
                              "a\"b\\c"}},
       [](const AppState& s) {
         ASSERT_TRUE(s.metrics);
         EXPECT_EQ(s.metrics->stock_buying_power, 3.5);
         // The cache key is the raw id; the quote and the backslash are escaped in the log line
         // only. Whole numbers are logged with a decimal, so 100 appears as 100.0.
         EXPECT_EQ(s.metrics_cache.count("a\"b\\c"), 1u);
       },
       {"[state] ACCOUNT_METRICS accountId=\"a\\\"b\\\\c\" current=None matches=true",
        "[state] Metrics values: equity=Some(100.0) bp=Some(3.5) openPl=Some(-2.0) dayRpl=Some(0.25)"}},

      {"quote updates merge field by field",
       {},
       {event::PriceUpdate{{.symbol = "AAPL", .bid = 1.5, .ask = 2.0}},
        event::PriceUpdate{{.symbol = "AAPL", .last = 1.75, .time = 99}},
        event::PriceUpdate{{.symbol = "MSFT", .last = 3.0, .delayed = true}},
        event::PriceUpdate{{.symbol = "MSFT", .bid = 2.5}}},
       [](const AppState& s) {
         ASSERT_EQ(s.quotes.size(), 2u);
         // The second update carries only last and time, so bid 1.5 and ask 2.0 remain from the
         // first. The log lines show the update as received, not the merged quote, hence bid=None
         // for it.
         EXPECT_EQ(s.quotes.at("AAPL"), (PriceQuote{.symbol = "AAPL", .bid = 1.5, .ask = 2.0, .last = 1.75, .time = 99}));
         // The latest update says whether the prices are delayed.
         EXPECT_EQ(s.quotes.at("MSFT"), (PriceQuote{.symbol = "MSFT", .bid = 2.5, .last = 3.0}));
       },
       {"[state] PRICE_UPDATE symbol=AAPL bid=Some(1.5) ask=Some(2.0) last=None",
        "[state] PRICE_UPDATE symbol=AAPL bid=None ask=None last=Some(1.75)",
        "[state] PRICE_UPDATE symbol=MSFT bid=None ask=None last=Some(3.0)",
        "[state] PRICE_UPDATE symbol=MSFT bid=Some(2.5) ask=None last=None"}},

      {"symbols without a quote line lose their quotes; each list replaces the last",
       {},
       {event::PriceUpdate{{.symbol = "AAPL", .bid = 1.5}},
        event::PriceUpdate{{.symbol = "MSFT", .bid = 2.5}},
        event::NoQuoteLine{{"MSFT", "SPY"}},
        event::NoQuoteLine{{"SPY"}}},
       [](const AppState& s) {
         // The second list leaves out MSFT, so MSFT is no longer marked.
         EXPECT_EQ(s.without_quote_line, (std::unordered_set<std::string>{"SPY"}));
         // The first list removed the MSFT quote, and leaving the list again does not bring it
         // back. AAPL was never listed and keeps its quote.
         ASSERT_EQ(s.quotes.size(), 1u);
         EXPECT_TRUE(s.quotes.contains("AAPL"));
       },
       {"[state] PRICE_UPDATE symbol=AAPL bid=Some(1.5) ask=None last=None",
        "[state] PRICE_UPDATE symbol=MSFT bid=Some(2.5) ask=None last=None",
        "[state] NO_QUOTE_LINE [\"MSFT\", \"SPY\"]",
        "[state] NO_QUOTE_LINE [\"SPY\"]"}},

      {"instruments are unique by symbol, absent symbols included",
       {},
       {event::Instruments{{Instrument{.id = "1"}, Instrument{.id = "2", .symbol = "EURUSD"},
                            Instrument{.id = "3"}}},
        event::Instruments{{Instrument{.id = "4", .symbol = "EURUSD",
                                       .additional_fields = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}},
                            Instrument{.id = "5", .symbol = "GBPUSD"}}}},
       [](const AppState& s) {
         // Five instruments leave three. Id 3 replaces id 1 because both lack a symbol, id 4
         // replaces id 2 because both are EURUSD, and id 5 is appended.
         ASSERT_EQ(s.instruments.size(), 3u);
         // A replacement takes the slot of the entry it replaces, so the instrument without a
         // symbol is still first.
         EXPECT_EQ(s.instruments[0].id, "3");
         EXPECT_EQ(s.instruments[1].id, "4");
         EXPECT_EQ(s.instruments[2].id, "5");
       },
       {"[state] INSTRUMENT sym=None additionalFields=None",
        "[state] INSTRUMENT sym=Some(\"EURUSD\") additionalFields=None",
        "[state] INSTRUMENT sym=None additionalFields=None",
        "[state] INSTRUMENT sym=Some(\"EURUSD\") additionalFields=Some({\"a\": \"1\", \"b\": \"2\"})",
        "[state] INSTRUMENT sym=Some(\"GBPUSD\") additionalFields=None"}},

      {"positions take missing symbols from the first matching instrument",
       {},
       {event::Instruments{{Instrument{.id = "42", .symbol = "AAPL"}, Instrument{.id = "43"},
                            Instrument{.id = "42", .symbol = "AAPL2"}}},
        accounts_event({"A"}, "A"),
        event::Positions{"A", {position("p1", "42"), position("p2", "99"), position("p3", "42", "KEEP"),
                               position("p4", "43"), position("p5")}}},
       [](const AppState& s) {
         // Two instruments share id 42 under different symbols, and p1 takes the first, AAPL. p3
         // keeps the symbol it came with. The other three stay absent for different reasons: p2
         // has an unknown id, p4 matches an instrument without a symbol, and p5 has no key.
         EXPECT_EQ(symbols(s.positions), (std::vector<std::optional<std::string>>{"AAPL", std::nullopt, "KEEP",
                                                                                  std::nullopt, std::nullopt}));
       },
       {"[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=None",
        "[state] INSTRUMENT sym=None additionalFields=None",
        "[state] INSTRUMENT sym=Some(\"AAPL2\") additionalFields=None",
        "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=1",
        "[state] Account changed \u2014 metrics_cached=false"}},

      {"short locates are replaced by id, destinations wholesale",
       {},
       {event::ShortLocateDestinations{{"LOC1", "LOC\"2"}},
        event::ShortLocateDestinations{{"LOC3"}},
        event::ShortLocateUpdate{{.id = "s1", .symbol = "AAPL", .quantity = 100}},
        event::ShortLocateUpdate{{.id = "s2", .symbol = "MSFT"}},
        event::ShortLocateUpdate{{.id = "s1", .symbol = "AAPL", .quantity = 200, .status = ShortLocateStatus::Quoted}}},
       [](const AppState& s) {
         EXPECT_EQ(s.short_locate_destinations, std::vector<std::string>{"LOC3"});
         ASSERT_EQ(s.short_locates.size(), 2u);
         // The second update for s1 overwrites the existing entry in place, so s1 stays ahead of
         // s2 while its quantity goes from 100 to 200.
         EXPECT_EQ(s.short_locates[0].id, "s1");
         EXPECT_EQ(s.short_locates[0].quantity, 200u);
         // The first two updates give no status and are logged as Pending, so Quoted can only come
         // from the last one.
         EXPECT_EQ(s.short_locates[0].status, ShortLocateStatus::Quoted);
         EXPECT_EQ(s.short_locates[1].id, "s2");
       },
       {"[state] SHORT_LOCATE_DESTINATIONS: [\"LOC1\", \"LOC\\\"2\"]",
        "[state] SHORT_LOCATE_DESTINATIONS: [\"LOC3\"]",
        "[state] SHORT_LOCATE_UPDATE: id=s1 symbol=AAPL status=Pending",
        "[state] SHORT_LOCATE_UPDATE: id=s2 symbol=MSFT status=Pending",
        "[state] SHORT_LOCATE_UPDATE: id=s1 symbol=AAPL status=Quoted"}},

      {"heartbeats change nothing",
       {},
       {event::Heartbeat{}},
       [](const AppState& s) {
         // These are the values of a fresh state, and the empty list of lines below shows that a
         // heartbeat is not logged either.
         EXPECT_EQ(s.status, "Disconnected");
         EXPECT_FALSE(s.current_account);
         EXPECT_TRUE(s.quotes.empty());
       },
       {}},
  };
}

TEST(AppStateApply, Scenarios) {
  for (auto& scenario : scenarios()) {
    // Names the row in a failure message, which would otherwise point at a shared helper or at
    // this loop.
    SCOPED_TRACE(scenario.name);
    AppState state;
    if (scenario.prepare) scenario.prepare(state);
    // Created after prepare, so that lines written during setup would not count, and destroyed at
    // the end of the iteration, so the next row starts without a sink from this one.
    CapturedLines captured;
    for (auto& e : scenario.events) state.apply(std::move(e));
    scenario.check(state);
    // Compares the whole list, so an extra, missing or reordered line fails the row.
    EXPECT_EQ(captured.take(), scenario.lines);
    // apply never touches the connection members.
    EXPECT_EQ(state.status, "Disconnected");
    EXPECT_FALSE(state.connected);
  }
}

// Starts from non-default values, because a comparison with the defaults could not tell an
// untouched member from one that was reset.
TEST(AppStateApply, NeverChangesStatusOrConnected) {
  AppState state;
  state.status = "Connected";
  state.connected = true;
  state.apply(accounts_event({"A"}, "A"));
  state.apply(event::PriceUpdate{{.symbol = "AAPL", .bid = 1.0}});
  EXPECT_EQ(state.status, "Connected");
  EXPECT_TRUE(state.connected);
}

TEST(AppStateNew, IsEmptyAndDisconnected) {
  const AppState state;
  EXPECT_FALSE(state.metrics);
  EXPECT_FALSE(state.current_account);
  EXPECT_TRUE(state.accounts.empty() && state.positions.empty() && state.orders.empty() &&
              state.instruments.empty() && state.short_locate_destinations.empty() &&
              state.short_locates.empty() && state.quotes.empty() && state.metrics_cache.empty());
  expect_no_pending(state);
  EXPECT_EQ(state.status, "Disconnected");
  EXPECT_FALSE(state.connected);
  // Without a current account the id is absent, not an empty string.
  EXPECT_EQ(state.current_account_id(), std::nullopt);
}

// With A current, the empty id and exactly "A" match; "a" does not, as the comparison is
// case-sensitive. With no current account even "B" matches, which is why early metrics are logged
// with current=None matches=true.
TEST(AppStateIsCurrentAccount, EmptyIdOrNoCurrentAccountMatches) {
  AppState with_current;
  with_current.current_account = account("A");
  const AppState without_current;
  const struct {
    // Held by reference, so both states must be declared before the table and outlive it.
    const AppState& state;
    const char* id;
    bool expected;
  } cases[] = {
      {with_current, "", true},       {with_current, "A", true},     {with_current, "B", false},
      {with_current, "a", false},     {without_current, "", true},   {without_current, "B", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.state.is_current_account(c.id), c.expected) << c.id;
  EXPECT_EQ(with_current.current_account_id(), "A");
}

}  // namespace
