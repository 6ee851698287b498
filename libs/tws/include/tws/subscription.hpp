#pragma once
// The answer to one request, delivered in the order TWS sent it.
//
// A subscription is open until it ends, and it ends exactly once:
//   complete - its end marker arrived (or the single answer of a one-shot
//              request), or the caller cancelled it;
//   failed   - TWS answered its request id with an error, the connection was
//              lost, the client was released, or the request's own time limit
//              passed before the answer was complete.
// Messages that arrived before the end are still handed out first; after the
// end nothing more is added. Cancelling (or dropping an open subscription)
// sends TWS the cancel message where the protocol has one, and TWS's later
// messages for it are dropped.
//
// Taking is done by one thread at a time; the reader thread of the client
// adds. No wait is unbounded: every wait takes a time limit, and a request
// that must end (a snapshot, a lookup, a cancel) carries its own deadline.
//
// No queue grows without bound: a subscription holds at most
// max_queued_messages untaken messages. When a message arrives at a full
// queue the oldest one is dropped, counted (dropped()) and reported on the
// client's log (ConnectOptions::log: at the first drop, then at 10, 100, ...).
// A request that must end is whole only with every message: if any was
// dropped, it ends with an Overflow error where it would have completed.

#include <tws/error.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tws {

// How long next() waits when no limit is given.
inline constexpr std::chrono::milliseconds default_wait{10'000};

// The most untaken messages one queue holds (a subscription's, and the
// client's order messages kept for its first order-update stream). Far above
// what a session produces: a reader that takes as messages come holds a
// handful, and the open orders TWS sends on connect are two messages per
// working order. Only a reader that has stopped taking comes near it. A full
// order-update queue takes about 60 MB (an OrderUpdate is some 1.2 kB).
inline constexpr std::size_t max_queued_messages = 50'000;

namespace detail {

// Where a queue reports its drops: the client's log (may be empty).
using DropLog = std::function<void(std::string_view)>;

// Whether the drop count has reached a line worth logging: 1, 10, 100, ...
inline bool drop_worth_reporting(std::size_t dropped) {
  while (dropped >= 10 && dropped % 10 == 0) dropped /= 10;
  return dropped == 1;
}

// The log line for `dropped` messages lost from the queue of `what`, which
// holds `capacity`.
inline std::string drop_report(std::string_view what, std::size_t capacity, std::size_t dropped) {
  return std::string(what) + ": more than " + std::to_string(capacity) +
         " messages waiting to be taken; the oldest was dropped (" + std::to_string(dropped) + " dropped so far)";
}

// The queue between the client's reader thread and one subscription.
template <typename T>
class Channel {
 public:
  using Clock = std::chrono::steady_clock;

  // `what` names the request in a time-out error ("reqPositions"); `log`
  // receives the drop reports; `capacity` is max_queued_messages but in
  // tests of the queue itself.
  Channel(std::string what, std::optional<Clock::time_point> deadline, DropLog log = {},
          std::size_t capacity = max_queued_messages)
      : what_(std::move(what)), deadline_(deadline), log_(std::move(log)), capacity_(capacity) {}

  // Rung after each message is added and when the channel ends, on the
  // thread that did it: for a subscription, the client's reader thread under
  // the client's own lock, so it must be quick and must not call into the
  // client. Set before the channel is shared.
  void ring_on_change(std::function<void()> bell) { bell_ = std::move(bell); }

  // Adds a message, dropping the oldest when the queue is full; false once
  // the channel has ended.
  bool push(T value) {
    std::size_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      if (ended_) return false;
      if (queue_.size() >= capacity_) {
        queue_.pop_front();
        dropped = ++dropped_;
      }
      queue_.push_back(std::move(value));
    }
    ready_.notify_all();
    if (bell_) bell_();
    if (dropped > 0 && log_ && drop_worth_reporting(dropped)) log_(drop_report(what_, capacity_, dropped));
    return true;
  }
  // Counts messages lost before they reached this channel (the order
  // messages dropped before the first order-update stream opened, or from a
  // shared answer's record).
  void add_dropped(std::size_t count) {
    std::lock_guard lock(mutex_);
    dropped_ += count;
  }
  std::size_t dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }
  // Ends with everything delivered, or with an Overflow error when messages
  // of a request that must end were dropped. No-op once ended.
  void complete() {
    std::optional<Error> error;
    {
      std::lock_guard lock(mutex_);
      if (deadline_ && dropped_ > 0) {
        error = Error::make(Error::Kind::Overflow,
                            "the answer from TWS to " + what_ + " is incomplete: " + std::to_string(dropped_) +
                                " of its messages were dropped (more than " + std::to_string(capacity_) +
                                " were waiting to be taken)");
      }
    }
    end(std::move(error), false);
  }
  // Ends with an error, handed out after the messages already queued.
  void fail(Error error) { end(std::move(error), false); }
  // Ends at the caller's wish: queued messages are dropped.
  void cancel() { end(std::nullopt, true); }

  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  bool done() const {
    std::lock_guard lock(mutex_);
    return ended_ && queue_.empty();
  }

  // See Subscription::next. `expired` is set when the request's own deadline
  // ended the channel during this call.
  Result<std::optional<T>> take(std::chrono::milliseconds limit, bool& expired) {
    std::unique_lock lock(mutex_);
    const auto until = Clock::now() + limit;
    for (;;) {
      if (!queue_.empty()) {
        T value = std::move(queue_.front());
        queue_.pop_front();
        return std::optional<T>(std::move(value));
      }
      if (ended_) {
        if (error_) return std::unexpected(*error_);
        return std::optional<T>();
      }
      const auto now = Clock::now();
      if (deadline_ && now >= *deadline_) {
        ended_ = true;
        error_ = Error::make(Error::Kind::Timeout,
                             "no complete answer from TWS to " + what_ + " within the time limit");
        expired = true;
        ready_.notify_all();
        return std::unexpected(*error_);
      }
      if (now >= until) return std::optional<T>();
      auto wake = until;
      if (deadline_ && *deadline_ < wake) wake = *deadline_;
      ready_.wait_until(lock, wake);
    }
  }

 private:
  void end(std::optional<Error> error, bool drop) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      ended_ = true;
      error_ = std::move(error);
      if (drop) queue_.clear();
    }
    ready_.notify_all();
    if (bell_) bell_();
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool ended_ = false;
  std::optional<Error> error_;
  std::size_t dropped_ = 0;
  const std::string what_;
  const std::optional<Clock::time_point> deadline_;
  const DropLog log_;
  const std::size_t capacity_;
  std::function<void()> bell_;
};

}  // namespace detail

