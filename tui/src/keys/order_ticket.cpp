/*
 * Puts an order record into words and checks a quantity against the instrument's step. The order
 * type is not stored but follows from market and stop_price together, and ticket_line builds its
 * text from the same small helpers other callers can use.
 */
#include "keys/order_ticket.hpp"

#include <cmath>

#include <fmt/format.h>

#include "keys/instrument_steps.hpp"
#include "keys/order_limits.hpp"

namespace vornix::tui {

std::string_view side_word(const OrderTicket& ticket) { return ticket.sell ? "SELL" : "BUY"; }
std::string_view type_word(const OrderTicket& ticket) {
  if (ticket.stop_price) return ticket.market ? "STOP" : "STOP_LIMIT";
  return ticket.market ? "MARKET" : "LIMIT";
}
std::string_view tif_word(const OrderTicket& ticket) { return ticket.gtc ? "GTC" : "DAY"; }

std::string price_text(const OrderTicket& ticket, double price) {
  return fmt::format("{:.{}f}", price, ticket.price_decimals);
}

std::string ticket_line(const OrderTicket& ticket) {
  std::string line = fmt::format("{} {} {}", side_word(ticket), plain_number(ticket.quantity), ticket.symbol);
  if (ticket.stop_price) line += " STOP " + price_text(ticket, *ticket.stop_price);
  if (!ticket.market) {
    line += " LIMIT";
    if (ticket.price) line += " " + price_text(ticket, *ticket.price);
  } else if (!ticket.stop_price) {
    // A stop without a limit ends at its stop price: the word MARKET is written only when there is
    // no stop.
    line += " MARKET";
  }
  return line + " " + std::string(tif_word(ticket));
}

double round_to_decimals(double price, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // 150.204 with 2 decimals becomes 15020.4, rounds to 15020 and gives 150.20; halves go away from
  // zero.
  const double rounded = std::round(price * scale) / scale;
  // Scaling a huge price can overflow to infinity; the price then comes back unrounded.
  return std::isfinite(rounded) ? rounded : price;
}

std::optional<std::string> quantity_step_problem(const App& app, std::string_view symbol, double quantity) {
  // Written as a negation so that NaN is refused along with zero and negative quantities.
  if (!(quantity > 0) || !std::isfinite(quantity)) return plain_number(quantity) + " is not above 0";
  const double step = quantity_step(app, symbol);
  if (is_whole_steps(quantity, step)) return std::nullopt;
  if (step == 1.0) return plain_number(quantity) + " is not a whole number of shares";
  return plain_number(quantity) + " is not a whole number of steps of " + plain_number(step);
}

}  // namespace vornix::tui
