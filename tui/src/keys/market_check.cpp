/*
 * Measures an order ticket against the symbol's quote. market_side picks the reference price,
 * which value_price uses to value market orders without a stop and far_from_market to word a
 * warning about a limit too far through it. Nothing here changes the app or stops an order: an
 * empty result means no price or no objection, and the caller decides.
 */
#include "keys/market_check.hpp"

#include <cmath>

#include <fmt/format.h>

#include "app/app.hpp"

namespace vornix::tui {

namespace {

// "9,720" from 10 % up, "6.3" below: the figure a trader reads at a glance.
std::string percent_text(double percent) {
  if (percent < 10) return fmt::format("{:.1f}", percent);
  std::string digits = fmt::format("{:.0f}", percent);
  // Commas go in from the right: "9720" has 4 digits, so one lands at index 1. With "972" the
  // index starts at 0 and the loop ends, so no comma leads.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

}  // namespace

std::optional<MarketSide> market_side(const App& app, const std::string& symbol, bool sell) {
  const auto found = app.state.quotes.find(symbol);
  if (found == app.state.quotes.end()) return std::nullopt;
  const core::PriceQuote& quote = found->second;
  const std::optional<double>& own = sell ? quote.bid : quote.ask;
  // A zero or negative price counts as missing, which also keeps the divisor in far_from_market
  // above zero.
  if (own && *own > 0) return MarketSide{*own, sell ? "bid" : "ask"};
  if (quote.last && *quote.last > 0) return MarketSide{*quote.last, "last"};
  return std::nullopt;
}

std::optional<double> value_price(const App& app, const OrderTicket& ticket) {
  if (!ticket.market) return ticket.price;
  // A stop fills about where it is triggered.
  if (ticket.stop_price) return ticket.stop_price;
  const auto side = market_side(app, ticket.symbol, ticket.sell);
  return side ? std::optional(side->price) : std::nullopt;
}

std::optional<std::string> far_from_market(const App& app, const OrderTicket& ticket) {
  // A stop limit's limit goes with its stop, not with today's market.
  if (ticket.market || !ticket.price || ticket.stop_price) return std::nullopt;
  const auto side = market_side(app, ticket.symbol, ticket.sell);
  if (!side) return std::nullopt;
  // Positive only when the limit is worse for the trader than the market: a buy at 19190.00
  // against an ask of 195.41 is 18994.59 through, or about 9720 %. A buy below the ask comes out
  // negative.
  const double through = ticket.sell ? side->price - *ticket.price : *ticket.price - side->price;
  const double percent = through / side->price * 100;
  // Negated so that a NaN percentage also ends here without a warning.
  if (!(percent > app.config.account.max_price_distance_pct)) return std::nullopt;
  return fmt::format("{} limit {} is {} % {} the {} {}", ticket.sell ? "Sell" : "Buy",
                     price_text(ticket, *ticket.price), percent_text(percent), ticket.sell ? "below" : "above",
                     side->name, price_text(ticket, side->price));
}

}  // namespace vornix::tui
