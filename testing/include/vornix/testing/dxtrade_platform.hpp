#pragma once
// The simulated broker's DXtrade platform (vornix/sim/dxtrade_platform.hpp)
// on the tests' fake, under the names the tests use.

#include "vornix/sim/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::testing {

using sim::DxtradePlatform;
using sim::DxtradePlatformOptions;
using sim::PaperTradingOptions;
using sim::PlatformAccount;

}  // namespace vornix::testing
