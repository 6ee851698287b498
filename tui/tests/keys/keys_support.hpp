#pragma once
// Driving App with key presses: key helpers, a private keyring for the
// credentials, and a terminal connected to the in-tree DXtrade platform on
// loopback (real HTTP and push channel) with HOME in a scratch directory.

#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../test_support.hpp"
#include "app/app.hpp"
#include "app/selection.hpp"
#include "keys/normal_key.hpp"
#include "keys/popup_keys.hpp"
#include "program/run_tui.hpp"
#include "session/broker_calls.hpp"
#include "session/event_drain.hpp"
#include "session/session.hpp"
#include "vornix/core/credentials.hpp"
#include "vornix/dxtrade/connect.hpp"
#include "vornix/ibkr/connect.hpp"
#include "vornix/testing/dxtrade_platform.hpp"
#include "vornix/testing/fake_dxtrade.hpp"
#include "vornix/testing/fake_tws.hpp"

namespace vornix::tui::testing {

inline term::KeyEvent ch(char32_t c, term::Modifiers m = {}) { return term::KeyEvent::character(c, m); }
inline term::KeyEvent key(term::KeyCode code, term::Modifiers m = {}) { return term::KeyEvent::key(code, m); }
inline constexpr term::Modifiers kShift{true, false, false};
inline constexpr term::Modifiers kCtrl{false, true, false};
inline constexpr term::Modifiers kAlt{false, false, true};

// Hands the key, pressed at `at`, to whichever handler the current mode
// names, as the loop does, and applies the answers of the broker calls it
// made, as the loop's next turns do once they come back.
inline bool press_at(App& app, const term::KeyEvent& event, KeyClock::time_point at) {
  const bool quit = handle_key(app, event, at);
  settle_broker_calls(app);
  return quit;
}

// The message log, one message a line, for a failing test's report.
inline std::string log_text(const App& app) {
  std::string text;
  for (const auto& message : app.status.log().messages()) text += message.time + " " + message.text + "\n";
  return text;
}

// Each press comes a second after the one before, as a trader's separate
// presses do, so that the guards against a held key and a repeated order
// let them through however fast the test runs. The tests of those guards
// give the times themselves (press_at).
inline KeyClock::time_point next_press_time() {
  static KeyClock::time_point last = KeyClock::now();
  last += std::chrono::seconds(1);
  return last;
}

inline bool press(App& app, const term::KeyEvent& event) { return press_at(app, event, next_press_time()); }

inline void type(App& app, std::string_view text) {
  for (const char c : text) press(app, ch(static_cast<unsigned char>(c)));
}

// Loop turns (answers, events, selections) until `done` holds; bounded, so
// that a fault fails the test instead of hanging it.
inline bool turns_until(App& app, const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    apply_broker_answers(app);
    drain_events(app);
    update_selection(app);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The terminal connected to the fake TWS with this configuration (its
// broker table and the default hotkeys filled in), as a connect installs a
// session, with the session's rhythms short; allow_live as a connect takes
// it. Empty when the connect fails (the test then fails).
inline std::string connect_ibkr(App& app, const vornix::testing::FakeTws& tws, core::Config config = {}) {
  config.broker.broker_type = core::BrokerType::Ibkr;
  config.broker.gateway_address = tws.address();
  config.hotkeys = core::default_hotkeys();
  app = App(config);
  ibkr::Timings timings;
  timings.stream_wait = std::chrono::milliseconds(20);
  timings.poll_step = std::chrono::milliseconds(20);
  timings.poll_steps = 5;
  timings.cancel_confirm_limit = std::chrono::seconds(2);
  auto session = ibkr::connect(config, timings);
  if (!session) return session.error().display();
  install_session(app, std::move(*session));
  app.session_allow_live = config.account.allow_live;
  return app.connected() ? "" : app.status.text();
}

// A keyring of this process only, made the credential store's home while
// alive: the user's real entries are never touched.
class PrivateKeyring {
 public:
  PrivateKeyring()
      : serial_(static_cast<std::int32_t>(::syscall(SYS_add_key, "keyring", "vornix-keys-test", nullptr, 0,
                                                    KEY_SPEC_PROCESS_KEYRING))) {
    if (serial_ <= 0) throw std::runtime_error("cannot create a private keyring");
    scope_ = std::make_unique<core::ScopedCredentialKeyring>(serial_);
  }
  ~PrivateKeyring() {
    scope_.reset();
    ::syscall(SYS_keyctl, KEYCTL_INVALIDATE, serial_);
  }
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;
  std::int32_t serial() const { return serial_; }

 private:
  std::int32_t serial_;
  std::unique_ptr<core::ScopedCredentialKeyring> scope_;
};

inline dxtrade::Timings fast_timings() {
  dxtrade::Timings timings;
  timings.handshake_read_timeout = std::chrono::milliseconds(100);
  timings.initial_window = std::chrono::milliseconds(1500);
  timings.extension_window = std::chrono::milliseconds(200);
  timings.reader_read_timeout = std::chrono::seconds(1);
  timings.switch_pause = std::chrono::milliseconds(0);
  return timings;
}

inline core::PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                              std::optional<double> last) {
  core::PriceQuote q;
  q.symbol = std::move(symbol);
  q.bid = bid;
  q.ask = ask;
  q.last = last;
  return q;
}

// A configuration that connects to `fake`, with the default hotkeys.
inline core::Config platform_config(const vornix::testing::FakeDxtrade& fake) {
  core::Config config;
  config.broker.broker_type = core::BrokerType::DxTrade;
  config.broker.base_url = fake.base_url();
  config.hotkeys = core::default_hotkeys();
  return config;
}

// The platform greets with accounts DEMO-1 (current), DEMO-2 and LIVE-1, a
// position of 100 AAPL (uid P-DEMO-1) and a WORKING order 7001 on AAPL.
class DxtradeTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core::save_credentials(fake.options().username, fake.options().password));
    const core::Config config = platform_config(fake);
    app = App(config);
    auto session = dxtrade::connect(config, fast_timings());
    ASSERT_TRUE(session) << session.error().display();
    app.state = std::move(session->state);
    app.handle = std::move(session->handle);
    app.broker_name = app.handle->broker_name();
    app.sync_session_orders();
    fake.server().clear_requests();
  }

  // The requests of one method and path that reached the platform.
  std::vector<vornix::testing::Request> received(std::string_view method, std::string_view path) {
    std::vector<vornix::testing::Request> out;
    for (auto& request : fake.server().requests_to(path)) {
      if (request.method == method) out.push_back(request);
    }
    return out;
  }

  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  PrivateKeyring keyring;
  vornix::testing::FakeDxtrade fake;
  vornix::testing::DxtradePlatform platform{fake};
  App app;
};

}  // namespace vornix::tui::testing
