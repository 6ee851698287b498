#pragma once
// TWS's verdicts on changes of working orders. A change is a placeOrder with
// the order's own id; TWS answers it only on the order stream: the order's
// new record when it took the change, an error about the order when it
// refused it (the order then stands as it was). The handle marks the change
// as sent and waits here, bounded; the order stream hands over what TWS
// said. While a change is out, an error about its order is the change's
// verdict, never the order's reject.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <tws/messages.hpp>

namespace vornix::ibkr {

// "Modify of {id} refused: {reason}; the order stands as it was".
std::string modify_refused(const std::string& order_id, const std::string& reason);

class ModifyVerdicts {
 public:
  // What the order stream should do with an error about an order.
  enum class Refusal {
    NotAChange,  // no change of the order is out: the error is the order's own
    Told,        // the change's caller has the refusal
    Late,        // its caller stopped waiting: the stream says it itself
  };

  // The change of `order_id` to `sent` has gone out; its verdict is awaited.
  void expect(int order_id, const tws::Order& sent);

  // The change could not be sent: nothing is awaited.
  void forget(int order_id);

  // The order stream's part. A record of the order with the values sent
  // takes the change (true when one was out).
  bool record(const tws::OpenOrder& record);
  Refusal refused(int order_id, const std::string& reason);

  // Waits at most `limit` for the verdict: nothing when none came (the
  // change stays out, so that a late refusal is still told as such), an
  // empty reason when TWS took it, else TWS's reason.
  std::optional<std::optional<std::string>> wait(int order_id, std::chrono::milliseconds limit);

 private:
  struct Change {
    tws::Order sent;
    bool waited = true;  // the caller still waits
    std::optional<std::optional<std::string>> verdict;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<int, Change> changes_;
};

}  // namespace vornix::ibkr
