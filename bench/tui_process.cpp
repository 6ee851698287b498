// The real vornix-tui binary as its own process on a pty (160 x 48,
// TERM=xterm-256color), started with --connect against the fake DXtrade
// platform on 127.0.0.1, with its position in ZZTOP selected so that every
// quote for ZZTOP is on the screen. The figures are the kernel's counts for
// that process alone (see proc_stats.hpp), so nothing of this benchmark
// program (the fake platform, the pty reader) is in them. With
// VORNIX_BENCH_TUI_BINARY set, that program runs instead of the build's own
// (to compare two builds in turn on the same busy machine).
//
//   BM_IdleCpuTenQuotesPerSecond: user plus system CPU of the whole process
//     (loop, push reader, journal) over a window while the platform pushes
//     ten quotes per second, as a share of one core (counter core_percent).
//     Window: 60 s, or 15 s with VORNIX_BENCH_QUICK set (counter window_s).
//     Goal: under 0.15 % of a core. Beside it, the main thread's own CPU
//     per quote (counter main_thread_us_per_quote, from its schedstat: the
//     loop's wake, the turn, the frame and its write), goal under 60 us,
//     and how often the main thread went to sleep per quote (counter
//     main_wakes_per_quote): once, as nothing but the quote wakes it.
//   BM_QuoteToScreenProcess: the platform pushes a new price for ZZTOP;
//     from the push (the frame handed to the platform) to the read that
//     brought the price from the pty (the time the reader thread took it,
//     not the later wake-up of the thread that waits for it), per quote,
//     one quote at a time with a pause between them so that each is its
//     own frame (counters median_ms and p99_ms).
//     Goal: median under 0.25 ms, 99th percentile under 0.5 ms.
//   BM_MemoryTenThousandOrders: the platform pushes 10,000 distinct orders;
//     once the screen shows " Orders (10000) " (so the session map holds
//     them) and the journal has had a moment to write them, the process's
//     VmRSS (counter rss_mb), of it the program's own allocations (RssAnon,
//     rss_anon_mb) and pages of its files and libraries (RssFile,
//     rss_file_mb), its peak VmHWM (hwm_mb) and VmRSS once connected,
//     before the orders (rss_connected_mb), in MiB; and what the orders
//     added to it (rss_growth_mb, in MB of 10^6 bytes, and bytes_per_order).
//     Goal: growth at most 5 MB (500 bytes an order).
//   BM_KeyWhileOrderStalled: the platform never answers the order that "!"
//     sends (its no-answer mode); while that call is out, "?" is pressed
//     over and over, opening and closing the help, one key at a time with a
//     pause between them. From the key written to the pty to the first bytes
//     of its frame read back (nothing else changes the screen meanwhile; a
//     frame goes out in one write), per key (counters median_ms, p99_ms and
//     slowest_ms). The order's request stays out for the whole run (its
//     limit is 30 s); the process is then killed, as "q" would wait for it.
//     Goal: under 20 ms, the slowest key included.
//   BM_ConnectToPositions: vornix-demo (the paper-trading broker of sim/)
//     in a process of its own and vornix-tui started without --connect;
//     from "c" written to the pty to the account's positions on the screen
//     (MSFT, the second of DEMO-1's two), a fresh vornix-tui each time
//     (counter median_s); beside it, from "c" to the connect being complete
//     ("Connected to dxtrade", counter connected_median_s), which the
//     handshake's windows and the pause after the account switch fix at
//     about 5 s. Goal: the positions in under 0.5 s.

#include <benchmark/benchmark.h>
#include <keyutils.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_mode.hpp"
#include "proc_stats.hpp"
#include "pty_reader.hpp"
#include "vornix/core/credentials.hpp"
#include "vornix/testing/child_process.hpp"
#include "vornix/testing/dxtrade_frames.hpp"
#include "vornix/testing/fake_dxtrade.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
namespace frames = vornix::testing::dxtrade_frames;

constexpr int kOrders = 10'000;

// A price whose every digit is `digit` (1..9), e.g. "333.33": each new one
// differs from the last on every digit, so its arrival on the pty is its frame.
std::string price_of(int digit) {
  return std::string(3, static_cast<char>('0' + digit)) + "." + std::string(2, static_cast<char>('0' + digit));
}

