// The client's pace, on a clock of its own: however the requests come, no
// second holds more than 40 messages (TWS drops a client above 50).

#include <tws/pacing.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

namespace {

using Clock = tws::TokenBucket::Clock;
using std::chrono::milliseconds;

// When each message goes out: messages asked for at the given times (from
// 0), each sent as soon as the bucket lets it and after the one before.
std::vector<Clock::time_point> send_times(const std::vector<milliseconds>& asked) {
  const Clock::time_point start{};
  tws::TokenBucket bucket(tws::Pace{}, start);
  std::vector<Clock::time_point> sent;
  Clock::time_point now = start;
  for (const milliseconds at : asked) {
    now = std::max(now, start + at);
    now = bucket.ready_at(now);
    bucket.take(now);
    sent.push_back(now);
  }
  return sent;
}

// The most messages in any one-second window [t, t + 1 s).
std::size_t most_in_a_second(const std::vector<Clock::time_point>& sent) {
  std::size_t most = 0;
  std::deque<Clock::time_point> window;
  for (const auto t : sent) {
    window.push_back(t);
    while (window.front() <= t - std::chrono::seconds(1)) window.pop_front();
    most = std::max(most, window.size());
  }
  return most;
}

std::vector<milliseconds> at_once(std::size_t count, milliseconds at = milliseconds(0)) {
  return std::vector<milliseconds>(count, at);
}

TEST(TwsPacing, NoSecondHoldsMoreThanFortyMessages) {
  struct Case {
    const char* name;
    std::vector<milliseconds> asked;
    std::size_t at_once;        // sent at the very first moment
    milliseconds last_sent_by;  // when the last one has gone
  };
  std::vector<milliseconds> key_repeat;  // a held key: 30 presses a second for 4 s
  for (int i = 0; i < 120; ++i) key_repeat.push_back(milliseconds(i * 1000 / 30));
  std::vector<milliseconds> bursts = at_once(60);  // 60 orders, then 60 more 5 s later
  for (const auto at : at_once(60, milliseconds(5000))) bursts.push_back(at);
  const std::vector<Case> cases = {
      {"a burst of 60", at_once(60), 10, milliseconds(1667)},
      {"a burst of 1000", at_once(1000), 10, milliseconds(33000)},
      {"a held key", key_repeat, 1, milliseconds(3966)},
      {"two bursts apart", bursts, 10, milliseconds(6667)},
      {"a burst of 10 goes at once", at_once(10), 10, milliseconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sent = send_times(c.asked);
    ASSERT_EQ(sent.size(), c.asked.size());
    EXPECT_LE(most_in_a_second(sent), 40u);
    EXPECT_EQ(static_cast<std::size_t>(std::count(sent.begin(), sent.end(), sent.front())), c.at_once);
    const auto last = std::chrono::duration_cast<milliseconds>(sent.back() - Clock::time_point{});
    EXPECT_NEAR(static_cast<double>(last.count()), static_cast<double>(c.last_sent_by.count()), 1.0);
  }
}

}  // namespace
