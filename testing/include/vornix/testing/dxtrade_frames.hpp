#pragma once
// The push frames of the simulated broker (vornix/sim/dxtrade_frames.hpp),
// which tests push from their own scripts.

#include "vornix/sim/dxtrade_frames.hpp"

namespace vornix::testing {

namespace dxtrade_frames = sim::dxtrade_frames;

}  // namespace vornix::testing
