#include "quote_ticks.hpp"

namespace vornix::tui {

namespace {

// A price that is not carried leaves its tick as it was: IBKR sends bid,
// ask and last as separate ticks, and the bid's move must not be forgotten
// when the ask's comes.
void follow(Tick& tick, const std::optional<double>& stored, const std::optional<double>& update) {
  if (!update || !stored) return;
  tick = *update > *stored ? Tick::Up : *update < *stored ? Tick::Down : Tick::Flat;
}

}  // namespace

std::optional<ShownPrice> shown_price(const core::PriceQuote& quote) {
  if (quote.last) return ShownPrice{*quote.last, false};
  if (quote.bid && quote.ask) return ShownPrice{(*quote.bid + *quote.ask) / 2.0, true};
  return std::nullopt;
}

void QuoteBook::observe(const std::unordered_map<std::string, core::PriceQuote>& quotes,
                        const core::PriceQuote& update, QuoteClock::time_point now) {
  QuoteTicks& ticks = ticks_[update.symbol];
  ticks.received = now;
  const auto stored = quotes.find(update.symbol);
  if (stored != quotes.end()) {
    follow(ticks.bid, stored->second.bid, update.bid);
    follow(ticks.ask, stored->second.ask, update.ask);
    follow(ticks.last, stored->second.last, update.last);
  }
  if (!ticks.first) {
    // The price as the quote will read once merged.
    core::PriceQuote merged = stored != quotes.end() ? stored->second : core::PriceQuote{};
    if (update.bid) merged.bid = update.bid;
    if (update.ask) merged.ask = update.ask;
    if (update.last) merged.last = update.last;
    if (const auto price = shown_price(merged)) ticks.first = price->value;
  }
}

void QuoteBook::adopt(const std::unordered_map<std::string, core::PriceQuote>& quotes, QuoteClock::time_point now) {
  for (const auto& [symbol, quote] : quotes) {
    QuoteTicks& ticks = ticks_[symbol];
    ticks.received = now;
    if (!ticks.first) {
      if (const auto price = shown_price(quote)) ticks.first = price->value;
    }
  }
}

const QuoteTicks* QuoteBook::find(const std::string& symbol) const {
  const auto found = ticks_.find(symbol);
  return found == ticks_.end() ? nullptr : &found->second;
}

}  // namespace vornix::tui
