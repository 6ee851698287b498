/*
 * Values one position step by step, returning early with the remaining figures empty when the
 * symbol, quote or price is missing, and sums the P&L of all positions from those same results.
 */
#include "screen/position_figures.hpp"

#include <algorithm>
#include <cmath>

#include "app/book.hpp"

namespace vornix::tui {

namespace {

// The instrument's contract multiplier, 1 unless the broker gave a positive one.
double multiplier_of(const App& app, const std::string& symbol) {
  const auto& instruments = app.state.instruments;
  const auto found = std::ranges::find_if(instruments, [&](const core::Instrument& i) { return i.symbol == symbol; });
  if (found == instruments.end() || !found->multiplier) return 1.0;
  const double multiplier = *found->multiplier;
  // An infinite or NaN multiplier also counts as 1, or it would spoil the total.
  return std::isfinite(multiplier) && multiplier > 0 ? multiplier : 1.0;
}

}  // namespace

PositionFigures position_figures(const App& app, const core::Position& position, QuoteClock::time_point now) {
  PositionFigures figures;
  if (!position.symbol) return figures;
  const auto quote = app.state.quotes.find(*position.symbol);
  if (quote == app.state.quotes.end()) return figures;
  figures.price = shown_price(quote->second);
  if (!figures.price) return figures;
  // The early returns above leave `live` at its default, true.
  figures.live = quote_live(app, *position.symbol, now);
  const double quantity = position.quantity.value_or(0.0);
  const double multiplier = multiplier_of(app, *position.symbol);
  figures.value = quantity * figures.price->value * multiplier;
  // The signed quantity makes shorts come out right: -10 held at 50, now 45, gives (45 - 50) × -10
  // = +50.
  if (position.cost_basis) figures.pnl = (figures.price->value - *position.cost_basis) * quantity * multiplier;
  return figures;
}

PnlTotal unrealised_total(const App& app, QuoteClock::time_point now) {
  PnlTotal total;
  for (const core::Position& position : app.state.positions) {
    const PositionFigures figures = position_figures(app, position, now);
    // Skipped before `live` is combined, so a stale quote without a P&L doesn't mark the total
    // stale.
    if (!figures.pnl) continue;
    total.pnl += *figures.pnl;
    ++total.counted;
    total.live = total.live && figures.live;
  }
  return total;
}

}  // namespace vornix::tui