// The i-th order's time: one second after the one before.
std::string transaction_time(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-12-15T%02d:%02d:%02dZ", 9 + i / 3600, i / 60 % 60, i % 60);
  return text;
}

std::string quote_frame(const std::string& price) {
  return frames::quotes(Json::array({{{"symbol", "ZZTOP"}, {"bid", std::stod(price)}}}));
}

// The fake platform with one paper account and a position in ZZTOP, the
// credentials in a keyring of a session of this process's own (which the
// child inherits and so possesses), a scratch HOME with the configuration,
// and vornix-tui running on a pty, its output read on a thread of its own.
class TuiProcess {
 public:
  // `held`: the symbols of the account's positions, the first of them
  // selected once connected.
  explicit TuiProcess(const std::vector<std::string>& held = {"ZZTOP"}) {
    if (::keyctl_join_session_keyring(nullptr) < 0) {
      problem = "cannot join a new session keyring";
      return;
    }
    const key_serial_t ring = ::add_key("keyring", "vornix-bench", nullptr, 0, KEY_SPEC_SESSION_KEYRING);
    if (ring < 0) {
      problem = "cannot create a keyring";
      return;
    }
    keyring_.emplace(ring);
    vornix::testing::FakeDxtradeOptions options;
    if (!vornix::core::save_credentials(options.username, options.password)) {
      problem = "cannot store the credentials";
      return;
    }

    platform.emplace(options);
    Json positions = Json::array();
    for (std::size_t i = 0; i < held.size(); ++i) {
      positions.push_back(
          {{"uid", "p" + std::to_string(i + 1)}, {"accountId", "B-1"}, {"quantity", 10}, {"symbol", held[i]}});
    }
    platform->set_push_greeting({
        frames::tracking("0f8b6c1e-7a4d-4e2b-9c3f-5d6a7b8c9d0e"),
        frames::accounts(frames::account_json("B-1", true), {frames::account_json("B-1", true)}),
        frames::metrics("B-1", 25000.5),
        frames::positions("B-1", positions),
    });
    const auto empty_json = [](const vornix::testing::Request&) { return vornix::testing::Response::json("{}"); };
    platform->route_authenticated("POST", "/api/accounts/switch", empty_json);
    platform->route_authenticated("PUT", "/api/instruments/subscribeInstrumentSymbols", empty_json);
    platform->route_authenticated("PUT", "/api/marketdata", empty_json);

    if (::mkdtemp(home_) == nullptr) {
      problem = "no temporary directory";
      return;
    }
    made_home_ = true;
    const std::filesystem::path config = std::filesystem::path(home_) / ".config/vornix/config.toml";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" << platform->base_url() << "\"\n";

    problem = spawn(ring);
    if (!problem.empty()) return;
    // The account shows while the connect goes on. The connect collects
    // pushes for 3 s after the account list, and its last read returns only
    // with the next push: a quiet platform would add a whole read time-out
    // (15 s) to every start. The metrics again, twice a second, end it on
    // time. "Connected to dxtrade" replaces "Connecting to dxTrade…", of
    // which only the cells that differ are written.
    bool connected = false;
    if (wait_for(held.front(), 10s)) {
      for (const auto give_up = Clock::now() + 30s; !connected && Clock::now() < give_up;) {
        platform->server().push_text(frames::metrics("B-1", 25000.5));
        connected = wait_for("ed to dxtrade", 500ms);
      }
    }
    if (!connected) {
      problem = "vornix-tui never showed the connected account";
      return;
    }
    // Down selects the first position: its symbol becomes the active
    // symbol, whose quote the symbol bar shows.
    keys("\x1b[B");
    if (!wait_for("no quote", 10s)) problem = "the position was never selected";
  }

