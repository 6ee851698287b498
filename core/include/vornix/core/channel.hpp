#pragma once
// Unbounded first-in first-out channel with many producers and one consumer.
// Sending never blocks and fails only once the receiver is gone; the receiver
// tells "empty" (senders still alive) from "closed" (every sender dropped and
// nothing left to take).

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vornix::core {

enum class ChannelStatus { Empty, Closed };

// Wakes a consumer that waits elsewhere (e.g. in poll) when a value arrives.
class Waker {
 public:
  virtual ~Waker() = default;
  // Called on the sending thread, outside the channel's lock.
  virtual void wake() const = 0;
};

namespace detail {
template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  // Shared with the senders, which hold it only while they call it: a send
  // costs no copy of the waker itself.
  std::shared_ptr<const Waker> on_send;
};

class FunctionWaker final : public Waker {
 public:
  explicit FunctionWaker(std::function<void()> wake) : wake_(std::move(wake)) {}
  void wake() const override { wake_(); }

 private:
  std::function<void()> wake_;
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // false when the receiver has been dropped: the producer's signal to stop.
  bool send(T value) {
    if (!state_) return false;
    std::shared_ptr<const Waker> waker;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      waker = state_->on_send;
    }
    state_->ready.notify_one();
    if (waker) waker->wake();
    return true;
  }

 private:
  void release() {
    if (!state_) return;
    std::shared_ptr<const Waker> waker;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) waker = state_->on_send;
    }
    state_->ready.notify_all();
    if (waker) waker->wake();  // the consumer learns of the close at once
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      hooked_ = other.hooked_;
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // A waiting value, or Empty / Closed without waiting.
  std::expected<T, ChannelStatus> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty()) return take_front();
    return std::unexpected(state_->senders == 0 ? ChannelStatus::Closed : ChannelStatus::Empty);
  }

  // Waits without a time limit; absent once the channel is closed and drained.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    return take_front();
  }

  // Waits at most `timeout` until a value is waiting or the channel is
  // closed, and takes nothing; false when the time ran out first.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
  }

  // Woken after each send and when the last sender goes away; the channel
  // keeps the waker alive for as long as a sender may call it. Setting the
  // waker the channel already has changes nothing and costs only a look at
  // this receiver, so a loop may hook its channels at every turn.
  template <typename W>
    requires std::derived_from<W, Waker>
  void set_wakeup(const std::shared_ptr<W>& waker) {
    // The receiver alone sets the channel's waker, so it knows which one the
    // channel holds without the lock (and that one, held, cannot be freed
    // and another made at its address).
    if (hooked_ == waker.get()) return;
    std::lock_guard lock(state_->mutex);
    state_->on_send = waker;
    hooked_ = waker.get();
  }
  void set_wakeup(std::function<void()> wake) {
    set_wakeup(std::make_shared<const detail::FunctionWaker>(std::move(wake)));
  }

 private:
  T take_front() {
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
    state_->on_send = nullptr;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
  const Waker* hooked_ = nullptr;  // the waker this receiver gave the channel
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vornix::core
