#pragma once
// The DXtrade connector's entry point: configuration in, live session out.

#include "vornix/core/broker.hpp"
#include "vornix/core/config.hpp"
#include "vornix/core/connect_progress.hpp"
#include "vornix/dxtrade/handle.hpp"
#include "vornix/dxtrade/timings.hpp"

namespace vornix::dxtrade {

// In this order: HTTP client; credentials from the credential store; login
// page and CSRF token; JSON login; push-channel handshake; account selection
// (switch request, pause, channel reopened when the account changed); the
// live-account guard unless allow_live. The first failure is returned.
// The handle asks order_history_day for "today" when an order or a close
// met an expired session (see DxTradeHandle). `progress` sees the state of
// the account the session will trade in, after each push of a handshake that
// brings it and once more as the pause after the switch begins, with the end
// of the windows and the pause still to come; never a state that the
// live-account guard would refuse.
core::Result<core::BrokerSession> connect(const core::Config& config, const Timings& timings = {},
                                          OrderHistoryDay order_history_day = {},
                                          const core::ConnectProgressSink& progress = {});

}  // namespace vornix::dxtrade
