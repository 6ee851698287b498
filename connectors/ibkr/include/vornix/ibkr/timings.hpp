#pragma once
// The time limits and rhythms of an IBKR session. Every wait made on the
// terminal's broker worker or on the connect thread ends within one of these
// limits, so a TWS that stops answering never holds a call (or a
// disconnect, which waits for the call in flight) for long. The
// defaults suit a real TWS; tests and benchmarks shorten them.

#include <chrono>

#include <tws/client.hpp>

namespace vornix::ibkr {

struct Timings {
  // Opening the session: the TCP connect, TWS's handshake reply, and the
  // session's readiness (next order id and managed accounts).
  std::chrono::milliseconds connect_timeout = tws::default_connect_timeout;
  std::chrono::milliseconds handshake_timeout = tws::default_handshake_timeout;
  std::chrono::milliseconds ready_timeout = tws::default_ready_timeout;
  // One request onto the socket.
  std::chrono::milliseconds send_timeout = tws::default_send_timeout;
  // The whole answer to a snapshot (summary, positions, open orders), the
  // managed accounts or a lookup (symbol search, contract details).
  std::chrono::milliseconds request_limit = tws::default_request_limit;
  // How long a cancel waits for TWS to confirm or refuse it before the
  // terminal is told the cancel was only requested.
  std::chrono::milliseconds cancel_confirm_limit = std::chrono::seconds(5);
  // Longest single wait of the order stream and P&L threads on their
  // subscriptions: a message is taken the moment it arrives, and the
  // shutdown flag is seen within this long while TWS is quiet.
  std::chrono::milliseconds stream_wait = std::chrono::milliseconds(100);
  // The quote lines follow a set of symbols once no other set has been
  // asked for this long, so a selection moved through many rows costs one
  // line, where it stops.
  std::chrono::milliseconds quote_settle = std::chrono::milliseconds(150);
  // The position polling thread sleeps `poll_steps` steps of `poll_step`
  // between polls, checking the shutdown flag before each step.
  std::chrono::milliseconds poll_step = std::chrono::seconds(1);
  int poll_steps = 10;
};

}  // namespace vornix::ibkr
