// The subscription's contract: order, waits with limits, the ways it ends,
// and exactly one cancel call.

#include <tws/subscription.hpp>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using tws::Error;
using tws::Subscription;
using tws::detail::Channel;

namespace {

struct Probe {
  std::shared_ptr<Channel<int>> channel;
  std::shared_ptr<int> cancels = std::make_shared<int>(0);

  explicit Probe(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
      : channel(std::make_shared<Channel<int>>("reqTest", deadline)) {}

  Subscription<int> subscribe() {
    return Subscription<int>(channel, [c = cancels] { ++*c; });
  }
};

}  // namespace

TEST(TwsSubscription, DeliversInOrderThenCompletes) {
  Probe probe;
  auto sub = probe.subscribe();
  for (int i = 1; i <= 3; ++i) probe.channel->push(i);
  probe.channel->complete();
  EXPECT_FALSE(probe.channel->push(4)) << "nothing is added after the end";
  EXPECT_TRUE(sub.ended());
  EXPECT_FALSE(sub.done()) << "messages are still waiting";
  auto all = sub.collect(1s);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(sub.done());
  auto after = sub.next(1s);
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->has_value());
}

TEST(TwsSubscription, WaitsAreBoundedAndATimeLimitDoesNotEndIt) {
  Probe probe;
  auto sub = probe.subscribe();
  auto none = sub.try_next();
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  auto quiet = sub.next(20ms);
  ASSERT_TRUE(quiet.has_value());
  EXPECT_FALSE(quiet->has_value());
  EXPECT_FALSE(sub.done());

  std::thread producer([&] {
    std::this_thread::sleep_for(20ms);
    probe.channel->push(42);
  });
  auto woken = sub.next(10s);  // returns as the message arrives
  producer.join();
  ASSERT_TRUE(woken.has_value() && woken->has_value());
  EXPECT_EQ(**woken, 42);
}

TEST(TwsSubscription, AnErrorComesAfterTheMessagesBeforeItAndStays) {
  Probe probe;
  auto sub = probe.subscribe();
  probe.channel->push(1);
  probe.channel->fail(Error::make(Error::Kind::ConnectionLost, "connection to TWS lost: test"));
  auto first = sub.next(1s);
  ASSERT_TRUE(first.has_value() && first->has_value());
  for (int i = 0; i < 2; ++i) {
    auto end = sub.try_next();
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().kind, Error::Kind::ConnectionLost);
  }
  EXPECT_TRUE(sub.done());
  auto collected = probe.subscribe().collect(1s);
  ASSERT_FALSE(collected.has_value());
}

TEST(TwsSubscription, CancelDropsWhatIsQueuedAndCallsTheHookOnce) {
  Probe probe;
  {
    auto sub = probe.subscribe();
    probe.channel->push(1);
    sub.cancel();
    sub.cancel();
    EXPECT_TRUE(sub.done());
    auto after = sub.next(1s);
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE(after->has_value());
    EXPECT_FALSE(probe.channel->push(2));
  }
  EXPECT_EQ(*probe.cancels, 1);

  Probe dropped;
  { auto sub = dropped.subscribe(); }
  EXPECT_EQ(*dropped.cancels, 1) << "dropping an open subscription cancels it";
  EXPECT_TRUE(dropped.channel->ended());

  Probe moved;
  {
    auto a = moved.subscribe();
    auto b = std::move(a);
    auto c = std::move(b);
  }
  EXPECT_EQ(*moved.cancels, 1);
}

TEST(TwsSubscription, TheRequestsOwnDeadlineEndsItWithATimeout) {
  Probe probe(std::chrono::steady_clock::now() + 30ms);
  auto sub = probe.subscribe();
  probe.channel->push(7);
  auto first = sub.next(10s);
  ASSERT_TRUE(first.has_value() && first->has_value());
  auto end = sub.next(10s);  // waits only until the deadline
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().kind, Error::Kind::Timeout);
  EXPECT_NE(end.error().message.find("reqTest"), std::string::npos) << end.error().message;
  EXPECT_EQ(*probe.cancels, 1) << "the client learns that the request was given up";
  EXPECT_TRUE(sub.done());
}

TEST(TwsSubscription, CollectGivesUpAtItsLimit) {
  Probe probe;
  auto sub = probe.subscribe();
  probe.channel->push(1);
  auto partial = sub.collect(30ms);
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().kind, Error::Kind::Timeout);
  EXPECT_EQ(*probe.cancels, 1);
}