  ~TuiProcess() {
    if (pid > 0) {
      keys("q");
      int status = 0;
      const auto deadline = Clock::now() + 10s;
      while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(20ms);
      }
    }
    stop_reading_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
    if (made_home_) std::filesystem::remove_all(home_);
  }

  TuiProcess(const TuiProcess&) = delete;
  TuiProcess& operator=(const TuiProcess&) = delete;

  // Waits until `needle` arrives on the pty after what was awaited last.
  bool wait_for(const std::string& needle, std::chrono::milliseconds limit) {
    return arrival_of(needle, limit).has_value();
  }

  // The same, telling when the reader thread read the bytes that completed
  // `needle`: this program's own wake-up after that is not the screen's.
  std::optional<Clock::time_point> arrival_of(const std::string& needle, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const bool found = arrived_.wait_for(lock, limit, [&] { return seen_.find(needle, mark_) != std::string::npos; });
    if (!found) return std::nullopt;
    mark_ = seen_.find(needle, mark_) + needle.size();
    const std::size_t end = dropped_ + mark_;
    while (arrivals_.size() > 1 && arrivals_.front().end < end) arrivals_.pop_front();
    const Clock::time_point at = arrivals_.front().at;
    // What came before the mark is never looked at again.
    if (mark_ > (1u << 20)) {
      seen_.erase(0, mark_);
      dropped_ += mark_;
      mark_ = 0;
    }
    return at;
  }

  // Where the output read so far ends, for wait_for_output.
  std::size_t output_size() {
    std::lock_guard lock(mutex_);
    return seen_.size() + dropped_;
  }

  // Waits until output beyond `size` (an output_size()) has arrived.
  bool wait_for_output(std::size_t size, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return seen_.size() + dropped_ > size; });
  }

  // Ends the process at once (no "q", which would wait for a broker call
  // that is out) and waits for it, at most a few seconds.
  void kill_now() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    for (const auto give_up = Clock::now() + 5s; ::waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < give_up;) {
      std::this_thread::sleep_for(10ms);
    }
    pid = -1;
  }

  std::string tail() {
    std::lock_guard lock(mutex_);
    return seen_.substr(seen_.size() > 3000 ? seen_.size() - 3000 : 0);
  }

  void keys(const std::string& text) {
    [[maybe_unused]] const ssize_t n = ::write(master_, text.data(), text.size());
  }

  std::string problem;
  std::optional<vornix::testing::FakeDxtrade> platform;
  pid_t pid = -1;

 private:
  std::string spawn(key_serial_t ring) {
    std::vector<std::string> env_text = {
        std::string("HOME=") + home_,
        "TERM=xterm-256color",
        "LANG=C.UTF-8",
        "LC_ALL=C.UTF-8",
        "VORNIX_KEYRING=" + std::to_string(ring),
    };
    std::vector<char*> env;
    for (const auto& entry : env_text) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    // Another build of the program in its place, for comparing two builds
    // under the same load, one window after the other.
    const char* other = std::getenv("VORNIX_BENCH_TUI_BINARY");
    const char* binary = other != nullptr && *other != '\0' ? other : VORNIX_TUI_BINARY;
    char* const argv[] = {const_cast<char*>(binary), const_cast<char*>("--connect"), nullptr};

    winsize size{};
    size.ws_col = 160;
    size.ws_row = 48;
    pid = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid < 0) return "forkpty failed";
    if (pid == 0) {
      ::execve(binary, argv, env.data());
      ::_exit(127);
    }
    reader_ = std::thread([this] { read_pty(); });
    return {};
  }

  void read_pty() {
    char chunk[16384];
    while (!stop_reading_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(master_, chunk, sizeof(chunk));
      const Clock::time_point at = Clock::now();
      if (n <= 0) {
        if ((p.revents & POLLHUP) != 0) std::this_thread::sleep_for(20ms);  // the program has ended
        continue;
      }
      std::lock_guard lock(mutex_);
      seen_.append(chunk, static_cast<std::size_t>(n));
      arrivals_.push_back({dropped_ + seen_.size(), at});
      arrived_.notify_all();
    }
  }

  std::optional<vornix::core::ScopedCredentialKeyring> keyring_;
  char home_[25] = "/tmp/vornix-bench-XXXXXX";
  bool made_home_ = false;
  int master_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_reading_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string seen_;
  std::size_t mark_ = 0;
  std::size_t dropped_ = 0;  // bytes erased from the front of seen_
  // When each read ended, by where it ended in the whole output; those
  // before the last mark are let go.
  struct Arrival {
    std::size_t end;
    Clock::time_point at;
  };
  std::deque<Arrival> arrivals_;
};

