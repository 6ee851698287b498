#pragma once
// How fast the client sends. TWS drops a client that sends more than 50
// messages a second (error 100, then it closes the socket), so every
// message of a connection takes a token from one bucket: `burst` tokens,
// refilled at `per_second`. A quiet connection sends a burst at once; no
// second ever holds more than burst + per_second messages (40 with the
// defaults), and a steady stream goes at per_second.

#include <chrono>

namespace tws {

struct Pace {
  double burst = 10;
  double per_second = 30;
};

class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  // Full at `now`.
  TokenBucket(Pace pace, Clock::time_point now) : pace_(pace), tokens_(pace.burst), filled_at_(now) {}

  // When the next token is there: `now` when one is there already.
  Clock::time_point ready_at(Clock::time_point now) {
    refill(now);
    if (tokens_ >= 1 - tolerance) return now;
    const std::chrono::duration<double> missing((1 - tokens_) / pace_.per_second);
    return now + std::chrono::ceil<Clock::duration>(missing);
  }

  // Takes a token; only when ready_at(now) is `now`.
  void take(Clock::time_point now) {
    refill(now);
    tokens_ -= 1;
  }

 private:
  // Rounding of the refill must not keep a token waiting a nanosecond more.
  static constexpr double tolerance = 1e-9;

  void refill(Clock::time_point now) {
    if (now <= filled_at_) return;
    tokens_ += std::chrono::duration<double>(now - filled_at_).count() * pace_.per_second;
    if (tokens_ > pace_.burst) tokens_ = pace_.burst;
    filled_at_ = now;
  }

  Pace pace_;
  double tokens_;
  Clock::time_point filled_at_;
};

}  // namespace tws
