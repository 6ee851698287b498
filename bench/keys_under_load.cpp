// The keys when the loop has much to do or the broker is slow, through
// vornix-tui's main loop on a pty (the loop as in the program: key decoder,
// handlers, frames written to the terminal).
//
// BM_KeyBurstThenQuit: 100,000 ESC bytes written to the terminal at once (a
// paste; each pair is one Alt+Esc, which opens or closes the configuration
// editor), then "q". Timed from the first byte written until the loop has
// given the terminal back. Goal: under 2 s.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "bench_mode.hpp"
#include "pty_loop.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The terminal restored: the loop has ended.
const std::string kLeftAlternateScreen = "\x1b[?1049l";

bool write_all(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void BM_KeyBurstThenQuit(benchmark::State& state) {
  double slowest_s = 0;
  for (auto _ : state) {
    vornix::tui::App app;
    app.refresh_ms = 60'000;
    bench::PtyLoop pty;
    if (const std::string problem = pty.start(app); !problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
    if (!pty.read_until("DISCONNECTED", 10s)) {
      state.SkipWithError("the screen never showed up");
      return;
    }
    // Written on a thread of its own: the pty takes a few KiB at a time, as
    // fast as the loop reads them, while the frames are read here.
    const auto started = Clock::now();
    std::thread typist([&pty] { (void)write_all(pty.master, std::string(100'000, '\x1b') + "q"); });
    const bool ended = pty.read_until(kLeftAlternateScreen, 120s);
    const std::chrono::duration<double> elapsed = Clock::now() - started;
    typist.join();
    if (!ended) {
      state.SkipWithError("the loop did not end within 120 s");
      return;
    }
    state.SetIterationTime(elapsed.count());
    slowest_s = std::max(slowest_s, elapsed.count());
  }
  state.counters["slowest_exit_s"] = slowest_s;
}

}  // namespace

BENCHMARK(BM_KeyBurstThenQuit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3, 1));