template <typename T>
class Subscription {
 public:
  // Built by the client: the channel it fills and what to do when the caller
  // lets go early (unregister, send the protocol's cancel message).
  Subscription(std::shared_ptr<detail::Channel<T>> channel, std::function<void()> on_cancel)
      : channel_(std::move(channel)), on_cancel_(std::move(on_cancel)) {}

  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      release();
      channel_ = std::move(other.channel_);
      on_cancel_ = std::move(other.on_cancel_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  // Dropping an open subscription cancels it.
  ~Subscription() { release(); }

  // Waits at most `limit` for the next message. Returns the message; or
  // std::nullopt when nothing came within the limit or the subscription is
  // complete (done() tells which); or the error that ended it, once every
  // message before the error has been taken (returned again on every later
  // call).
  Result<std::optional<T>> next(std::chrono::milliseconds limit = default_wait) {
    bool expired = false;
    auto result = channel_->take(limit, expired);
    if (expired) notify_cancel();
    return result;
  }

  // The next message if one is waiting, without blocking; otherwise as next().
  Result<std::optional<T>> try_next() { return next(std::chrono::milliseconds(0)); }

  // Every message up to the end, waiting at most `limit` in all. An error
  // that ended the subscription is returned instead of the messages; so is a
  // Timeout when `limit` passes first (the subscription is then cancelled).
  Result<std::vector<T>> collect(std::chrono::milliseconds limit = default_wait) {
    std::vector<T> items;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      auto item = next(left.count() > 0 ? left : std::chrono::milliseconds(0));
      if (!item) return std::unexpected(item.error());
      if (*item) {
        items.push_back(std::move(**item));
        continue;
      }
      if (done()) return items;
      if (std::chrono::steady_clock::now() >= until) {
        cancel();
        return std::unexpected(
            Error::make(Error::Kind::Timeout, "no complete answer from TWS within the time limit"));
      }
    }
  }

  // Messages lost because more than max_queued_messages were waiting to be
  // taken (see the top of this file).
  std::size_t dropped() const { return channel_ ? channel_->dropped() : 0; }

  // Ended, and every message taken.
  bool done() const { return channel_->done(); }
  // Ended (messages may still be waiting to be taken).
  bool ended() const { return channel_->ended(); }

  // Stops the request: TWS gets the protocol's cancel message, if it has one
  // and the request is still open there; queued messages are dropped and
  // nothing more is delivered. No-op once ended.
  void cancel() {
    if (!channel_) return;
    channel_->cancel();
    notify_cancel();
  }

 private:
  void release() {
    if (channel_ && !channel_->ended()) channel_->cancel();
    notify_cancel();
    channel_.reset();
  }
  void notify_cancel() {
    if (auto hook = std::exchange(on_cancel_, nullptr)) hook();
  }

  std::shared_ptr<detail::Channel<T>> channel_;
  std::function<void()> on_cancel_;  // called at most once
};

}  // namespace tws
