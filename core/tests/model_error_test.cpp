// Error display texts and the BrokerHandle defaults that a connector may
// leave in place.

#include "vornix/core/broker.hpp"
#include "vornix/core/error.hpp"

#include <gtest/gtest.h>

using namespace vornix::core;

namespace {

// Compares the full text of each error, since users and logs see exactly this. The guard's
// optional flag is spelled out: no value gives None, false gives Some(false). A known paper
// account, true, is worded as refused too.
TEST(ErrorDisplay, PrefixesEachVariant) {
  const struct {
    Error error;
    const char* expected;
  } cases[] = {
      {Error::config("missing base_url"), "config error: missing base_url"},
      {Error::login("bad password"), "login failed: bad password"},
      {Error::http("HTTP 500 from https://x.test/api: oops"), "HTTP error: HTTP 500 from https://x.test/api: oops"},
      {Error::websocket("closed"), "WebSocket error: closed"},
      {Error::json("parse error"), "JSON error: parse error"},
      {Error::io("No such file or directory"), "IO error: No such file or directory"},
      {Error::live_account_guard("ACC1", false),
       "live account guard: account ACC1 is not a paper account (paperMoney=Some(false)). "
       "Set allow_live = true to trade on live accounts."},
      {Error::live_account_guard("ACC2", true),
       "live account guard: account ACC2 is not a paper account (paperMoney=Some(true)). "
       "Set allow_live = true to trade on live accounts."},
      {Error::live_account_guard("unknown", std::nullopt),
       "live account guard: account unknown is not a paper account (paperMoney=None). "
       "Set allow_live = true to trade on live accounts."},
      {Error::order_state_unknown("Order state unknown — check the orders table"),
       "Order state unknown — check the orders table"},
  };
  // The last case is the one without a prefix: its message is shown just as it was given.
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.expected);
}

// Implements only what every connector must; everything else is the default.
class MinimalHandle : public BrokerHandle {
 public:
  // The test below calls none of these overrides itself, so what they return matters to no check.
  Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                  std::optional<double>, const std::string&, std::optional<std::string>,
                                  std::optional<std::string>) override {
    return "ok";
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override { return "ok"; }
  Result<std::string> close_position(const std::string&, const std::string&) override { return "ok"; }
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string&) override { return {}; }
  Result<Instrument> get_instrument_info(const std::string&) override { return Instrument{}; }
  Result<void> switch_account(const std::string&) override { return {}; }
  std::string broker_name() const override { return "ibkr"; }
  std::string current_account_id() const override { return ""; }
};

// The defaults fall into two groups: optional requests that succeed without doing anything
// visible, and short locates, which must fail so that a caller does not take them for accepted.
TEST(BrokerHandleDefaults, SucceedQuietlyOrRefuseShortLocates) {
  MinimalHandle handle;
  EXPECT_TRUE(handle.subscribe_quotes({"AAPL"}).has_value());
  EXPECT_TRUE(handle.request_order_history(0, 1).has_value());
  // Absent: the broker pushes these lists instead of answering a request.
  EXPECT_EQ(handle.get_positions().value(), std::nullopt);
  // The call succeeds, but the optional inside is empty. That differs from an empty list, which
  // would say that there are no orders.
  EXPECT_EQ(handle.get_orders().value(), std::nullopt);
  // Returns nothing to compare; the default only has to be callable.
  handle.disconnect();

  // All three calls run while the array is built, and the loop then holds them to the same
  // refusal.
  const Result<void> short_locate_calls[] = {handle.request_short_locate("AAPL", 100),
                                             handle.accept_short_locate("L1"),
                                             handle.decline_short_locate("L1")};
  for (const auto& result : short_locate_calls) {
    ASSERT_FALSE(result.has_value());
    // The refusal is of the Http kind, which is why its text starts with "HTTP error: " although
    // this handle sends no request.
    EXPECT_EQ(result.error().kind, Error::Kind::Http);
    EXPECT_EQ(result.error().display(), "HTTP error: Short locate not supported");
  }
}

}  // namespace