void BM_IdleCpuTenQuotesPerSecond(benchmark::State& state) {
  const std::chrono::seconds window = bench::quick() ? 15s : 60s;
  TuiProcess tui;
  if (!tui.problem.empty()) {
    state.SkipWithError(tui.problem.c_str());
    return;
  }
  double cpu_seconds = 0;
  double main_cpu_seconds = 0;
  double wall_seconds = 0;
  std::uint64_t wakes = 0;
  std::uint64_t quotes = 0;
  for (auto _ : state) {
    const auto cpu_start = bench::cpu_seconds(tui.pid);
    const auto main_start = bench::thread_cpu_seconds(tui.pid, tui.pid);
    const auto wakes_start = bench::main_thread_wakes(tui.pid);
    const auto wall_start = Clock::now();
    int digit = 1;
    // Ten quotes a second, each a new price for the selected symbol.
    for (auto next = wall_start; next < wall_start + window; next += 100ms) {
      std::this_thread::sleep_until(next);
      digit = digit % 9 + 1;
      tui.platform->server().push_text(quote_frame(price_of(digit)));
      ++quotes;
    }
    std::this_thread::sleep_until(wall_start + window);
    const auto cpu_end = bench::cpu_seconds(tui.pid);
    const auto main_end = bench::thread_cpu_seconds(tui.pid, tui.pid);
    const auto wakes_end = bench::main_thread_wakes(tui.pid);
    const std::chrono::duration<double> wall = Clock::now() - wall_start;
    if (!cpu_start || !cpu_end || !main_start || !main_end || !wakes_start || !wakes_end) {
      state.SkipWithError("cannot read the process's CPU time or its main thread's wake-ups");
      return;
    }
    cpu_seconds += *cpu_end - *cpu_start;
    main_cpu_seconds += *main_end - *main_start;
    wakes += *wakes_end - *wakes_start;
    wall_seconds += wall.count();
    state.SetIterationTime(wall.count());
  }
  state.counters["core_percent"] = wall_seconds > 0 ? 100.0 * cpu_seconds / wall_seconds : 0.0;
  const double per_quote = quotes > 0 ? 1.0 / static_cast<double>(quotes) : 0.0;
  state.counters["main_thread_us_per_quote"] = 1e6 * main_cpu_seconds * per_quote;
  // A timer between two quotes would add to the loop's wake-ups.
  state.counters["main_wakes_per_quote"] = quotes > 0 ? static_cast<double>(wakes) / static_cast<double>(quotes) : 0.0;
  state.counters["window_s"] = static_cast<double>(window.count());
}

