// A full DXtrade connect against the in-tree fake platform on loopback: login
// page, JSON login, push-channel handshake with its greeting, and the account
// switch request. The fixed waits (windows after the last message, the pause
// after the switch) are set to zero, so the figure is the connector's own
// work plus the loopback round trips.
#include <keyutils.h>

#include <algorithm>

#include <benchmark/benchmark.h>

#include "vornix/core/credentials.hpp"
#include "vornix/dxtrade/connect.hpp"
#include "vornix/testing/dxtrade_frames.hpp"
#include "vornix/testing/dxtrade_platform.hpp"

namespace {

namespace frames = vornix::testing::dxtrade_frames;

void BM_DxtradeLoginAndHandshake(benchmark::State& state) {
  // A private keyring: the user's own entries are never touched.
  const key_serial_t keyring =
      add_key("keyring", "vornix-bench", nullptr, 0, KEY_SPEC_PROCESS_KEYRING);
  if (keyring < 0) {
    state.SkipWithError("cannot create a private keyring");
    return;
  }
  vornix::core::ScopedCredentialKeyring scope(keyring);
  if (!vornix::core::save_credentials("trader", "s3cret pass")) {
    state.SkipWithError("cannot store the credentials");
    return;
  }

  vornix::testing::FakeDxtrade fake;
  vornix::testing::DxtradePlatform platform(fake);
  // ACCOUNTS last: with a zero extension the handshake ends right after it,
  // having read the whole greeting.
  auto greeting = platform.greeting();
  std::rotate(greeting.begin() + 1, greeting.begin() + 2, greeting.end());
  fake.set_push_greeting(greeting);

  vornix::core::Config config;
  config.broker.base_url = fake.base_url();
  config.account.id = "DEMO-1";
  vornix::dxtrade::Timings timings;
  timings.extension_window = std::chrono::milliseconds(0);
  timings.switch_pause = std::chrono::milliseconds(0);

  for (auto _ : state) {
    auto session = vornix::dxtrade::connect(config, timings);
    if (!session) {
      state.SkipWithError(session.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(session->state.accounts.size());
  }
  keyctl_invalidate(keyring);
}
BENCHMARK(BM_DxtradeLoginAndHandshake)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
