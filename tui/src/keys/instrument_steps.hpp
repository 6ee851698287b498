#pragma once
// The quantities and prices an instrument can trade: what a key may send is
// a whole number of the instrument's quantity steps, and a price with no more
// decimals than its tick allows. What a status says is then what was sent.

#include <optional>
#include <string_view>

namespace vornix::tui {

struct App;

// The smallest quantity the symbol trades in: the instrument's
// quantityIncrement when the broker gave one finer than a share (DXtrade),
// else 1 (whole shares).
double quantity_step(const App& app, std::string_view symbol);

// |quantity| rounded toward zero to a whole number of steps, with the sign of
// `quantity`: 71.5 → 71 for a step of 1, −5 / 2 → −2. Never more than
// |quantity|; 0 when less than one step.
double round_toward_zero_to_step(double quantity, double step);

// Whether the quantity is a whole number of steps (to a billionth of a step).
bool is_whole_steps(double quantity, double step);

// The most decimals a price of this symbol may have: the instrument's
// precision when the broker gave one (DXtrade), otherwise 2 for prices of 1
// and above and 4 below.
int price_decimals(const App& app, std::string_view symbol, double price);

}  // namespace vornix::tui
