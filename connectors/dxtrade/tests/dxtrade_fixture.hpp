#pragma once
// Shared pieces of the DXtrade connector tests: a private keyring holding the
// test credentials, a logged-in fake platform, shortened push-channel windows
// and a capture of diagnostic lines.

#include <keyutils.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vornix/core/config.hpp"
#include "vornix/core/credentials.hpp"
#include "vornix/core/diagnostics.hpp"
#include "vornix/dxtrade/timings.hpp"
#include "vornix/testing/diagnostic_capture.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace vornix::dxtrade::test {

using testing::Fields;
using testing::Request;
using vornix::testing::DiagnosticCapture;

// A keyring of this process only; the user's real entries are never touched.
class PrivateKeyring {
 public:
  PrivateKeyring()
      : serial_(add_key("keyring", "vornix-dxtrade-test", nullptr, 0, KEY_SPEC_PROCESS_KEYRING)),
        scope_(std::make_unique<core::ScopedCredentialKeyring>(serial_)) {}
  ~PrivateKeyring() {
    scope_.reset();
    keyctl_invalidate(serial_);
  }
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  bool store(const std::string& username, const std::string& password) const {
    return serial_ > 0 && core::save_credentials(username, password).has_value();
  }

 private:
  key_serial_t serial_;
  std::unique_ptr<core::ScopedCredentialKeyring> scope_;
};

// Windows short enough for tests, long enough for loopback: every greeting
// arrives within milliseconds, so only the ends of the windows cost time.
inline Timings fast_timings() {
  Timings timings;
  timings.handshake_read_timeout = std::chrono::milliseconds(100);
  timings.initial_window = std::chrono::milliseconds(1500);
  timings.extension_window = std::chrono::milliseconds(200);
  timings.reader_read_timeout = std::chrono::seconds(1);
  timings.switch_pause = std::chrono::milliseconds(0);
  return timings;
}

inline core::Config config_for(const std::string& base_url, std::optional<std::string> account,
                               bool allow_live = false) {
  core::Config config;
  config.broker.broker_type = core::BrokerType::DxTrade;
  config.broker.base_url = base_url;
  config.account.id = std::move(account);
  config.account.allow_live = allow_live;
  return config;
}

// The request's headers whose names appear in `names`, in the order received:
// what the connector chose to send, without what the HTTP library adds.
inline Fields headers_named(const Request& request, const Fields& names) {
  Fields out;
  for (const auto& header : request.headers) {
    if (std::ranges::any_of(names, [&](const auto& n) { return n.first == header.first; })) {
      out.push_back(header);
    }
  }
  return out;
}

inline const std::string chrome_ua =
    R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";

// The script headers of an authenticated REST call, in the browser's order.
inline Fields rest_headers(const std::string& base_url, const std::string& cookie,
                           const std::string& csrf, const std::string& tracking_id) {
  return {{"Content-Type", "application/json; charset=UTF-8"},
          {"Accept", "*/*"},
          {"Accept-Language", "en-US,en;q=0.9"},
          {"Accept-Encoding", "gzip, deflate, br, zstd"},
          {"X-Requested-With", "XMLHttpRequest"},
          {"X-CSRF-Token", csrf},
          {"X-Atmosphere-tracking-id", tracking_id},
          {"Sec-CH-UA", chrome_ua},
          {"Sec-CH-UA-Mobile", "?0"},
          {"Sec-CH-UA-Platform", "\"Linux\""},
          {"Sec-Fetch-Dest", "empty"},
          {"Sec-Fetch-Mode", "cors"},
          {"Sec-Fetch-Site", "same-origin"},
          {"Origin", base_url},
          {"Referer", base_url + "/"},
          {"Cookie", cookie}};
}

}  // namespace vornix::dxtrade::test
