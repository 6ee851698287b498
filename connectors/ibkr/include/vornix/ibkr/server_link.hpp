#pragma once
// TWS's link to IB's servers, as its notices tell it: lost (1100), back
// with the market data subscriptions gone (1101), back with everything kept
// (1102). The order stream thread, which receives the notices, reports each
// one; after a 1101 the P&L thread asks again for what TWS has lost and
// only then reports the link up, unless another notice came meanwhile. Each
// report runs under one lock, so that the events of the two threads reach
// the channel in the order of the notices.

#include <cstdint>
#include <mutex>
#include <optional>

namespace vornix::ibkr {

class ServerLink {
 public:
  // Counts a notice and runs `report` (which sends its events); `renew`: the
  // notice asks for the subscriptions again (1101).
  template <typename Report>
  void note(bool renew, Report&& report) {
    std::lock_guard lock(mutex_);
    ++notices_;
    if (renew) renewal_ = notices_;
    report();
  }

  // The renewal asked for last, when it is not `seen`.
  std::optional<std::uint64_t> renewal_after(std::uint64_t seen) const {
    std::lock_guard lock(mutex_);
    if (renewal_ == seen) return std::nullopt;
    return renewal_;
  }

  // Runs `report` when no notice has come since the renewal `renewal`.
  template <typename Report>
  bool report_if_last(std::uint64_t renewal, Report&& report) {
    std::lock_guard lock(mutex_);
    if (notices_ != renewal) return false;
    report();
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t notices_ = 0;
  std::uint64_t renewal_ = 0;
};

}  // namespace vornix::ibkr
