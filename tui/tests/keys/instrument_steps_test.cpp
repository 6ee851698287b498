// What an instrument can trade: quantities in whole steps, rounded toward
// zero, and the decimals a price may have.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "keys/instrument_steps.hpp"

namespace vornix::tui {
namespace {

TEST(InstrumentSteps, HalfRoundsTowardZeroToTheStep) {
  struct Case {
    double quantity;
    double step;
    double rounded;
  };
  const std::vector<Case> cases = {
      {71.5, 1, 71},   {-2.5, 1, -2},   {0.5, 1, 0},     {143, 1, 143},   {-0.0, 1, 0},
      {0.07, 0.01, 0.07}, {0.3, 0.1, 0.3}, {1.239, 0.01, 1.23}, {0.009, 0.01, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(round_toward_zero_to_step(c.quantity, c.step), c.rounded) << c.quantity << " by " << c.step;
  }
  EXPECT_TRUE(is_whole_steps(3, 1));
  EXPECT_FALSE(is_whole_steps(2.5, 1));
  EXPECT_TRUE(is_whole_steps(0.3, 0.1));
  EXPECT_FALSE(is_whole_steps(0.305, 0.01));
}

TEST(InstrumentSteps, TheInstrumentDecides) {
  App app;
  EXPECT_EQ(quantity_step(app, "AAPL"), 1.0);
  EXPECT_EQ(price_decimals(app, "AAPL", 195.41), 2);
  EXPECT_EQ(price_decimals(app, "PENNY", 0.5), 4);
  core::Instrument eurusd;
  eurusd.symbol = "EURUSD";
  eurusd.quantity_increment = 0.01;
  eurusd.precision = 5;
  core::Instrument coarse;
  coarse.symbol = "LOT";
  coarse.quantity_increment = 100;  // coarser than a share: whole shares still
  app.state.instruments = {eurusd, coarse};
  EXPECT_EQ(quantity_step(app, "EURUSD"), 0.01);
  EXPECT_EQ(price_decimals(app, "EURUSD", 1.08), 5);
  EXPECT_EQ(quantity_step(app, "LOT"), 1.0);
}

}  // namespace
}  // namespace vornix::tui
