#pragma once
// One thread per session that makes the session's broker calls, so that a
// slow or silent server never holds the screen or the keys. The keys queue
// calls; the worker runs them one at a time in the order they were queued,
// each exactly once, and hands back for each an answer that the main loop
// applies to App on its own thread. The broker handle is called from this
// thread only while it runs.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "vornix/core/broker.hpp"
#include "vornix/core/channel.hpp"

namespace vornix::tui {

struct App;

// What the loop does with a call's result: runs on the main thread.
using BrokerAnswer = std::function<void(App&)>;
// A call as the worker makes it: the session's handle in, the answer out.
using BrokerCall = std::function<BrokerAnswer(core::BrokerHandle&)>;

class BrokerWorker {
 public:
  // Starts the thread; throws std::system_error when the system refuses one.
  explicit BrokerWorker(std::shared_ptr<core::BrokerHandle> handle);
  // stop()
  ~BrokerWorker();
  BrokerWorker(const BrokerWorker&) = delete;
  BrokerWorker& operator=(const BrokerWorker&) = delete;

  // The handle the calls go to.
  const core::BrokerHandle* handle() const { return handle_.get(); }

  // Queued behind every call queued before it. A call that throws answers
  // with the status "Broker call failed: {what}".
  void queue(BrokerCall call);

  // The answers, one per call, in the order of the calls. The channel closes
  // once the worker has stopped and its last answer is in.
  core::Receiver<BrokerAnswer>& answers() { return answers_; }

  // Calls queued or running, not yet answered.
  std::size_t outstanding() const;

  // Waits until every call queued so far has been answered (benchmarks and
  // tests that drive the keys without a loop).
  void wait_idle() const;

  // Waits for the call that is running (the handle's own time limits bound
  // it), drops the calls that have not started and ends the thread. Returns
  // how many were dropped. Later calls to queue() are dropped too.
  std::size_t stop();

  // For a session whose connection is lost: drops the calls that have not
  // started, as stop() does, but returns at once. The call that is running
  // ends within the handle's limits; then the worker disconnects the handle
  // on its own thread and ends, and the answers channel closes after its
  // last answer. Returns how many calls were dropped.
  std::size_t retire();

 private:
  BrokerWorker(std::shared_ptr<core::BrokerHandle> handle,
               std::pair<core::Sender<BrokerAnswer>, core::Receiver<BrokerAnswer>> channel);
  void run(core::Sender<BrokerAnswer> answers);

  std::shared_ptr<core::BrokerHandle> handle_;
  core::Receiver<BrokerAnswer> answers_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<BrokerCall> calls_;
  bool running_ = false;   // a call has been taken and not yet answered
  bool stopping_ = false;
  bool disconnect_when_done_ = false;  // retire()
  std::thread thread_;
};

}  // namespace vornix::tui
