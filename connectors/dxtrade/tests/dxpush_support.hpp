#pragma once
// Shared helpers of the DXtrade push decoding tests.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vornix/core/diagnostics.hpp"
#include "vornix/dxtrade/push.hpp"

namespace dxpush_test {

namespace types = vornix::dxtrade::types;
namespace message = vornix::dxtrade::types::message;
namespace ev = vornix::core::event;
using vornix::core::BrokerEvent;
using vornix::core::Json;

inline std::string kind(const types::DxTradeMessage& m) {
  static const char* const names[] = {"Accounts",  "AccountSwitched", "AccountMetrics",
                                      "Orders",    "Positions",       "Instruments",
                                      "Quotes",    "Trades",          "Summaries",
                                      "ShortLocateDestinations", "ShortLocateUpdate", "Unhandled"};
  return names[m.index()];
}

// Test names of parameterised cases: the case's own `name`.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

// One envelope's JSON text -> its message; the text must parse.
inline types::DxTradeMessage message_of(std::string_view envelope) {
  auto parsed = types::WsEnvelope::parse(envelope);
  EXPECT_TRUE(parsed.has_value()) << envelope << ": " << (parsed ? "" : parsed.error().message);
  if (!parsed) return message::Unhandled{"<parse failed>", nullptr};
  return types::WsEnvelope::into_message(std::move(*parsed));
}

inline std::vector<BrokerEvent> events_of(std::string_view envelope) {
  return types::into_broker_events(message_of(envelope));
}

// Collects every diagnostic line written while it lives.
class CapturedLines {
 public:
  CapturedLines() {
    vornix::core::set_diagnostic_sink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~CapturedLines() { vornix::core::set_diagnostic_sink({}); }
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  std::vector<std::string> lines;
};

}  // namespace dxpush_test
