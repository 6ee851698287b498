/*
 * Turns the text typed into the order entry form into an order ticket, or into the first message
 * that says why it can't. form_ticket trims and parses the fields, checking symbol, quantity, stop
 * and limit price in that order and returning at the first failure. form_summary calls it and puts
 * either the order line or that message on show. Nothing is stored between calls, so each one
 * reads the form and market data in `app` afresh.
 */
#include "forms/order_entry_ticket.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "keys/instrument_steps.hpp"
#include "keys/market_check.hpp"
#include "keys/text.hpp"

namespace vornix::tui {

namespace {

// A positive number typed with digits and "." only; nothing otherwise.
std::optional<double> positive_number(const std::string& trimmed) {
  double value = 0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
  // `ptr != end` turns away a number with text after it, such as "5x". Written as `!(value > 0)`,
  // the test also fails for NaN, which `value <= 0` would let through.
  if (trimmed.empty() || ec != std::errc{} || ptr != end || !(value > 0)) return std::nullopt;
  return value;
}

}  // namespace

int decimals_typed(std::string_view number) {
  const auto dot = number.find('.');
  // Trailing zeros count, since the text is measured and not the value: "1.500" gives 3, "150."
  // gives 0.
  return dot == std::string_view::npos ? 0 : static_cast<int>(number.size() - dot - 1);
}

std::string form_symbol(const OrderEntry& form) { return to_upper_unicode(trim_unicode(form.symbol)); }

std::string price_decimals_text(int decimals) {
  return fmt::format("Price takes a number with at most {} decimal{}", decimals, decimals == 1 ? "" : "s");
}

std::expected<OrderTicket, std::string> form_ticket(const App& app) {
  const OrderEntry& form = app.order_entry;
  // Quantity 0 and 2 decimals are only placeholders: every path that returns a ticket has set
  // both.
  OrderTicket ticket{.account = app.state.current_account_id().value_or(""),
                     .symbol = form_symbol(form),
                     .sell = form.is_sell,
                     .quantity = 0,
                     .market = form.is_market,
                     .price = std::nullopt,
                     .gtc = form.is_gtc,
                     .price_decimals = 2};
  if (ticket.symbol.empty()) return std::unexpected("Enter symbol");
  const auto quantity = positive_number(trim_unicode(form.qty));
  if (!quantity) return std::unexpected("Enter valid quantity");
  if (auto problem = quantity_step_problem(app, ticket.symbol, *quantity)) return std::unexpected("Qty " + *problem);
  ticket.quantity = *quantity;
  if (form.is_stop) {
    const std::string stop_typed = trim_unicode(form.stop);
    ticket.stop_price = positive_number(stop_typed);
    if (!ticket.stop_price) return std::unexpected("Enter valid stop price");
    ticket.price_decimals = price_decimals(app, ticket.symbol, *ticket.stop_price);
    if (decimals_typed(stop_typed) > ticket.price_decimals) {
      return std::unexpected("Stop: " + price_decimals_text(ticket.price_decimals));
    }
  }
  if (ticket.market) {
    // A stop without a limit keeps the decimals found for its stop price and leaves `price` empty.
    if (ticket.stop_price) return ticket;
    const auto side = market_side(app, ticket.symbol, ticket.sell);
    // Without a quote the decimals are looked up as for a price of 1.0.
    ticket.price_decimals = price_decimals(app, ticket.symbol, side ? side->price : 1.0);
    return ticket;
  }
  const std::string price_typed = trim_unicode(form.price);
  ticket.price = positive_number(price_typed);
  if (!ticket.price) return std::unexpected("Enter valid price");
  const int decimals = price_decimals(app, ticket.symbol, *ticket.price);
  if (decimals_typed(price_typed) > decimals) return std::unexpected(price_decimals_text(decimals));
  // A stop limit writes both prices with the finer tick of the two.
  ticket.price_decimals = ticket.stop_price ? std::max(ticket.price_decimals, decimals) : decimals;
  return ticket;
}

FormSummary form_summary(const App& app) {
  const auto ticket = form_ticket(app);
  if (!ticket) return {"", ticket.error()};
  FormSummary summary{ticket_line(*ticket), ""};
  if (const auto valued_at = value_price(app, *ticket)) {
    // For 5 at 150.20 this appends 751.00; without a value the order stands alone.
    summary.order += fmt::format("  ≈ {:.2f}", ticket->quantity * *valued_at);
  }
  if (!market_side(app, ticket->symbol, ticket->sell)) {
    summary.note = ticket->market ? "no quote to value it at" : "no quote to check against";
  }
  return summary;
}

}  // namespace vornix::tui