void BM_QuoteToScreenProcess(benchmark::State& state) {
  const int quotes = bench::quick() ? 100 : 400;
  TuiProcess tui;
  if (!tui.problem.empty()) {
    state.SkipWithError(tui.problem.c_str());
    return;
  }
  std::vector<double> latencies_ms;
  latencies_ms.reserve(static_cast<std::size_t>(quotes));
  int digit = 1;
  for (auto _ : state) {
    for (int i = 0; i < quotes; ++i) {
      digit = digit % 9 + 1;
      const std::string price = price_of(digit);
      const std::string frame = quote_frame(price);
      const auto start = Clock::now();
      tui.platform->server().push_text(frame);
      const auto arrived = tui.arrival_of(price, 5s);
      if (!arrived) {
        std::fprintf(stderr, "%s\n", tui.tail().c_str());
        state.SkipWithError("a quote never reached the screen");
        return;
      }
      const std::chrono::duration<double, std::milli> latency = *arrived - start;
      latencies_ms.push_back(latency.count());
      // The process settles back into its wait before the next quote.
      std::this_thread::sleep_for(20ms);
    }
    state.SetIterationTime(1e-3 * std::accumulate(latencies_ms.begin(), latencies_ms.end(), 0.0));
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
  state.counters["p99_ms"] = latencies_ms[latencies_ms.size() * 99 / 100];
  state.counters["quotes"] = static_cast<double>(latencies_ms.size());
}

void BM_MemoryTenThousandOrders(benchmark::State& state) {
  TuiProcess tui;
  if (!tui.problem.empty()) {
    state.SkipWithError(tui.problem.c_str());
    return;
  }
  Json orders = Json::array();
  for (int i = 0; i < kOrders; ++i) {
    const bool filled = i % 2 == 0;
    orders.push_back({{"orderId", 500'000 + i},
                      {"orderChainId", 500'000 + i},
                      {"accountId", "B-1"},
                      {"version", 1},
                      {"status", filled ? "COMPLETED" : "WORKING"},
                      {"instrument", i % 3 == 0 ? "ZZTOP" : "AAPL"},
                      {"side", i % 4 == 1 ? "SELL" : "BUY"},
                      {"type", "LIMIT"},
                      {"quantity", 10 + i % 7},
                      {"filledQuantity", filled ? 10 + i % 7 : 0},
                      {"limitPrice", 100.0 + (i % 50) * 0.25},
                      {"timeInForce", "GTC"},
                      {"transactionTime", transaction_time(i)}});
  }
  const std::string push = frames::orders("B-1", orders);
  orders = Json();
  const auto rss_connected = bench::memory_bytes(tui.pid, "VmRSS");
  for (auto _ : state) {
    const auto start = Clock::now();
    tui.platform->server().push_text(push);
    // Only what changed reaches the terminal: the count in the orders
    // table's title, " Orders (0) " before.
    if (!tui.wait_for(std::to_string(kOrders) + ") ", 60s)) {
      std::fprintf(stderr, "%s\n", tui.tail().c_str());
      state.SkipWithError("the orders never reached the screen");
      return;
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    state.SetIterationTime(elapsed.count());
  }
  // The journal writes the rows on its own thread meanwhile.
  std::this_thread::sleep_for(2s);
  const auto rss = bench::memory_bytes(tui.pid, "VmRSS");
  const auto hwm = bench::memory_bytes(tui.pid, "VmHWM");
  if (!rss || !hwm) {
    state.SkipWithError("cannot read the process's memory");
    return;
  }
  state.counters["rss_mb"] = static_cast<double>(*rss) / (1024.0 * 1024.0);
  state.counters["hwm_mb"] = static_cast<double>(*hwm) / (1024.0 * 1024.0);
  if (rss_connected) {
    state.counters["rss_connected_mb"] = static_cast<double>(*rss_connected) / (1024.0 * 1024.0);
    const double growth = static_cast<double>(*rss) - static_cast<double>(*rss_connected);
    state.counters["rss_growth_mb"] = growth / 1e6;
    state.counters["bytes_per_order"] = growth / kOrders;
  }
  // What the memory holds: the program's own allocations, or pages of its
  // files and libraries (shared with every other process that maps them).
  for (const auto& [line, counter] : {std::pair{"RssAnon", "rss_anon_mb"}, std::pair{"RssFile", "rss_file_mb"}}) {
    if (const auto bytes = bench::memory_bytes(tui.pid, line)) {
      state.counters[counter] = static_cast<double>(*bytes) / (1024.0 * 1024.0);
    }
  }
}

void BM_KeyWhileOrderStalled(benchmark::State& state) {
  const int presses = bench::quick() ? 40 : 200;
  TuiProcess tui;
  if (!tui.problem.empty()) {
    state.SkipWithError(tui.problem.c_str());
    return;
  }
  // An ask gives "!" (buy one at the ask) its price.
  tui.platform->server().push_text(
      frames::quotes(Json::array({{{"symbol", "ZZTOP"}, {"bid", 12.25}, {"ask", 12.5}}})));
  if (!tui.wait_for("12.50", 10s)) {
    state.SkipWithError("the quote never reached the screen");
    return;
  }
  tui.platform->server().force_answer("POST", "/api/orders/single", vornix::testing::Response::no_answer());
  const auto sent = Clock::now();
  tui.keys("!");
  if (!tui.wait_for("Sending Buy ZZTOP", 10s)) {
    state.SkipWithError("the order was never sent");
    tui.kill_now();
    return;
  }
  for (const auto give_up = Clock::now() + 10s;
       tui.platform->server().requests_to("/api/orders/single").empty() && Clock::now() < give_up;) {
    std::this_thread::sleep_for(5ms);
  }
  if (tui.platform->server().requests_to("/api/orders/single").empty()) {
    state.SkipWithError("the order request never reached the platform");
    tui.kill_now();
    return;
  }

  std::vector<double> latencies_ms;
  bool help_open = false;
  for (auto _ : state) {
    for (int i = 0; i < presses; ++i) {
      // Well inside the order request's 30 s limit: every key is pressed
      // while the call is out.
      if (Clock::now() - sent > 20s) break;
      const std::size_t before = tui.output_size();
      const auto start = Clock::now();
      tui.keys("?");
      if (!tui.wait_for_output(before, 5s)) {
        std::fprintf(stderr, "%s\n", tui.tail().c_str());
        state.SkipWithError("a key pressed while the order was out never changed the screen");
        tui.kill_now();
        return;
      }
      const std::chrono::duration<double, std::milli> latency = Clock::now() - start;
      latencies_ms.push_back(latency.count());
      help_open = !help_open;
      if (help_open && !tui.wait_for(" Help ", 5s)) {
        state.SkipWithError("the help never opened");
        tui.kill_now();
        return;
      }
      // The frame is taken whole before the next key.
      std::this_thread::sleep_for(20ms);
    }
    state.SetIterationTime(1e-3 * std::accumulate(latencies_ms.begin(), latencies_ms.end(), 0.0));
  }
  tui.kill_now();
  if (latencies_ms.empty()) {
    state.SkipWithError("no key was timed while the order was out");
    return;
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
  state.counters["p99_ms"] = latencies_ms[latencies_ms.size() * 99 / 100];
  state.counters["slowest_ms"] = latencies_ms.back();
  state.counters["keys"] = static_cast<double>(latencies_ms.size());
}

// vornix-demo in a process of its own, on a free port of 127.0.0.1, and a
// HOME with the configuration that names it; the credentials (the demo takes
// any) in a keyring of a session of this process's own.
class DemoBroker {
 public:
  DemoBroker() {
    if (::keyctl_join_session_keyring(nullptr) < 0) {
      problem = "cannot join a new session keyring";
      return;
    }
    ring = ::add_key("keyring", "vornix-bench-demo", nullptr, 0, KEY_SPEC_SESSION_KEYRING);
    if (ring < 0) {
      problem = "cannot create a keyring";
      return;
    }
    keyring_.emplace(ring);
    if (!vornix::core::save_credentials("demo", "demo")) {
      problem = "cannot store the credentials";
      return;
    }
    if (::mkdtemp(home_) == nullptr) {
      problem = "no temporary directory";
      return;
    }
    made_home_ = true;
    const std::filesystem::path output = std::filesystem::path(home_) / "demo.out";
    demo_.emplace(std::vector<std::string>{VORNIX_DEMO_BINARY, "--port", "0"}, output);
    if (!demo_->error().empty()) {
      problem = demo_->error();
      return;
    }
    const std::string announced = "vornix-demo listening on ";
    for (const auto give_up = Clock::now() + 10s; url.empty() && Clock::now() < give_up;) {
      std::ifstream in(output);
      for (std::string line; std::getline(in, line);) {
        if (line.starts_with(announced)) url = line.substr(announced.size());
      }
      if (url.empty()) std::this_thread::sleep_for(20ms);
    }
    if (url.empty()) {
      problem = "vornix-demo never said where it listens";
      return;
    }
    const std::filesystem::path config = std::filesystem::path(home_) / ".config/vornix/config.toml";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" << url
                          << "\"\n\n[account]\nallow_live = false\n";
  }
  ~DemoBroker() {
    demo_.reset();
    if (made_home_) std::filesystem::remove_all(home_);
  }
  DemoBroker(const DemoBroker&) = delete;
  DemoBroker& operator=(const DemoBroker&) = delete;

  std::string home() const { return home_; }

  std::string problem;
  std::string url;
  key_serial_t ring = -1;

 private:
  std::optional<vornix::core::ScopedCredentialKeyring> keyring_;
  char home_[30] = "/tmp/vornix-bench-demo-XXXXXX";
  bool made_home_ = false;
  std::optional<vornix::testing::ChildProcess> demo_;
};

void BM_ConnectToPositions(benchmark::State& state) {
  const int connects = bench::quick() ? 2 : 5;
  DemoBroker demo;
  if (!demo.problem.empty()) {
    state.SkipWithError(demo.problem.c_str());
    return;
  }
  const std::string home = "HOME=" + demo.home();
  const std::string keyring = "VORNIX_KEYRING=" + std::to_string(demo.ring);
  char* env[] = {const_cast<char*>(home.c_str()), const_cast<char*>("TERM=xterm-256color"),
                 const_cast<char*>("LANG=C.UTF-8"), const_cast<char*>("LC_ALL=C.UTF-8"),
                 const_cast<char*>(keyring.c_str()), nullptr};
  const char* binary = VORNIX_TUI_BINARY;
  char* const argv[] = {const_cast<char*>(binary), nullptr};

  std::vector<double> positions_s;
  std::vector<double> connected_s;
  for (auto _ : state) {
    for (int i = 0; i < connects; ++i) {
      winsize size{};
      size.ws_col = 160;
      size.ws_row = 48;
      int master = -1;
      const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
      if (pid < 0) {
        state.SkipWithError("forkpty failed");
        return;
      }
      if (pid == 0) {
        ::execve(binary, argv, env);
        ::_exit(127);
      }
      std::string seen;
      std::size_t after_c = 0;
      // Read since "c" was written, or read now.
      const auto arrived = [&](const std::string& needle, std::chrono::milliseconds limit) {
        return seen.find(needle, after_c) != std::string::npos || bench::read_until(master, seen, needle, limit);
      };
      const char* failure = nullptr;
      if (!bench::read_until(master, seen, "press c to connect", 10s)) failure = "vornix-tui never started";
      after_c = seen.size();
      const auto start = Clock::now();
      if (failure == nullptr) {
        [[maybe_unused]] const ssize_t n = ::write(master, "c", 1);
        if (!arrived("MSFT", 10s)) failure = "the positions never reached the screen";
      }
      const auto shown = Clock::now();
      // "Connected to dxtrade" replaces "Connecting to dxTrade…", of which
      // only the cells that differ are written.
      if (failure == nullptr && !arrived("ed to dxtrade", 30s)) failure = "never connected";
      const auto connected = Clock::now();
      [[maybe_unused]] const ssize_t n = ::write(master, "q", 1);
      if (!vornix::testing::wait_for_exit(pid, 10s)) (void)vornix::testing::end_child(pid, SIGKILL, 5s);
      ::close(master);
      if (failure != nullptr) {
        std::fprintf(stderr, "%s\n", seen.substr(seen.size() > 3000 ? seen.size() - 3000 : 0).c_str());
        state.SkipWithError(failure);
        return;
      }
      positions_s.push_back(std::chrono::duration<double>(shown - start).count());
      connected_s.push_back(std::chrono::duration<double>(connected - start).count());
    }
    state.SetIterationTime(std::accumulate(positions_s.begin(), positions_s.end(), 0.0));
  }
  std::sort(positions_s.begin(), positions_s.end());
  std::sort(connected_s.begin(), connected_s.end());
  state.counters["median_s"] = positions_s[positions_s.size() / 2];
  state.counters["slowest_s"] = positions_s.back();
  state.counters["connected_median_s"] = connected_s[connected_s.size() / 2];
  state.counters["connects"] = static_cast<double>(positions_s.size());
}

// The whole book live: vornix-tui holds a position in each of 100 symbols
// (the first one selected) and the platform pushes ten quotes a second for
// each, a thousand a second in all: every 10 ms a QUOTE message with ten
// symbols' new prices. After 5 s of it, over the window:
//   core_percent: user plus system CPU of the whole process, as a share of
//     one core. Goal: under 5 %.
//   frames_per_refresh: the main thread's writes (one per frame) per
//     refresh_ms (100 ms, the default). The selected symbol's ten quotes a
//     second are drawn as they come, so one per refresh_ms is the most
//     allowed. Goal: under 1.1 (the window's edges may hold one more).
//   rss_growth_mb: VmRSS at the end of the window less at its start, in MB
//     of 10^6 bytes. Goal: under 2 MB over 10 minutes.
//   last_quote_ms: after the window, a new price for the selected symbol,
//     from its push to the pty: a backlog of quotes would hold it back.
//     Goal: under 100 ms (one refresh_ms).
// Window: VORNIX_BENCH_BOOK_WINDOW_S seconds, 60 by default and 15 with
// VORNIX_BENCH_QUICK set (counter window_s); the 10-minute figure needs 600.
std::chrono::seconds book_window() {
  if (const char* given = std::getenv("VORNIX_BENCH_BOOK_WINDOW_S"); given != nullptr && *given != '\0') {
    return std::chrono::seconds(std::max(1, std::atoi(given)));
  }
  return bench::quick() ? 15s : 60s;
}

void BM_HundredSymbolsThousandQuotesPerSecond(benchmark::State& state) {
  constexpr std::size_t kSymbols = 100;
  constexpr std::size_t kPerPush = 10;
  const std::chrono::seconds window = book_window();
  std::vector<std::string> symbols;
  for (std::size_t i = 0; i < kSymbols; ++i) symbols.push_back("BK" + std::to_string(100 + i));
  TuiProcess tui(symbols);
  if (!tui.problem.empty()) {
    state.SkipWithError(tui.problem.c_str());
    return;
  }
  // Each push gives its ten symbols a new bid and ask, between 100.00 and
  // 100.49: never the marker price pushed at the end.
  std::size_t pushes = 0;
  const auto push_for = [&](std::chrono::seconds length) {
    const auto start = Clock::now();
    for (auto next = start; next < start + length; next += 10ms) {
      std::this_thread::sleep_until(next);
      const std::size_t group = pushes % (kSymbols / kPerPush);
      const double bid = 100.0 + static_cast<double>(pushes / (kSymbols / kPerPush) % 50) / 100.0;
      Json quotes = Json::array();
      for (std::size_t k = 0; k < kPerPush; ++k) {
        quotes.push_back({{"symbol", symbols[group * kPerPush + k]}, {"bid", bid}, {"ask", bid + 0.02}});
      }
      tui.platform->server().push_text(frames::quotes(quotes));
      ++pushes;
    }
  };
  push_for(5s);
  const std::size_t warm_up_pushes = pushes;
  double cpu = 0;
  double writes = 0;
  double rss_growth = 0;
  double wall = 0;
  for (auto _ : state) {
    const auto cpu_start = bench::cpu_seconds(tui.pid);
    const auto writes_start = bench::thread_write_calls(tui.pid, tui.pid);
    const auto rss_start = bench::memory_bytes(tui.pid, "VmRSS");
    const auto wall_start = Clock::now();
    push_for(window);
    const std::chrono::duration<double> elapsed = Clock::now() - wall_start;
    const auto cpu_end = bench::cpu_seconds(tui.pid);
    const auto writes_end = bench::thread_write_calls(tui.pid, tui.pid);
    const auto rss_end = bench::memory_bytes(tui.pid, "VmRSS");
    if (!cpu_start || !cpu_end || !writes_start || !writes_end || !rss_start || !rss_end) {
      state.SkipWithError("cannot read the process's CPU time, writes or memory");
      return;
    }
    cpu += *cpu_end - *cpu_start;
    writes += static_cast<double>(*writes_end - *writes_start);
    rss_growth += static_cast<double>(*rss_end) - static_cast<double>(*rss_start);
    wall += elapsed.count();
    state.SetIterationTime(elapsed.count());
  }
  const auto marker_pushed = Clock::now();
  tui.platform->server().push_text(
      frames::quotes(Json::array({{{"symbol", symbols.front()}, {"bid", 777.77}, {"ask", 777.79}}})));
  if (!tui.wait_for("777.77", 5s)) {
    std::fprintf(stderr, "%s\n", tui.tail().c_str());
    state.SkipWithError("the last quote never reached the screen");
    return;
  }
  const std::chrono::duration<double, std::milli> last_quote = Clock::now() - marker_pushed;
  state.counters["core_percent"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
  state.counters["frames_per_refresh"] = wall > 0 ? writes / (wall * 10.0) : 0.0;
  state.counters["rss_growth_mb"] = rss_growth / 1e6;
  state.counters["last_quote_ms"] = last_quote.count();
  state.counters["quotes_per_s"] = wall > 0 ? static_cast<double>((pushes - warm_up_pushes) * kPerPush) / wall : 0.0;
  state.counters["window_s"] = static_cast<double>(window.count());
}

}  // namespace

BENCHMARK(BM_HundredSymbolsThousandQuotesPerSecond)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ConnectToPositions)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_KeyWhileOrderStalled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryTenThousandOrders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QuoteToScreenProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IdleCpuTenQuotesPerSecond)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
