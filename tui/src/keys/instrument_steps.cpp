#include "keys/instrument_steps.hpp"

#include <algorithm>
#include <cmath>

#include "app/app.hpp"

namespace vornix::tui {

namespace {

const core::Instrument* instrument_of(const App& app, std::string_view symbol) {
  const auto& instruments = app.state.instruments;
  const auto found = std::ranges::find_if(instruments, [&](const core::Instrument& i) { return i.symbol == symbol; });
  return found == instruments.end() ? nullptr : &*found;
}

// Steps counted as a whole number: a quantity a billionth of a step short of
// the next step counts as that step (binary fractions such as 0.3 / 0.1).
double whole_steps(double size, double step) { return std::floor(size / step + 1e-9); }

}  // namespace

double quantity_step(const App& app, std::string_view symbol) {
  if (const core::Instrument* instrument = instrument_of(app, symbol)) {
    const auto increment = instrument->quantity_increment;
    if (increment && std::isfinite(*increment) && *increment > 0 && *increment < 1) return *increment;
  }
  return 1.0;
}

double round_toward_zero_to_step(double quantity, double step) {
  if (!std::isfinite(quantity) || !(step > 0)) return 0.0;
  const double steps = whole_steps(std::fabs(quantity), step);
  // Rounded to the step's own decimals, so that 7 steps of 0.01 read 0.07.
  double rounded = steps * step;
  if (step < 1) {
    const double scale = std::pow(10.0, std::ceil(-std::log10(step)) + 1);
    rounded = std::round(rounded * scale) / scale;
  }
  rounded = std::min(rounded, std::fabs(quantity));
  return quantity < 0 ? -rounded : rounded + 0.0;
}

bool is_whole_steps(double quantity, double step) {
  if (!std::isfinite(quantity) || !(step > 0)) return false;
  const double steps = std::fabs(quantity) / step;
  return std::fabs(steps - std::round(steps)) <= 1e-9 * std::max(1.0, steps);
}

int price_decimals(const App& app, std::string_view symbol, double price) {
  if (const core::Instrument* instrument = instrument_of(app, symbol)) {
    if (instrument->precision && *instrument->precision >= 0 && *instrument->precision <= 10) {
      return *instrument->precision;
    }
  }
  return std::fabs(price) >= 1 ? 2 : 4;
}

}  // namespace vornix::tui
