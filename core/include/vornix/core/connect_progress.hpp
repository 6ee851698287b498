#pragma once
// A connect under way shows the account before it is complete. The connector
// hands the state it has built so far to a sink, on the connect thread, once
// that state is the state of the account the session will trade in; the
// terminal shows the newest one and keeps trading shut until the session
// itself arrives. Nothing on the wire depends on it.

#include <chrono>
#include <functional>

#include "vornix/core/state.hpp"

namespace vornix::core {

struct ConnectProgress {
  // What has arrived so far for the account the session will trade in.
  AppState state;
  // When the connect expects to be complete (its fixed windows and pauses
  // from here on); a server that is slow to answer makes it later.
  std::chrono::steady_clock::time_point ready_by;
};

using ConnectProgressSink = std::function<void(ConnectProgress)>;

}  // namespace vornix::core
