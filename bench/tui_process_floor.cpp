// The host's floor under the process figures of tui_process.cpp: a quote's
// way from the platform to the screen with every hand-over and system call
// it takes there, and none of the program's own work. On a virtual machine
// a thread's wake-up costs tens of microseconds (more while the host is
// quiet than while it is busy), so this is much of what a quote costs and
// it moves from run to run; read beside the process figures, measured a
// moment later, it says how much of them is the program's.
//
// The threads, as in tui_process: a pusher hands each 80-byte frame to a
// platform thread (through an eventfd, as the fake platform's own thread is
// handed its pushes), which sends it on a loopback TCP connection; a reader
// waits in epoll on that socket, reads until it would block and signals an
// eventfd (vornix-tui's push reader); a main thread waits in epoll on the
// eventfd, reads it and writes 10 bytes to a pty in raw mode (the loop
// drawing one price); a screen thread reads the pty's other side (the
// benchmark's pty reader).
//
//   BM_FloorTenPerSecond: ten frames a second over a window of 60 s (15 s
//     with VORNIX_BENCH_QUICK set); the CPU per frame of the reader and of
//     the main thread, from their schedstat (counters reader_us and
//     main_us), and the two as a share of one core (core_percent): the
//     floor of tui_process.idle_cpu_10_quotes_per_s and of
//     tui_process.main_thread_us_per_quote.
//   BM_FloorPushToScreen: one frame at a time, 20 ms apart, 400 of them
//     (100 quick); from the pusher's hand-over to the screen thread's read
//     (counters median_ms and p99_ms): the floor of
//     tui_process.quote_to_screen_median and _p99.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bench_mode.hpp"
#include "proc_stats.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void signal_fd(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void drain_fd(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
}

// A descriptor's own epoll set; a wait on it ends after 100 ms at the
// latest, so that the threads see the end.
class Waiter {
 public:
  Waiter(int fd, bool edge) : set_(::epoll_create1(EPOLL_CLOEXEC)) {
    epoll_event event{};
    event.events = EPOLLIN | (edge ? EPOLLET : 0u);
    ::epoll_ctl(set_, EPOLL_CTL_ADD, fd, &event);
  }
  ~Waiter() { ::close(set_); }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;
  bool wait() {
    epoll_event ready[4];
    return ::epoll_wait(set_, ready, 4, 100) > 0;
  }

 private:
  int set_;
};

// The five threads and their descriptors; frames pushed with push().
class Path {
 public:
  Path() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok_ = ::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    server_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    const int on = 1;
    ::setsockopt(server_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(client_, F_SETFL, O_NONBLOCK);
    termios raw{};
    ::cfmakeraw(&raw);
    ok_ = ok_ && server_ >= 0 && ::openpty(&master_, &slave_, nullptr, &raw, nullptr) == 0;

    platform_ = std::thread([this] { platform(); });
    reader_ = std::thread([this] { reader(); });
    main_ = std::thread([this] { main_thread(); });
    screen_ = std::thread([this] { screen(); });
    while (reader_tid_ == 0 || main_tid_ == 0) std::this_thread::sleep_for(1ms);
  }

  ~Path() {
    stop_ = true;
    for (std::thread* t : {&platform_, &reader_, &main_, &screen_}) t->join();
    for (int fd : {hand_over_, wake_, client_, server_, master_, slave_}) ::close(fd);
  }
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;

  bool ok() const { return ok_; }
  pid_t reader_tid() const { return reader_tid_; }
  pid_t main_tid() const { return main_tid_; }

  void push() { signal_fd(hand_over_); }

  // Frames read from the pty so far.
  std::size_t arrived() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

