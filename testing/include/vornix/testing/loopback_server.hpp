#pragma once
// The tests' HTTP and WebSocket server on 127.0.0.1 is the simulated broker's
// own (vornix/sim/loopback_server.hpp), under the names the tests use.

#include "vornix/sim/loopback_server.hpp"

namespace vornix::testing {

using sim::Fields;
using sim::Handler;
using sim::LoopbackServer;
using sim::Request;
using sim::Response;
using sim::TlsIdentity;
using sim::WebSocketRoute;
using sim::WsEvent;

}  // namespace vornix::testing
