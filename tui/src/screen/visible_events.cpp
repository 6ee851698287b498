/*
 * Decides from the event and App as it stands, ruling out heartbeats first and then testing a
 * quote's symbol against each place that shows it.
 */
#include "screen/visible_events.hpp"

#include <algorithm>
#include <variant>

namespace vornix::tui {

bool changes_screen(const App& app, const core::BrokerEvent& event) {
  if (std::holds_alternative<core::event::Heartbeat>(event)) return false;
  const auto* update = std::get_if<core::event::PriceUpdate>(&event);
  if (update == nullptr) return true;
  const std::string& symbol = update->quote.symbol;
  if (app.active_symbol && *app.active_symbol == symbol) return true;
  // The form's symbol counts only in OrderEntry mode, so one left behind by a closed form matches
  // nothing here.
  if (app.mode == Mode::OrderEntry && app.order_entry.symbol == symbol) return true;
  const auto& positions = app.state.positions;
  if (std::ranges::any_of(positions, [&](const core::Position& p) { return p.symbol == symbol; })) return true;
  return std::ranges::find(app.config.watchlist.symbols, symbol) != app.config.watchlist.symbols.end();
}

}  // namespace vornix::tui
