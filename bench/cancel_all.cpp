// Cancel all of 50 working orders, from the press that confirms it (Shift+K
// the second time) until the 50th cancel request has reached the broker on
// 127.0.0.1, with the keys' own path (hotkey, confirmation, the trading
// call on the session's worker). Meanwhile the main thread goes on taking
// loop turns and keys (j and k in turn, every 5 ms), as the screen would.
//
//   BM_CancelAllIbkr     the fake TWS: one cancelOrder per order, paced by
//                        the client at 40 messages a second at most;
//                        to_wire_s goal: under 2 s.
//   BM_CancelAllDxtrade  the DXtrade platform: one DELETE per order, one
//                        after the other; to_wire_s goal: under 1 s.
//
// key_max_ms: the longest a key and its turn took on the main thread while
// the cancels went out (goal: under 20 ms).

#include <benchmark/benchmark.h>
#include <keyutils.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/selection.hpp"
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

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int kOrders = 50;

const term::KeyEvent kCancelAll = term::KeyEvent::character(U'K', term::Modifiers{.shift = true});

void turn(vornix::tui::App& app) {
  vornix::tui::apply_broker_answers(app);
  vornix::tui::drain_events(app);
  vornix::tui::update_selection(app);
}

bool turns_until(vornix::tui::App& app, const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    turn(app);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A scratch HOME for the session's journal; removed with the object.
class ScratchHome {
 public:
  ScratchHome() {
    path_ = (std::filesystem::temp_directory_path() / "vornix-bench-XXXXXX").string();
    if (::mkdtemp(path_.data()) == nullptr) {
      path_.clear();
      return;
    }
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~ScratchHome() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

struct Figures {
  double to_wire_s = 0;
  double key_max_ms = 0;
};

// Shift+K twice, then turns and keys until `last_cancel` names the time the
// 50th cancel arrived.
std::optional<Figures> cancel_all(vornix::tui::App& app,
                                  const std::function<std::optional<Clock::time_point>()>& last_cancel) {
  vornix::tui::handle_key(app, kCancelAll);
  std::this_thread::sleep_for(400ms);  // a second press, not the key held down
  const auto confirmed = Clock::now();
  vornix::tui::handle_key(app, kCancelAll);
  Figures figures;
  bool down = true;
  std::optional<Clock::time_point> last;
  while (!(last = last_cancel())) {
    if (Clock::now() - confirmed > 30s) return std::nullopt;
    const auto started = Clock::now();
    turn(app);
    vornix::tui::handle_key(app, term::KeyEvent::character(down ? U'j' : U'k'));
    down = !down;
    figures.key_max_ms =
        std::max(figures.key_max_ms, std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    std::this_thread::sleep_for(5ms);
  }
  figures.to_wire_s = std::chrono::duration<double>(*last - confirmed).count();
  return figures;
}

void report(benchmark::State& state, const Figures& figures) {
  state.counters["to_wire_s"] = figures.to_wire_s;
  state.counters["key_max_ms"] = figures.key_max_ms;
}

void BM_CancelAllIbkr(benchmark::State& state) {
  namespace rid = vornix::testing::tws_request_id;
  const ScratchHome home;
  if (!home.ok()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  for (auto _ : state) {
    vornix::testing::FakeTwsOptions options;
    options.orders.clear();
    vornix::testing::FakeTws tws(options);
    vornix::core::Config config;
    config.broker.broker_type = vornix::core::BrokerType::Ibkr;
    config.broker.gateway_address = tws.address();
    config.hotkeys = vornix::core::default_hotkeys();
    vornix::tui::App app(config);
    auto session = vornix::ibkr::connect(config);
    if (!session) {
      state.SkipWithError(("connect failed: " + session.error().display()).c_str());
      return;
    }
    vornix::tui::install_session(app, std::move(*session));
    // TWS sends this client's working orders on its order stream.
    for (int id = 1000; id < 1000 + kOrders; ++id) {
      vornix::testing::TwsOrder order;
      order.order_id = id;
      order.client_id = tws.client_ids().back();
      order.account = "DU1234567";
      order.con_id = 265598;
      order.symbol = "AAPL";
      order.quantity = 1;
      order.limit_price = 100.0 + (id - 1000) * 0.01;
      tws.push_order(order);
    }
    if (!turns_until(app, [&] { return app.session_orders.size() == kOrders; }, 10s)) {
      state.SkipWithError("the orders never reached the screen");
      return;
    }
    // A quiet second: the client's bucket is full, as before a trader's burst.
    std::this_thread::sleep_for(1s);
    tws.clear_requests();
    const auto figures = cancel_all(app, [&]() -> std::optional<Clock::time_point> {
      const auto cancels = tws.requests_with_id(rid::cancel_order);
      if (cancels.size() < kOrders) return std::nullopt;
      return cancels.back().received;
    });
    if (!figures) {
      state.SkipWithError("not every cancel reached the fake TWS");
      return;
    }
    report(state, *figures);
    vornix::tui::do_disconnect(app);
  }
}

void BM_CancelAllDxtrade(benchmark::State& state) {
  const key_serial_t ring = ::add_key("keyring", "vornix-bench", nullptr, 0, KEY_SPEC_PROCESS_KEYRING);
  if (ring < 0) {
    state.SkipWithError("cannot create a private keyring");
    return;
  }
  vornix::core::ScopedCredentialKeyring keyring(ring);
  const ScratchHome home;
  if (!home.ok()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  for (auto _ : state) {
    vornix::testing::FakeDxtrade fake;
    if (!vornix::core::save_credentials(fake.options().username, fake.options().password)) {
      state.SkipWithError("cannot store the credentials");
      return;
    }
    vornix::testing::DxtradePlatform platform(
        fake, vornix::testing::DxtradePlatformOptions{
                  .paper_trading = vornix::testing::PaperTradingOptions{.seed = 1, .step_every = 0ms}});
    vornix::core::Config config;
    config.broker.base_url = fake.base_url();
    config.hotkeys = vornix::core::default_hotkeys();
    vornix::dxtrade::Timings timings;
    timings.extension_window = 200ms;
    timings.handshake_read_timeout = 1s;
    timings.switch_pause = 0ms;
    auto session = vornix::dxtrade::connect(config, timings);
    if (!session) {
      state.SkipWithError(("connect failed: " + session.error().display()).c_str());
      return;
    }
    vornix::tui::App app(config);
    vornix::tui::install_session(app, std::move(*session));
    // 49 buys far below the market, beside the demo book's own working order.
    for (int n = 1; n < kOrders; ++n) {
      if (!app.handle->place_order("AAPL", "BUY", 1, "LIMIT", 100.0 + n * 0.01, "DAY", std::nullopt, std::nullopt)) {
        state.SkipWithError("a working order could not be placed");
        return;
      }
    }
    if (!turns_until(app, [&] { return app.session_orders.size() == kOrders; }, 10s)) {
      state.SkipWithError("the orders never reached the screen");
      return;
    }
    std::atomic<int> cancels{0};
    std::atomic<Clock::rep> last{0};
    fake.route_authenticated("DELETE", "/api/orders/cancel", [&](const vornix::testing::Request&) {
      last.store(Clock::now().time_since_epoch().count());
      cancels.fetch_add(1);
      return vornix::testing::Response::json("{}");
    });
    const auto figures = cancel_all(app, [&]() -> std::optional<Clock::time_point> {
      if (cancels.load() < kOrders) return std::nullopt;
      return Clock::time_point(Clock::duration(last.load()));
    });
    if (!figures) {
      state.SkipWithError("not every cancel reached the platform");
      return;
    }
    report(state, *figures);
    vornix::tui::do_disconnect(app);
    platform.stop_pushing();
  }
}

}  // namespace

BENCHMARK(BM_CancelAllIbkr)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelAllDxtrade)->Iterations(1)->Unit(benchmark::kMillisecond);
