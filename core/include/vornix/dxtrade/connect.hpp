#pragma once
// The DXtrade connector's entry point: configuration in, live session out.

#include "vornix/core/broker.hpp"
#include "vornix/core/config.hpp"
#include "vornix/dxtrade/handle.hpp"
#include "vornix/dxtrade/timings.hpp"

namespace vornix::dxtrade {

// In this order: HTTP client; credentials from the credential store; login
// page and CSRF token; JSON login; push-channel handshake; account selection
// (switch request, pause, channel reopened when the account changed); the
// live-account guard unless allow_live. The first failure is returned.
// The handle asks order_history_day for "today" when an order or a close
// met an expired session (see DxTradeHandle).
core::Result<core::BrokerSession> connect(const core::Config& config, const Timings& timings = {},
                                          OrderHistoryDay order_history_day = {});

}  // namespace vornix::dxtrade
