#pragma once
// Wakes the position polling thread early: the order stream fires it when a
// fill is reported, so the positions follow the fill at once instead of at
// the next regular poll.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vornix::ibkr {

class PollTrigger {
 public:
  // Asks for a poll now; several calls before the poll make one.
  void fire() {
    {
      std::lock_guard lock(mutex_);
      fired_ = true;
    }
    changed_.notify_all();
  }
  // Waits at most `limit` for a fire; true (and the request taken) when one came.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const bool fired = changed_.wait_for(lock, limit, [&] { return fired_; });
    fired_ = false;
    return fired;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool fired_ = false;
};

}  // namespace vornix::ibkr
