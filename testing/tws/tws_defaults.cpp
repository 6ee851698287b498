// The broker state a fake TWS serves unless a test says otherwise: one paper
// account with a little of everything, so that a connect finds accounts,
// metrics, positions and an open order.

#include "vornix/testing/fake_tws.hpp"

namespace vornix::testing {

// An order counts as working unless its status is exactly one of these four words. The comparison
// is case-sensitive, so an empty or unknown status also leaves the order open.
bool TwsOrder::working() const {
  return status != "Filled" && status != "Cancelled" && status != "ApiCancelled" && status != "Inactive";
}

// Three tags appear twice among the rows whose last member is true, once for BASE and once for
// USD, so a lookup by tag alone is ambiguous and needs the currency too.
std::vector<TwsSummaryRow> default_summary(const std::string& account) {
  // The figures depend on one another, so change them together: 64709.00 cash plus 35291.00 in
  // positions gives the 100000.00 net liquidation, less 8822.75 initial margin leaves 91177.25
  // available, and less 8020.50 maintenance margin leaves 91979.50 excess, which is the cushion of
  // 0.919795.
  std::vector<TwsSummaryRow> rows = {
      {account, "AccountType", "INDIVIDUAL", "", false},
      {account, "NetLiquidation", "100000.00", "USD", false},
      {account, "TotalCashValue", "64709.00", "USD", false},
      {account, "SettledCash", "64709.00", "USD", false},
      {account, "AccruedCash", "0.00", "USD", false},
      {account, "BuyingPower", "364436.00", "USD", false},
      {account, "EquityWithLoanValue", "100000.00", "USD", false},
      {account, "GrossPositionValue", "35291.00", "USD", false},
      {account, "InitMarginReq", "8822.75", "USD", false},
      {account, "MaintMarginReq", "8020.50", "USD", false},
      {account, "AvailableFunds", "91177.25", "USD", false},
      {account, "ExcessLiquidity", "91979.50", "USD", false},
      {account, "Cushion", "0.919795", "", false},
      {account, "DayTradesRemaining", "-1", "", false},
      {account, "Leverage", "0.35", "", false},
      {account, "CashBalance", "64709.00", "BASE", true},
      {account, "RealizedPnL", "0.00", "BASE", true},
      {account, "UnrealizedPnL", "310.75", "BASE", true},
      {account, "CashBalance", "64709.00", "USD", true},
      {account, "RealizedPnL", "0.00", "USD", true},
      {account, "UnrealizedPnL", "310.75", "USD", true},
  };
  return rows;
}

// The contract ids must match those in default_symbols() and default_contracts(), or a lookup by
// id finds no details for a held position. At the last prices of default_quotes() AAPL stands at
// no gain, and MSFT at 50 × (410.10 − 405.30) = 240.
std::vector<TwsPosition> default_positions(const std::string& account) {
  return {
      TwsPosition{.account = account, .con_id = 265598, .symbol = "AAPL", .sec_type = "STK",
                  .exchange = "NASDAQ", .currency = "USD", .local_symbol = "AAPL",
                  .trading_class = "NMS", .position = 100, .avg_cost = 150.25},
      TwsPosition{.account = account, .con_id = 272093, .symbol = "MSFT", .sec_type = "STK",
                  .exchange = "NASDAQ", .currency = "USD", .local_symbol = "MSFT",
                  .trading_class = "NMS", .position = 50, .avg_cost = 405.3},
  };
}

std::vector<TwsOrder> default_orders(const std::string& account) {
  TwsOrder order;
  order.order_id = 1000;
  order.client_id = 2001;
  order.perm_id = 123456700;
  order.account = account;
  order.con_id = 272093;
  order.symbol = "MSFT";
  order.trading_class = "NMS";
  order.action = "BUY";
  order.quantity = 10;
  order.order_type = "LMT";
  // Below the default MSFT ask of 410.20, so a buy at this limit does not cross the quote.
  order.limit_price = 400.0;
  order.tif = "DAY";
  // Not one of the statuses that working() rules out, so the order counts as open.
  order.status = "Submitted";
  return {order};
}

// AAPL is listed twice under different contract ids, so a symbol does not identify a match by
// itself. The MEXI listing has no derivative types, which covers the empty list, and no entry in
// default_contracts().
std::vector<TwsSymbolMatch> default_symbols() {
  return {
      {265598, "AAPL", "STK", "NASDAQ", "USD", {"OPT", "WAR"}, "APPLE INC", ""},
      {38708077, "AAPL", "STK", "MEXI", "MXN", {}, "APPLE INC", ""},
      {272093, "MSFT", "STK", "NASDAQ", "USD", {"OPT", "WAR"}, "MICROSOFT CORP", ""},
      {756733, "SPY", "STK", "ARCA", "USD", {"OPT", "FUT", "WAR"}, "SPDR S&P 500 ETF TRUST", ""},
  };
}

namespace {

TwsContractDetails stock(std::string symbol, int con_id, std::string primary, std::string long_name,
                         std::string industry, std::string category, std::string stock_type,
                         std::string isin) {
  TwsContractDetails d;
  d.symbol = std::move(symbol);
  d.con_id = con_id;
  // Must run before `primary` is moved from below. It reads d.symbol because the parameter has
  // already been moved from: SPY on ARCA gets "SPY", while a NASDAQ stock gets "NMS".
  d.market_name = primary == "NASDAQ" ? "NMS" : d.symbol;
  d.trading_class = d.market_name;
  d.primary_exchange = std::move(primary);
  d.long_name = std::move(long_name);
  d.industry = std::move(industry);
  d.category = std::move(category);
  // Copied from the member, since the parameter `category` was moved from on the line before.
  d.subcategory = d.category;
  d.stock_type = std::move(stock_type);
  // The dates are fixed and do not follow the clock. Each liquid session lies inside the trading
  // session of the same day, and the last day is closed in both.
  d.trading_hours = "20250102:0400-20250102:2000;20250103:0400-20250103:2000;20250104:CLOSED";
  d.liquid_hours = "20250102:0930-20250102:1600;20250103:0930-20250103:1600;20250104:CLOSED";
  d.sec_ids = {{"ISIN", std::move(isin)}};
  d.market_rule_ids = "26,26,26,26";
  return d;
}

}  // namespace

std::vector<TwsContractDetails> default_contracts() {
  return {
      stock("AAPL", 265598, "NASDAQ", "APPLE INC", "Technology", "Computers", "COMMON", "US0378331005"),
      stock("MSFT", 272093, "NASDAQ", "MICROSOFT CORP", "Technology", "Software", "COMMON",
            "US5949181045"),
      stock("SPY", 756733, "ARCA", "SPDR S&P 500 ETF TRUST", "Funds", "Equity Fund", "ETF",
            "US78462F1030"),
  };
}

std::map<std::string, TwsQuote> default_quotes() {
  return {
      {"AAPL", TwsQuote{.bid = 150.20, .ask = 150.30, .last = 150.25}},
      {"MSFT", TwsQuote{.bid = 410.00, .ask = 410.20, .last = 410.10}},
      {"SPY", TwsQuote{.bid = 589.95, .ask = 590.05, .last = 590.00}},
  };
}

}  // namespace vornix::testing
