/*
 * Checks the channel that carries values from any number of senders to one receiver. Values sent
 * by one sender arrive in order, and the channel closes when the last sender is gone and the queue
 * is drained. Sending fails once the receiver is destroyed. A wakeup hooked on the receiver runs
 * at sends and at the close, and follows the receiver when it is moved.
 */
#include "vornix/core/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using vornix::core::ChannelStatus;
using vornix::core::make_channel;

TEST(Channel, ManyProducersDeliverEverythingInPerProducerOrder) {
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  constexpr int producers = 4, per_producer = 5000;
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    // Each thread owns a copy of the sender. The original is dropped below, as `receive()` would
    // otherwise never report the end.
    threads.emplace_back([p, sender = tx] mutable {
      for (int i = 0; i < per_producer; ++i) ASSERT_TRUE(sender.send({p, i}));
    });
  }
  { auto drop = std::move(tx); }
  // The number expected next from each producer; order between producers is left open.
  std::vector<int> next(producers, 0);
  int received = 0;
  while (auto item = rx.receive()) {
    EXPECT_EQ(item->second, next[item->first]++);
    ++received;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(received, producers * per_producer);
  EXPECT_EQ(rx.try_receive().error(), ChannelStatus::Closed);
}

TEST(Channel, TryReceiveTellsEmptyFromClosed) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_receive().error(), ChannelStatus::Empty);
  tx.send(7);
  { auto drop = std::move(tx); }
  // A value sent before the last sender went away is still delivered.
  EXPECT_EQ(rx.try_receive().value(), 7);
  EXPECT_EQ(rx.try_receive().error(), ChannelStatus::Closed);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  { auto drop = std::move(rx); }
  EXPECT_FALSE(tx.send(2));
}

TEST(Channel, WakeupRunsOnSendAndOnClose) {
  auto [tx, rx] = make_channel<int>();
  std::atomic<int> wakes = 0;
  rx.set_wakeup([&] { ++wakes; });
  tx.send(1);
  tx.send(2);
  { auto drop = std::move(tx); }
  // Two sends and the close make three.
  EXPECT_EQ(wakes.load(), 3);
}

namespace {
// The count is mutable because `wake()` is const.
struct CountingWaker final : vornix::core::Waker {
  mutable std::atomic<int> wakes = 0;
  void wake() const override { ++wakes; }
};
}  // namespace

// Hooked again at every turn, with the same waker or another, through moves
// of the receiver: the waker last given is the one woken, and only it.
TEST(Channel, TheWakerLastGivenIsWokenThroughRehooksAndMoves) {
  auto [tx, rx] = make_channel<int>();
  auto first = std::make_shared<CountingWaker>();
  auto second = std::make_shared<CountingWaker>();
  rx.set_wakeup(first);
  rx.set_wakeup(first);
  tx.send(1);
  rx.set_wakeup(second);
  tx.send(2);
  auto moved = std::move(rx);
  moved.set_wakeup(second);
  tx.send(3);
  auto [other_tx, other_rx] = make_channel<int>();
  other_rx.set_wakeup(first);
  other_rx = std::move(moved);  // takes the channel and its hook
  other_rx.set_wakeup(first);
  tx.send(4);
  // Sends 1 and 4 woke the first, 2 and 3 the second; hooking the first twice before send 1 still
  // gave one wake.
  EXPECT_EQ(first->wakes.load(), 2);
  EXPECT_EQ(second->wakes.load(), 2);
  EXPECT_FALSE(other_tx.send(5)) << "the other channel's receiver is gone";
}
