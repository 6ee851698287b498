/*
 * Moves values from copied senders to one receiver and checks what each end learns once the other
 * is gone. An end is released by moving it into a local that dies at the closing brace, so each
 * test fixes the moment of closing. Only after that can the receive loop finish and try_receive
 * report Closed instead of Empty.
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
    // tx is copied while the lambda is built, so every sender exists before tx itself is dropped;
    // a tx kept alive would leave the receive loop waiting.
    threads.emplace_back([p, sender = tx] mutable {
      for (int i = 0; i < per_producer; ++i) ASSERT_TRUE(sender.send({p, i}));
    });
  }
  { auto drop = std::move(tx); }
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
  // Two sends and the loss of the last sender make 2 + 1 wakes.
  EXPECT_EQ(wakes.load(), 3);
}
