#pragma once
// The fake DXtrade platform of the tests is the simulated broker's web
// platform (vornix/sim/dxtrade_server.hpp): tests script it through its
// options, route_authenticated() and server().

#include "vornix/sim/dxtrade_server.hpp"
#include "vornix/testing/loopback_server.hpp"

namespace vornix::testing {

using FakeDxtrade = sim::DxtradeServer;
using FakeDxtradeOptions = sim::DxtradeServerOptions;

}  // namespace vornix::testing
