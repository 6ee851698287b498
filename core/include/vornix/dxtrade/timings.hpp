#pragma once
// The fixed waits of a DXtrade session. The defaults are the platform web
// client's rhythm; tests and benchmarks shorten them.

#include <chrono>

namespace vornix::dxtrade {

struct Timings {
  // Opening the push channel, redirects included: a server that never answers
  // the upgrade fails the connect after this long.
  std::chrono::seconds channel_open_timeout{30};
  // Each read of the push channel while the handshake collects the initial burst.
  std::chrono::seconds handshake_read_timeout{15};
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
