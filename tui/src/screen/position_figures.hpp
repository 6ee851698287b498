#pragma once
// What a position is worth at its symbol's quote: the price it is valued at
// (the quote's last price, else the middle of bid and ask), its market value
// (quantity × price × the instrument's multiplier) and its unrealised P&L
// ((price − cost basis) × quantity × multiplier), and whether the quote is
// live (younger than kQuoteFresh and from a live session).

#include <optional>

#include "app/app.hpp"
#include "app/quote_ticks.hpp"

namespace vornix::tui {

struct PositionFigures {
  std::optional<ShownPrice> price;  // nothing without a quote with a price
  std::optional<double> value;
  std::optional<double> pnl;  // also needs the cost basis
  bool live = true;
};

PositionFigures position_figures(const App& app, const core::Position& position, QuoteClock::time_point now);

// The unrealised P&L of all positions that have one, and how many of the
// positions that is; `live` when every figure summed is.
struct PnlTotal {
  double pnl = 0;
  std::size_t counted = 0;
  bool live = true;
};
PnlTotal unrealised_total(const App& app, QuoteClock::time_point now);

}  // namespace vornix::tui
