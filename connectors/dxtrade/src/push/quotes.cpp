/*
 * Turns decoded quote and trade records into the core's PriceQuote lists, in their wire order.
 */
#include "conversions.hpp"

namespace vornix::dxtrade::types::convert {

namespace {
std::optional<std::uint64_t> epoch_ms(const std::optional<std::int64_t>& ms) {
  // PriceQuote times are unsigned; a negative wire time carries no instant.
  if (!ms || *ms < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*ms);
}
}  // namespace

std::vector<core::PriceQuote> quotes_from_wire(std::vector<QuoteWire> quotes) {
  std::vector<core::PriceQuote> out;
  out.reserve(quotes.size());
  for (QuoteWire& q : quotes) {
    // A record without a symbol is dropped, so the result can be shorter than the input; missing
    // prices alone don't drop it.
    if (!q.symbol) continue;
    out.push_back(core::PriceQuote{std::move(*q.symbol), q.bid, q.ask, q.mark_price, epoch_ms(q.date)});
  }
  return out;
}

std::vector<core::PriceQuote> quotes_from_wire(std::vector<TradeWire> trades) {
  std::vector<core::PriceQuote> out;
  out.reserve(trades.size());
  for (TradeWire& t : trades) {
    if (!t.symbol) continue;
    // A trade carries no bid or ask; its last price fills the slot that a quote's mark price
    // takes.
    out.push_back(core::PriceQuote{std::move(*t.symbol), std::nullopt, std::nullopt, t.last, epoch_ms(t.time)});
  }
  return out;
}

}  // namespace vornix::dxtrade::types::convert
