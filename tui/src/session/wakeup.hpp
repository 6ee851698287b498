#pragma once
// Wakes the main loop from its wait for input when a broker event or a
// connect result arrives: an eventfd that the channels' senders signal and
// the loop waits on beside the terminal's input.

#include <atomic>
#include <memory>
#include <string>

#include "vornix/core/channel.hpp"

namespace vornix::tui {

class Wakeup final : public core::Waker {
 public:
  // Fails only when the system refuses an eventfd; the message says why.
  static std::shared_ptr<Wakeup> create(std::string& error);

  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  ~Wakeup() override;

  // The descriptor to wait on: readable after signal() until consume().
  int fd() const { return fd_; }
  // Safe from any thread; many signals before a consume() count as one, and
  // only the first of them writes to the descriptor (a frame of twenty
  // quotes is twenty sends).
  void signal() const;
  void wake() const override { signal(); }
  // Makes fd() unreadable again; never blocks. What was sent before a
  // signal() that finds one pending is to be taken after consume(): that
  // signal wrote nothing.
  void consume() const;

 private:
  explicit Wakeup(int fd) : fd_(fd) {}
  int fd_;
  // A signal() wrote to the descriptor and no consume() has read it since.
  mutable std::atomic<bool> pending_{false};
};

// Makes every send on the receiver's channel, and its close, signal `wakeup`.
// The channel keeps the Wakeup alive, so a sender that is still calling it
// after the loop has ended never writes to a closed (or reused) descriptor.
// Costs only a look when the channel is hooked already.
template <typename T>
void wake_on_send(core::Receiver<T>& receiver, const std::shared_ptr<Wakeup>& wakeup) {
  receiver.set_wakeup(wakeup);
}

}  // namespace vornix::tui