  // Waits (at most `limit`) until more than `count` frames were read; when
  // the last of them was read.
  std::optional<Clock::time_point> arrival_after(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, limit, [&] { return arrivals_ > count; })) return std::nullopt;
    return last_arrival_;
  }

 private:
  void platform() {
    Waiter waiter(hand_over_, false);
    const std::vector<char> frame(80, 'x');
    while (!stop_) {
      if (!waiter.wait()) continue;
      drain_fd(hand_over_);
      [[maybe_unused]] const ssize_t n = ::send(server_, frame.data(), frame.size(), 0);
    }
  }

  void reader() {
    reader_tid_ = ::gettid();
    Waiter waiter(client_, true);
    char buffer[1536];
    while (!stop_) {
      if (!waiter.wait()) continue;
      while (::recv(client_, buffer, sizeof buffer, 0) > 0) signal_fd(wake_);
    }
  }

  void main_thread() {
    main_tid_ = ::gettid();
    Waiter waiter(wake_, false);
    while (!stop_) {
      if (!waiter.wait()) continue;
      drain_fd(wake_);
      [[maybe_unused]] const ssize_t n = ::write(slave_, "\x1b[6D777.77", 10);
    }
  }

  void screen() {
    char buffer[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::read(master_, buffer, sizeof buffer) <= 0) continue;
      const Clock::time_point at = Clock::now();
      std::lock_guard lock(mutex_);
      ++arrivals_;
      last_arrival_ = at;
      arrived_.notify_all();
    }
  }

  bool ok_ = false;
  int hand_over_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int client_ = -1;
  int server_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> reader_tid_{0};
  std::atomic<pid_t> main_tid_{0};
  std::thread platform_, reader_, main_, screen_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t arrivals_ = 0;
  Clock::time_point last_arrival_{};
};

void BM_FloorTenPerSecond(benchmark::State& state) {
  const std::chrono::seconds window = bench::quick() ? 15s : 60s;
  Path path;
  if (!path.ok()) {
    state.SkipWithError("cannot set up the sockets and the pty");
    return;
  }
  const pid_t self = ::getpid();
  double reader_s = 0;
  double main_s = 0;
  double wall_s = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    const auto reader_start = bench::thread_cpu_seconds(self, path.reader_tid());
    const auto main_start = bench::thread_cpu_seconds(self, path.main_tid());
    const auto start = Clock::now();
    for (auto next = start; next < start + window; next += 100ms) {
      std::this_thread::sleep_until(next);
      path.push();
      ++frames;
    }
    std::this_thread::sleep_until(start + window);
    const auto reader_end = bench::thread_cpu_seconds(self, path.reader_tid());
    const auto main_end = bench::thread_cpu_seconds(self, path.main_tid());
    if (!reader_start || !reader_end || !main_start || !main_end) {
      state.SkipWithError("cannot read the threads' CPU time");
      return;
    }
    reader_s += *reader_end - *reader_start;
    main_s += *main_end - *main_start;
    const std::chrono::duration<double> wall = Clock::now() - start;
    wall_s += wall.count();
    state.SetIterationTime(wall.count());
  }
  const double per_frame = 1e6 / static_cast<double>(std::max<std::uint64_t>(frames, 1));
  state.counters["reader_us"] = reader_s * per_frame;
  state.counters["main_us"] = main_s * per_frame;
  state.counters["core_percent"] = wall_s > 0 ? 100.0 * (reader_s + main_s) / wall_s : 0.0;
}

void BM_FloorPushToScreen(benchmark::State& state) {
  const int frames = bench::quick() ? 100 : 400;
  Path path;
  if (!path.ok()) {
    state.SkipWithError("cannot set up the sockets and the pty");
    return;
  }
  std::vector<double> latencies_ms;
  for (auto _ : state) {
    for (int i = 0; i < frames; ++i) {
      const std::size_t before = path.arrived();
      const auto start = Clock::now();
      path.push();
      const auto arrived = path.arrival_after(before, 5000ms);
      if (!arrived) {
        state.SkipWithError("a frame never reached the pty's other side");
        return;
      }
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(*arrived - start).count());
      std::this_thread::sleep_for(20ms);
    }
    double total = 0;
    for (double latency : latencies_ms) total += latency;
    state.SetIterationTime(1e-3 * total);
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
  state.counters["p99_ms"] = latencies_ms[latencies_ms.size() * 99 / 100];
}

}  // namespace

BENCHMARK(BM_FloorPushToScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FloorTenPerSecond)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
