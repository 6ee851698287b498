#pragma once
// What the tables that read quotes (the positions and the watchlist) take
// from the quotes and from the clock, as numbers. Between two whole frames
// nothing else they read changes (every other event, every key and every
// deadline draws the whole frame), so an equal key means tables that look
// as they did: a frame of quotes alone then draws only the symbol bar, and
// neither formats nor draws a row. A key that differs says nothing more:
// the tables' drawings are then made and compared.

#include <optional>
#include <vector>

#include "app/app.hpp"
#include "app/quote_ticks.hpp"

namespace vornix::tui {

class QuoteKey {
 public:
  void add(std::optional<double> value) {
    add(value.has_value());
    values_.push_back(value.value_or(0.0));
  }
  void add(bool flag) { values_.push_back(flag ? 1.0 : 0.0); }
  void add(Tick tick) { values_.push_back(static_cast<double>(tick)); }
  void add(const std::optional<ShownPrice>& price) {
    add(price ? std::optional<double>(price->value) : std::nullopt);
    add(price && price->mid);
  }

  // A price that is not a number never equals itself: such a key always
  // differs, and the drawings decide.
  bool operator==(const QuoteKey&) const = default;

 private:
  std::vector<double> values_;
};

// The key of the positions table (positions_table.cpp) and of the
// watchlist (watchlist_table.cpp), each next to the rows it stands for.
void add_positions_key(const App& app, QuoteClock::time_point now, QuoteKey& key);
void add_watchlist_key(const App& app, QuoteClock::time_point now, QuoteKey& key);

}  // namespace vornix::tui
