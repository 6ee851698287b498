#pragma once
// vornix-tui's main loop on a pseudo-terminal, for the benchmarks that time
// a path ending on the screen (or starting at a key typed into it).

#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "program/run_tui.hpp"
#include "pty_reader.hpp"

namespace bench {

// Owns the pty (160 x 48, TERM=xterm-256color), a temporary HOME for the
// order journal, and the thread running the loop. Declare it after the App
// and the fakes it talks to: it quits and joins the loop before they go.
class PtyLoop {
 public:
  PtyLoop() = default;

  // Starts `app`'s loop on a fresh pty; returns what went wrong, empty when
  // the loop runs.
  std::string start(vornix::tui::App& app) {
    winsize size{};
    size.ws_col = 160;
    size.ws_row = 48;
    if (::openpty(&master, &screen_, nullptr, nullptr, &size) != 0) return "no pty";
    ::setenv("TERM", "xterm-256color", 1);
    if (::mkdtemp(home_) == nullptr) return "no temporary directory";
    made_home_ = true;
    ::setenv("HOME", home_, 1);

    term::TerminalOptions terminal;
    terminal.input_fd = screen_;
    terminal.output_fd = screen_;
    terminal.restore_on_signals = false;
    loop_ = std::thread([&app, terminal] { (void)vornix::tui::run_tui(app, terminal); });
    return {};
  }

  ~PtyLoop() {
    if (loop_.joinable()) {
      const char quit = 'q';
      [[maybe_unused]] const ssize_t n = ::write(master, &quit, 1);
      loop_.join();  // the last frame and the restore fit in the pty's buffer
    }
    if (master >= 0) ::close(master);
    if (screen_ >= 0) ::close(screen_);
    if (made_home_) std::filesystem::remove_all(home_);
  }

  PtyLoop(const PtyLoop&) = delete;
  PtyLoop& operator=(const PtyLoop&) = delete;

  // Reads the pty until `needle` arrives after what was seen so far.
  bool read_until(const std::string& needle, std::chrono::milliseconds limit) {
    return bench::read_until(master, seen, needle, limit);
  }

  // Types `text` into the terminal, as the user would.
  bool type(const std::string& text) {
    return ::write(master, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // Down from no selection selects the first position, whose symbol becomes
  // the active one: the symbol bar shows its quote from then on.
  static constexpr const char* kDown = "\x1b[B";
  bool select_first_position() { return type(kDown) && read_until("no quote", std::chrono::seconds(10)); }

  // Keeps only the tail of what was seen once it grows large; called between
  // timed iterations, outside the time measured.
  void forget_old() {
    if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - 4096);
  }

  int master = -1;
  std::string seen;  // what was read from the pty so far

 private:
  int screen_ = -1;
  char home_[25] = "/tmp/vornix-bench-XXXXXX";
  bool made_home_ = false;
  std::thread loop_;
};

// The median and 99th percentile of the timed iterations, as counters.
inline void report_latencies(benchmark::State& state, std::vector<double> latencies_ms) {
  if (latencies_ms.empty()) return;
  std::sort(latencies_ms.begin(), latencies_ms.end());
  state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
  state.counters["p99_ms"] = latencies_ms[latencies_ms.size() * 99 / 100];
}

}  // namespace bench
