#pragma once
// The fixed waits of a DXtrade session. The defaults are the platform web
// client's rhythm; tests and benchmarks shorten them.

#include <chrono>

#include "vornix/net/http.hpp"
#include "vornix/net/websocket.hpp"

namespace vornix::dxtrade {

struct Timings {
  // Every REST call: setting up the connection, and the whole exchange.
  std::chrono::seconds http_connect_timeout = net::kHttpConnectTimeout;
  std::chrono::seconds http_total_timeout = net::kHttpTotalTimeout;
  // Opening the push channel, redirects included: a server that never answers
  // the upgrade fails the connect after this long.
  std::chrono::seconds channel_open_timeout{30};
  // An open push channel without a byte from the server is pinged after half
  // of this and given up after all of it; a closing handshake is cut after
  // channel_close_limit.
  std::chrono::seconds channel_idle_limit = net::kWsIdleLimit;
  std::chrono::seconds channel_close_limit = net::kWsCloseLimit;
  // Each read of the push channel while the handshake collects the initial burst.
  std::chrono::milliseconds handshake_read_timeout{15000};
  // How long the handshake collects messages when no ACCOUNTS message comes.
  std::chrono::milliseconds initial_window{12000};
  // How much longer it collects once an ACCOUNTS message has come.
  std::chrono::milliseconds extension_window{3000};
  // Silence after which the reader thread sends a Heartbeat.
  std::chrono::seconds reader_read_timeout{5};
  // Pause after the connect's account switch, so the server has settled the
  // switch before the channel is reopened.
  std::chrono::milliseconds switch_pause{2000};
};

}  // namespace vornix::dxtrade
