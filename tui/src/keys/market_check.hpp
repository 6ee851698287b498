#pragma once
// A limit price far through the market is most likely a slip (a digit too
// many, a price left over from another symbol): a buy more than
// max_price_distance_pct above the ask, or a sell as far below the bid, is
// sent only on a second press. The quote is the symbol's current one; a
// side without a price of its own is measured against the last price.
// Without a quote there is nothing to measure against and the check is
// skipped (the order form says so).

#include <optional>
#include <string>
#include <string_view>

#include "keys/order_ticket.hpp"

namespace vornix::tui {

struct App;

// The price a limit on this side is measured against: the ask for a buy,
// the bid for a sell, else the last price; its name ("ask", "bid", "last").
struct MarketSide {
  double price = 0;
  std::string_view name;
};
std::optional<MarketSide> market_side(const App& app, const std::string& symbol, bool sell);

// The price an order is valued at (max_order_value, the form's ≈): its
// limit, for a stop its stop price, or for a market order the quote it
// would meet.
std::optional<double> value_price(const App& app, const OrderTicket& ticket);

// Nothing for a market, stop or stop limit order, a price within the
// distance or no quote;
// otherwise what is wrong with the price: "Buy limit 19190.00 is 9,720 %
// above the ask 195.41".
std::optional<std::string> far_from_market(const App& app, const OrderTicket& ticket);

}  // namespace vornix::tui
