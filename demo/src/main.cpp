// vornix-demo: a paper-trading broker on this machine that speaks the DXtrade
// web protocol, so that vornix-tui can be tried without a broker account.
//
// It listens on 127.0.0.1 only, prints "vornix-demo listening on {url}" once
// it accepts connections, and serves until SIGTERM, SIGINT or SIGHUP, or
// until its parent process is gone (the demo never outlives the terminal
// that started it).

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "vornix/sim/dxtrade_platform.hpp"
#include "vornix/sim/dxtrade_server.hpp"

namespace {

struct DemoOptions {
  int port = 0;
  std::optional<std::uint64_t> seed;
  int step_ms = 250;
};

// Blocks the termination signals in every thread (the threads started later
// inherit the mask), so that only the main thread's sigtimedwait() takes them.
sigset_t block_quit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

// Serves until a quit signal, or until the parent is gone. PR_SET_PDEATHSIG
// sends SIGTERM when the parent dies; the getppid() checks catch a parent
// that died before it was set, and a parent thread's end that the kernel
// would not report.
void serve_until_told(const sigset_t& quit_signals, pid_t parent) {
  const timespec poll_every{0, 500'000'000};
  for (;;) {
    if (::getppid() != parent) return;
    if (sigtimedwait(&quit_signals, nullptr, &poll_every) > 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const sigset_t quit_signals = block_quit_signals();
  if (::getppid() != parent) return 0;

  CLI::App app{"vornix-demo: a local paper-trading broker for vornix-tui (DXtrade web protocol on 127.0.0.1)",
               "vornix-demo"};
  DemoOptions options;
  app.add_option("--port", options.port, "Port on 127.0.0.1 to listen on; 0 picks a free one")
      ->check(CLI::Range(0, 65535));
  app.add_option("--seed", options.seed, "Seed of the market's random walk (default: from the clock)");
  app.add_option("--step-ms", options.step_ms, "Milliseconds between two market steps")
      ->check(CLI::Range(10, 60000));
  CLI11_PARSE(app, argc, argv);

  try {
    // The platform outlives the server: at the end the pushes stop, then the
    // server (and with it every request handler) goes, then the platform.
    std::optional<vornix::sim::DxtradePlatform> platform;
    vornix::sim::DxtradeServerOptions server_options;
    server_options.accept_any_login = true;
    server_options.port = static_cast<std::uint16_t>(options.port);
    std::optional<vornix::sim::DxtradeServer> server;
    server.emplace(server_options);

    vornix::sim::DxtradePlatformOptions platform_options;
    // Two paper accounts and a live one, so that the switcher and its
    // live-account guard can be tried; the first is current at login.
    platform_options.accounts = {{"DEMO-1", true}, {"DEMO-2", true}, {"LIVE-1", false}};
    platform_options.current_account = "DEMO-1";
    platform_options.paper_trading = vornix::sim::PaperTradingOptions{
        .seed = options.seed.value_or(static_cast<std::uint64_t>(std::time(nullptr))),
        .step_every = std::chrono::milliseconds(options.step_ms),
    };
    platform.emplace(*server, platform_options);

    std::printf("vornix-demo listening on %s\n", server->base_url().c_str());
    std::fflush(stdout);
    serve_until_told(quit_signals, parent);
    platform->stop_pushing();
    server.reset();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vornix-demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
