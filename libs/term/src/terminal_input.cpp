// Input: reading the terminal, waiting for bytes, and decoding them into
// events.

#include "terminal_impl.hpp"

#include <term/terminal.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace term {

Result<std::size_t> Terminal::Impl::read_input() {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(options.input_fd, chunk, sizeof(chunk));
    if (n > 0) {
      pending.append(chunk, static_cast<std::size_t>(n));
      take_replies();
      return static_cast<std::size_t>(n);
    }
    if (n == 0) return fail("terminal input closed");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return fail(system_error("reading the terminal"));
  }
}

bool Terminal::Impl::input_arrives_within(int ms) {
  pollfd fd{options.input_fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&fd, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

namespace {

// What each descriptor of the wait set is called in its events.
enum WaitSource : std::uint32_t { kInput, kResize, kWake };

}  // namespace

Result<void> Terminal::Impl::make_wait_set() {
  wait_set = ::epoll_create1(EPOLL_CLOEXEC);
  if (wait_set < 0) return fail(system_error("creating the input wait"));
  const auto watch = [&](int fd, WaitSource source) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = source;
    return ::epoll_ctl(wait_set, EPOLL_CTL_ADD, fd, &event) == 0;
  };
  if (!watch(options.input_fd, kInput)) return fail(system_error("waiting on the terminal's input"));
  if (!watch(winch_pipe[0], kResize)) return fail(system_error("waiting on the resize pipe"));
  if (options.wake_fd >= 0 && !watch(options.wake_fd, kWake)) {
    return fail(system_error("waiting on the wake-up descriptor"));
  }
  return {};
}

Result<std::optional<Event>> Terminal::read_event(int timeout_ms) {
  Impl& t = *impl_;
  if (!t.active) return fail("the terminal has been restored");
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));

  for (;;) {
    if (!t.pending.empty()) {
      DecodeStep step = decode_key(t.pending, false);
      if (step.need_more) {
        // An ESC or a sequence cut between two reads: the rest of a real
        // sequence follows at once, a lone Esc key has nothing after it.
        if (t.input_arrives_within(t.options.escape_delay_ms)) {
          if (auto n = t.read_input(); !n) return std::unexpected(n.error());
          continue;
        }
        step = decode_key(t.pending, true);
      }
      t.pending.erase(0, step.used);
      if (step.key) return Event{*step.key};
      continue;
    }

    int wait_ms = -1;
    if (timeout_ms >= 0) {
      // Rounded up: the wait counts whole milliseconds, and a wait cut short
      // by the part of a millisecond already gone would end just before an
      // event that comes once every timeout_ms, waking the loop twice for it.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = static_cast<int>(std::max<long long>(0, left));
    }
    epoll_event ready[3];
    const int n = ::epoll_wait(t.wait_set, ready, 3, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error("waiting for terminal input"));
    }
    if (n == 0) return std::optional<Event>{};
    // Keys first, then a resize, then the wake-up, whatever order the
    // events came in.
    bool sources[3] = {false, false, false};
    for (int i = 0; i < n; ++i) sources[ready[i].data.u32] = true;
    if (sources[kInput]) {
      if (auto read = t.read_input(); !read) return std::unexpected(read.error());
      continue;
    }
    if (sources[kResize]) {
      char drain[64];
      while (::read(t.winch_pipe[0], drain, sizeof(drain)) > 0) {
      }
      const auto [w, h] = t.query_size();
      return Event{Resize{w, h}};
    }
    if (sources[kWake]) return Event{Wake{}};
  }
}

}  // namespace term
