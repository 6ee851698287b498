#pragma once
// Shorter network limits for the test suite. The end-to-end tests run the
// real program against in-tree servers that fail on purpose; at the real
// limits (a 30 s HTTP exchange, a 15 s handshake read) each run would wait
// minutes. VORNIX_TEST_LIMITS names the limits to shorten:
//
//   VORNIX_TEST_LIMITS="dxtrade.handshake_read=1s,dxtrade.switch_pause=200ms"
//
// Each entry is `name=value`, the value a whole number of milliseconds
// ("ms") or seconds ("s"). A limit can only be shortened, never lengthened,
// and a limit kept in whole seconds takes whole seconds. Unset or empty,
// every limit is the real one. Not meant for trading: the names and their
// meaning are the connectors' Timings fields (test_limits.cpp lists them).

#include <string_view>

#include "vornix/core/error.hpp"
#include "vornix/dxtrade/timings.hpp"
#include "vornix/ibkr/timings.hpp"

namespace vornix::tui {

inline constexpr const char* kTestLimitsVariable = "VORNIX_TEST_LIMITS";

struct ConnectorTimings {
  dxtrade::Timings dxtrade;
  ibkr::Timings ibkr;
};

// The real limits with the entries of `text` applied. A malformed entry, an
// unknown name or a longer limit fails with
// "VORNIX_TEST_LIMITS: {entry}: {why}".
core::Result<ConnectorTimings> parse_test_limits(std::string_view text);

// parse_test_limits of the environment's VORNIX_TEST_LIMITS.
core::Result<ConnectorTimings> connector_timings_from_environment();

}  // namespace vornix::tui
