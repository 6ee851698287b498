#pragma once
// Unbounded first-in first-out channel with many producers and one consumer.
// Sending never blocks and fails only once the receiver is gone; the receiver
// tells "empty" (senders still alive) from "closed" (every sender dropped and
// nothing left to take).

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

namespace detail {
template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  std::function<void()> on_send;  // wakes a consumer that waits elsewhere (e.g. in poll)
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
    std::function<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      wake = state_->on_send;
    }
    state_->ready.notify_one();
    if (wake) wake();
    return true;
  }

 private:
  void release() {
    if (!state_) return;
    std::function<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) wake = state_->on_send;
    }
    state_->ready.notify_all();
    if (wake) wake();  // the consumer learns of the close at once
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

  // Called (on the sending thread, outside the channel's lock) after each send
  // and when the last sender goes away.
  void set_wakeup(std::function<void()> wake) {
    std::lock_guard lock(state_->mutex);
    state_->on_send = std::move(wake);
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
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vornix::core
