// How TWS's records become the system's: accounts, positions, orders with
// and without a status, status words, order types, times in force and
// security type names.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vornix/ibkr/push.hpp"
#include "vornix/ibkr/types.hpp"

namespace vornix::ibkr::types {
namespace {

TEST(IbkrTypes, AccountsArePaperExactlyWhenNamedDU) {
  // The test is a case-sensitive prefix match: "DU" with nothing after it counts as paper, while
  // "du1234567" and an empty name do not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"DU1234567", true}, {"U1234567", false}, {"du1234567", false}, {"DU", true}, {"", false}};
  for (const auto& [name, paper] : cases) {
    const core::Account account = account_from_ibkr(name);
    EXPECT_EQ(account.id, name);
    EXPECT_EQ(account.account_code, name);
    EXPECT_EQ(account.currency, "USD");
    // A name without the prefix gives a definite false, not an absent value. The two fields
    // checked next do stay unset.
    EXPECT_EQ(account.paper_money, std::optional<bool>(paper)) << name;
    EXPECT_FALSE(account.cash_type);
    EXPECT_FALSE(account.trade_asset_types);
  }
}

TEST(IbkrTypes, WordsThroughTheirTables) {
  struct Case {
    // A plain function pointer lets one table drive all four converters, which share this
    // signature.
    std::string (*convert)(std::string_view);
    std::string in;
    std::string out;
  };
  // The converters treat a word they do not know in four different ways. A status is upper-cased
  // ("PendingCancel" gives "PENDINGCANCEL"), an order type passes unchanged ("lmt" stays "lmt"), a
  // time in force falls back to DAY, and a security type is wrapped as Other("XYZ"). Matching is
  // case-sensitive, so "gtc" ends up as DAY.
  const std::vector<Case> cases = {
      {normalize_order_status, "ApiPending", "PENDING"},
      {normalize_order_status, "PendingSubmit", "PENDING"},
      {normalize_order_status, "PreSubmitted", "PENDING"},
      {normalize_order_status, "Submitted", "WORKING"},
      {normalize_order_status, "Filled", "FILLED"},
      {normalize_order_status, "Cancelled", "CANCELLED"},
      {normalize_order_status, "ApiCancelled", "CANCELLED"},
      {normalize_order_status, "Inactive", "REJECTED"},
      {normalize_order_status, "PendingCancel", "PENDINGCANCEL"},
      {normalize_order_status, "submitted", "SUBMITTED"},  // exact comparison only
      {normalize_order_status, "straße", "STRASSE"},       // full Unicode upper case
      {normalize_order_status, "\uFB01lled", "FILLED"},    // the "fi" ligature expands
      {normalize_order_status, "", ""},
      {order_type_from_ibkr, "MKT", "MARKET"},
      {order_type_from_ibkr, "LMT", "LIMIT"},
      {order_type_from_ibkr, "STP", "STOP"},
      {order_type_from_ibkr, "STP LMT", "STOP_LIMIT"},
      {order_type_from_ibkr, "TRAIL", "TRAIL"},
      {order_type_from_ibkr, "lmt", "lmt"},
      {tif_from_ibkr, "GTC", "GTC"},
      {tif_from_ibkr, "IOC", "IOC"},
      {tif_from_ibkr, "GTD", "GTD"},
      {tif_from_ibkr, "DAY", "DAY"},
      {tif_from_ibkr, "OPG", "DAY"},
      {tif_from_ibkr, "FOK", "DAY"},
      {tif_from_ibkr, "DTC", "DAY"},
      {tif_from_ibkr, "AUC", "DAY"},
      {tif_from_ibkr, "gtc", "DAY"},
      {security_type_name, "STK", "Stock"},
      {security_type_name, "OPT", "Option"},
      {security_type_name, "FUT", "Future"},
      {security_type_name, "IND", "Index"},
      {security_type_name, "FOP", "FuturesOption"},
      {security_type_name, "CASH", "ForexPair"},
      {security_type_name, "BAG", "Spread"},
      {security_type_name, "WAR", "Warrant"},
      {security_type_name, "BOND", "Bond"},
      {security_type_name, "CMDTY", "Commodity"},
      {security_type_name, "NEWS", "News"},
      {security_type_name, "FUND", "MutualFund"},
      {security_type_name, "CRYPTO", "Crypto"},
      {security_type_name, "CFD", "CFD"},
      {security_type_name, "XYZ", "Other(\"XYZ\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.convert(c.in), c.out) << c.in;
}

// A short position shows how signs are handled: -100 at 12.5 keeps its negative quantity, but the
// cost is the magnitude, 100 * 12.5 = 1250. The cost basis stays the price per unit.
TEST(IbkrTypes, PositionRows) {
  tws::Position row;
  row.account = "DU1";
  row.contract.con_id = 4321;
  row.contract.symbol = "XYZ";
  row.position = -100;
  row.avg_cost = 12.5;
  const core::Position position = position_from_ibkr(row);
  core::Position expected;
  expected.quantity = -100;
  expected.cost = 1250;
  expected.cost_basis = 12.5;
  // Account and contract id together, so the same contract held in two accounts gets two different
  // uids.
  expected.uid = "DU1-4321";
  expected.account_id = "DU1";
  expected.symbol = "XYZ";
  expected.position_key = core::PositionKey{.instrument_id = "4321", .position_code = "XYZ"};
  // Compares whole structs, so a field not set above must keep its default in the result too.
  EXPECT_EQ(position, expected);
}

// The base record for the order tests, which change a copy where they need to. Its PreSubmitted
// status reads as PENDING, unlike the words expected from the separate status records, so it shows
// at once if the wrong source was used.
tws::OpenOrder record(int id) {
  tws::OpenOrder record;
  record.order_id = id;
  record.contract.symbol = "AAPL";
  record.order.action = "BUY";
  record.order.total_quantity = 100;
  record.order.order_type = "LMT";
  record.order.lmt_price = 150.5;
  record.order.tif = "GTC";
  record.order.account = "DU1234567";
  record.state.status = "PreSubmitted";
  return record;
}

// Passes the average through unchanged, including the 0 that stands for no fill yet. Turning that
// into an absent value is left to order_from_ibkr.
tws::OrderStatus status(int id, std::string word, double filled, double remaining, double average) {
  tws::OrderStatus status;
  status.order_id = id;
  status.status = std::move(word);
  status.filled = filled;
  status.remaining = remaining;
  status.avg_fill_price = average;
  return status;
}

TEST(IbkrTypes, OrderFromItsRecordAlone) {
  // Without a status record the order's status comes from the record's own state. The filled and
  // remaining quantities and the average price are not set in the expected order, so they must
  // keep their defaults.
  const core::Order order = order_from_ibkr(record(12), std::nullopt);
  core::Order expected;
  expected.account = "DU1234567";
  expected.order_id = "12";
  // The chain id repeats the order id, and the time in force is likewise given in both of its
  // fields.
  expected.order_chain_id = "12";
  expected.type = "LIMIT";
  expected.instrument = "AAPL";
  expected.status = "PENDING";
  expected.side = "BUY";
  expected.tif = "GTC";
  expected.time_in_force = "GTC";
  expected.quantity = 100;
  expected.limit_price = 150.5;
  EXPECT_EQ(order, expected);
}

TEST(IbkrTypes, OrderWithItsStatus) {
  struct Case {
    const char* name;
    tws::OrderStatus status;
    std::string word;
    std::optional<double> average;
  };
  const std::vector<Case> cases = {
      {"filled", status(12, "Filled", 100, 0, 10.5), "FILLED", 10.5},
      {"no fill yet: average 0 is absent", status(12, "Submitted", 0, 100, 0), "WORKING", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The base record says PreSubmitted in both cases, so FILLED and WORKING can come only from
    // the status passed beside it.
    const core::Order order = order_from_ibkr(record(12), c.status);
    EXPECT_EQ(order.status, c.word);
    // A filled quantity of 0 is kept as 0. Only the average price treats 0 as absent.
    EXPECT_EQ(order.filled_quantity, c.status.filled);
    EXPECT_EQ(order.remaining_quantity, c.status.remaining);
    EXPECT_EQ(order.average_price, c.average);
  }
}

TEST(IbkrTypes, SidesAndMarketOrders) {
  // Only the exact word "BUY" gives a buy. The other actions here become SELL, the two short and
  // long sale codes and lower-case "buy" among them.
  const std::vector<std::pair<std::string, std::string>> actions = {
      {"BUY", "BUY"}, {"SELL", "SELL"}, {"SSHORT", "SELL"}, {"SLONG", "SELL"}, {"buy", "SELL"}};
  for (const auto& [action, side] : actions) {
    auto market = record(7);
    market.order.action = action;
    market.order.order_type = "MKT";
    // The base record is a limit order at 150.5, so its price has to be cleared for the order to
    // come out without one.
    market.order.lmt_price.reset();
    market.order.tif = "OPG";
    const core::Order order = order_from_ibkr(market, std::nullopt);
    EXPECT_EQ(order.side, side) << action;
    EXPECT_EQ(order.type, "MARKET");
    EXPECT_EQ(order.tif, "DAY");
    EXPECT_FALSE(order.limit_price);
  }
}

TEST(IbkrTypes, PnlMergesWithTheSummary) {
  // The values all differ, so a field copied into the wrong place would show in the comparison.
  core::AccountMetrics summary;
  summary.available_funds = 1;
  summary.open_pl = 99;  // the update's own value wins
  summary.equity = 2;
  summary.initial_margin = 3;
  summary.maintenance_margin = 4;
  summary.net_liquidation = 5;
  summary.cash_without_loan = 6;
  summary.stock_buying_power = 7;
  summary.day_closed_pl = 98;

  tws::PnL full{.req_id = 1, .daily_pnl = -25.5, .unrealized_pnl = 310.75, .realized_pnl = 12.0};
  // Starts from the summary and replaces just three values: the unrealized result goes to open_pl,
  // the realized one to day_closed_pl and the daily one to day_net_pl. The other fields must come
  // through the merge untouched.
  core::AccountMetrics expected = summary;
  expected.open_pl = 310.75;
  expected.day_closed_pl = 12.0;
  expected.day_net_pl = -25.5;
  EXPECT_EQ(merge_pnl(full, summary), expected);

  tws::PnL bare{.req_id = 1, .daily_pnl = 7.5, .unrealized_pnl = std::nullopt, .realized_pnl = std::nullopt};
  // With no summary to fall back on, the two missing values are treated differently: the realized
  // result becomes 0.0, while open_pl keeps its default.
  core::AccountMetrics without_summary;
  without_summary.day_closed_pl = 0.0;
  without_summary.day_net_pl = 7.5;
  EXPECT_EQ(merge_pnl(bare, std::nullopt), without_summary);
}

}  // namespace
}  // namespace vornix::ibkr::types
