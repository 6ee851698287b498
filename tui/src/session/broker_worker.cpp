/*
 * Runs broker calls one at a time on its own thread and passes their answers back through a
 * channel. The callers and the thread share the queue and the flags under one mutex, and one
 * condition variable signals changes to both sides. stop() and retire() both empty the queue and
 * set stopping_, but only stop() waits for the thread.
 */
#include "broker_worker.hpp"

#include <exception>
#include <string>

#include "app/app.hpp"

namespace vornix::tui {

BrokerWorker::BrokerWorker(std::shared_ptr<core::BrokerHandle> handle)
    : BrokerWorker(std::move(handle), core::make_channel<BrokerAnswer>()) {}

BrokerWorker::BrokerWorker(std::shared_ptr<core::BrokerHandle> handle,
                           std::pair<core::Sender<BrokerAnswer>, core::Receiver<BrokerAnswer>> channel)
    : handle_(std::move(handle)), answers_(std::move(channel.second)) {
  // The sender moves into the thread, so the channel can close once run() returns.
  thread_ = std::thread(&BrokerWorker::run, this, std::move(channel.first));
}

BrokerWorker::~BrokerWorker() { stop(); }

void BrokerWorker::queue(BrokerCall call) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    calls_.push_back(std::move(call));
  }
  // The worker and wait_idle() wait on the same variable, so waking just one could miss the
  // worker.
  changed_.notify_all();
}

std::size_t BrokerWorker::outstanding() const {
  std::lock_guard lock(mutex_);
  return calls_.size() + (running_ ? 1 : 0);
}

void BrokerWorker::wait_idle() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return (calls_.empty() && !running_) || stopping_; });
}

std::size_t BrokerWorker::stop() {
  std::size_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped = calls_.size();
    calls_.clear();
  }
  changed_.notify_all();
  // A second stop(), as from the destructor, has nothing to join and returns 0; after retire() it
  // waits for the disconnect.
  if (thread_.joinable()) thread_.join();
  return dropped;
}

std::size_t BrokerWorker::retire() {
  std::size_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    // Both flags change under one lock, or the worker could see stopping_ alone and end without
    // disconnecting.
    stopping_ = true;
    disconnect_when_done_ = true;
    dropped = calls_.size();
    calls_.clear();
  }
  changed_.notify_all();
  return dropped;
}

void BrokerWorker::run(core::Sender<BrokerAnswer> answers) {
  for (;;) {
    BrokerCall call;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !calls_.empty(); });
      if (stopping_) {
        // A retired worker is the last to use the handle; its answers
        // channel closes when this thread returns, after the disconnect.
        if (disconnect_when_done_) {
          lock.unlock();
          handle_->disconnect();
        }
        return;
      }
      call = std::move(calls_.front());
      calls_.pop_front();
      running_ = true;
    }
    BrokerAnswer answer;
    try {
      // Called without the lock, so queue() need not wait for a slow call.
      answer = call(*handle_);
    } catch (const std::exception& e) {
      answer = [what = std::string(e.what())](App& app) { app.status = "Broker call failed: " + what; };
    }
    // Sent before the call counts as answered, so that wait_idle() finds
    // every answer already in the channel.
    if (answer) answers.send(std::move(answer));
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    changed_.notify_all();
  }
}

}  // namespace vornix::tui
