#pragma once
// Shared pieces of the IBKR connector tests: a fake TWS on loopback, short
// time limits, a capture of the "[ibkr] " lines and bounded waits on the
// event channel.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vornix/core/broker.hpp"
#include "vornix/core/config.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/ibkr/connect.hpp"
#include "vornix/ibkr/handle.hpp"
#include "vornix/ibkr/timings.hpp"
#include "vornix/ibkr/types.hpp"
#include "vornix/testing/diagnostic_capture.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace vornix::ibkr::test {

using namespace std::chrono_literals;
using testing::FakeTws;
using testing::FakeTwsOptions;
namespace frames = testing::tws_frames;
namespace request_id = testing::tws_request_id;
using vornix::testing::DiagnosticCapture;

// Limits short enough for tests, long enough for loopback on a loaded machine.
inline Timings fast_timings() {
  Timings timings;
  timings.connect_timeout = 3s;
  timings.handshake_timeout = 3s;
  timings.ready_timeout = 3s;
  timings.send_timeout = 3s;
  timings.request_limit = 3s;
  timings.cancel_confirm_limit = 1s;
  timings.stream_wait = 20ms;
  timings.poll_step = 20ms;
  timings.poll_steps = 5;
  return timings;
}

// A configuration for the fake; no client id means the default 2001.
inline core::Config config_for(const FakeTws& tws, std::optional<std::string> account = std::nullopt,
                               bool allow_live = false) {
  core::Config config;
  config.broker.broker_type = core::BrokerType::Ibkr;
  config.broker.gateway_address = tws.address();
  config.account.id = std::move(account);
  config.account.allow_live = allow_live;
  return config;
}

// The next event that satisfies `wanted`, skipping the others; nothing when
// the limit passes or the channel closes first.
template <typename Event>
std::optional<Event> next_event(core::EventReceiver& events, std::chrono::milliseconds limit = 10s,
                                std::function<bool(const Event&)> wanted = {}) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    auto received = events.try_receive();
    if (!received) {
      if (received.error() == core::ChannelStatus::Closed) return std::nullopt;
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (auto* event = std::get_if<Event>(&*received)) {
      if (!wanted || wanted(*event)) return std::move(*event);
    }
  }
  return std::nullopt;
}

// Waits (bounded) until every sender has gone, dropping what is still queued.
inline bool wait_closed(core::EventReceiver& events, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    auto received = events.try_receive();
    if (!received && received.error() == core::ChannelStatus::Closed) return true;
    if (!received) std::this_thread::sleep_for(2ms);
  }
  return false;
}

// A connected session against the fake, with its streamer not yet started.
struct Session {
  core::BrokerSession session;
  std::shared_ptr<IbkrHandle> handle;
};

inline Session connect_to(const core::Config& config, const Timings& timings = fast_timings()) {
  auto connected = connect(config, timings);
  if (!connected) {
    ADD_FAILURE() << connected.error().display();
    return {};
  }
  auto handle = std::dynamic_pointer_cast<IbkrHandle>(connected->handle);
  return Session{std::move(*connected), std::move(handle)};
}

inline Session connect_to(const FakeTws& tws, std::optional<std::string> account = std::nullopt,
                          const Timings& timings = fast_timings()) {
  return connect_to(config_for(tws, std::move(account)), timings);
}

// A connected session with its streamer started, and the streamer's events.
struct Started {
  Session session;
  core::EventReceiver events;
};

inline Started start_session(const core::Config& config, Timings timings = fast_timings()) {
  Session session = connect_to(config, timings);
  if (!session.handle) return {std::move(session), core::make_channel<core::BrokerEvent>().second};
  auto events = session.session.streamer->start();
  EXPECT_TRUE(events);
  return {std::move(session), std::move(*events)};
}

inline Started start_session(const FakeTws& tws, Timings timings = fast_timings()) {
  return start_session(config_for(tws), timings);
}

// Polls only when asked to: the regular poll is a minute away.
inline Timings long_poll() {
  Timings timings = fast_timings();
  timings.poll_step = 1s;
  timings.poll_steps = 60;
  return timings;
}

// An order of the fake's book.
inline testing::TwsOrder tws_order(int id, std::string status = "Submitted") {
  testing::TwsOrder order;
  order.order_id = id;
  order.client_id = 2001;
  order.account = "DU1234567";
  order.con_id = 265598;
  order.symbol = "AAPL";
  order.action = "BUY";
  order.quantity = 100;
  order.order_type = "LMT";
  order.limit_price = 150.0;
  order.tif = "DAY";
  order.status = std::move(status);
  return order;
}

}  // namespace vornix::ibkr::test
