#pragma once
// When each order's latest status arrived, for the Time column: the moment
// the order stream saw a new status (a status word or filled quantity the
// order did not have before), or, for a status that follows a fill, the
// execution time TWS gave for the fill. Repeated statuses leave the time
// alone. Shared by the order stream thread and the refresh on the main
// thread; every call locks only while it reads or writes the table.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <tws/messages.hpp>

#include "vornix/core/types.hpp"

namespace vornix::ibkr {

class OrderTimes {
 public:
  using Clock = std::chrono::system_clock;

  // Takes note of one order stream message that arrived at `now`.
  void note(const tws::OrderUpdate& update, Clock::time_point now = Clock::now());
  // Sets the order's transactionTime to its noted time, when there is one.
  void stamp(core::Order& order) const;
  // Drops what is known of a finished order, so the table holds the orders
  // still in play.
  void forget(int order_id);

 private:
  struct Seen {
    std::string status;  // status word and filled quantity of the last stamped status
    std::optional<std::string> time;
  };
  mutable std::mutex mutex_;
  std::unordered_map<int, Seen> orders_;
  std::unordered_map<int, std::string> fill_times_;  // execution time of a fill whose status is still to come
};

// "%Y-%m-%dT%H:%M:%SZ" of a time point.
std::string iso_utc(OrderTimes::Clock::time_point time);

// TWS's execution time ("YYYYMMDD HH:MM:SS" and a time zone name, sometimes
// with two spaces after the date) in ISO 8601 UTC; none when it does not
// parse or names no zone this system knows (TWS's own zone is unknown here).
std::optional<std::string> execution_time_utc(std::string_view text);

}  // namespace vornix::ibkr
