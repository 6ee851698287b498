// The subscription's contract: order, waits with limits, the ways it ends,
// and exactly one cancel call.

#include <tws/subscription.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tws::Error;
using tws::Subscription;
using tws::detail::Channel;

namespace {

// Drives a subscription from both ends in one process: the test acts as the producer through push,
// complete or fail on the shared channel, and reads through next, try_next and collect. Read
// results have two layers: no outer value is an error, while an outer value with nothing inside
// means no message, either because none has come yet or because the stream is over, and done()
// tells these apart. The cancel hook raises a counter held by shared_ptr, so the count can still
// be read after the subscription is destroyed.
struct Probe {
  std::shared_ptr<Channel<int>> channel;
  std::shared_ptr<int> cancels = std::make_shared<int>(0);

  explicit Probe(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
      : channel(std::make_shared<Channel<int>>("reqTest", deadline)) {}

  // The hook captures the counter's shared_ptr, not the probe. Every call gives another
  // subscription on the same channel, with the same counter.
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
  // complete() leaves 1, 2 and 3 queued, so ended() is already true while done() turns true only
  // after this call has drained them.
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
  // Running out of time here is no error: the result is an empty message and the subscription
  // stays open, unlike collect(), which fails with Timeout.
  auto quiet = sub.next(20ms);
  ASSERT_TRUE(quiet.has_value());
  EXPECT_FALSE(quiet->has_value());
  EXPECT_FALSE(sub.done());

  std::thread producer([&] {
    std::this_thread::sleep_for(20ms);
    probe.channel->push(42);
  });
  auto woken = sub.next(10s);  // returns as the message arrives
  // The join must come before the assertion: a failed ASSERT returns from the test, and destroying
  // a thread that is still joinable terminates the program.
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
  // Two rounds show that reading the error does not use it up.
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
    // The inner scope makes the destructor run before the count is checked, so two explicit
    // cancels and one destruction must add up to a single hook call.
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
    // Three objects are destroyed at the end of this scope, but only c still owns the
    // subscription; a count of 1 shows that the two moved-from ones stay silent.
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
  // The subscription is still alive here, so this one call comes from the passed deadline and not
  // from the destructor.
  EXPECT_EQ(*probe.cancels, 1) << "the client learns that the request was given up";
  EXPECT_TRUE(sub.done());
}

TEST(TwsSubscription, CollectGivesUpAtItsLimit) {
  Probe probe;
  auto sub = probe.subscribe();
  probe.channel->push(1);
  // One message is there but no end, so after 30ms the whole call fails; the message already
  // received is not handed back as a short answer.
  auto partial = sub.collect(30ms);
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().kind, Error::Kind::Timeout);
  EXPECT_EQ(*probe.cancels, 1);
}

TEST(TwsSubscription, AFullQueueDropsTheOldestCountsAndReportsIt) {
  struct Case {
    const char* name;
    bool must_end;  // a request with a deadline (a snapshot), or a stream
  };
  for (const Case c : {Case{"a stream", false}, Case{"a snapshot", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Ten seconds is far beyond the test's run time: the deadline is there to mark a request that
    // must end, not to expire.
    if (c.must_end) deadline = std::chrono::steady_clock::now() + 10s;
    auto channel = std::make_shared<Channel<int>>(
        "reqTest", deadline, [&](std::string_view line) { lines.emplace_back(line); }, 3);
    Subscription<int> sub(channel, [] {});
    // push() returns true even when it drops something, because the new message is taken and the
    // oldest one goes. With room for 3, push 4 causes drop 1, push 13 causes drop 10, and 14 - 3 =
    // 11 are lost in total.
    for (int i = 1; i <= 14; ++i) EXPECT_TRUE(channel->push(i));
    EXPECT_EQ(sub.dropped(), 11u);
    // One line at the first drop and one at the tenth, each naming the queue and the count.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "reqTest: more than 3 messages waiting to be taken; the oldest was dropped (1 dropped so far)");
    EXPECT_NE(lines[1].find("(10 dropped so far)"), std::string::npos) << lines[1];

    channel->complete();
    std::vector<int> got;
    for (;;) {
      auto item = sub.try_next();
      // Both endings leave the loop here: an error for the snapshot, an empty message for the
      // stream. The three surviving messages come out first in either case.
      if (!item || !*item) {
        if (c.must_end) {
          // An incomplete answer never passes as a complete one.
          ASSERT_FALSE(item.has_value());
          EXPECT_EQ(item.error().kind, Error::Kind::Overflow);
          EXPECT_NE(item.error().message.find("reqTest is incomplete: 11 of its messages were dropped (more than 3 were waiting"),
                    std::string::npos)
              << item.error().message;
        } else {
          ASSERT_TRUE(item.has_value());
          EXPECT_TRUE(sub.done());
        }
        break;
      }
      got.push_back(**item);
    }
    EXPECT_EQ(got, (std::vector<int>{12, 13, 14})) << "the newest stay, in order";
  }

  // Drops counted before the channel existed (the client's own backlog) count too.
  auto channel = std::make_shared<Channel<int>>("reqTest", std::chrono::steady_clock::now() + 10s);
  Subscription<int> sub(channel, [] {});
  // The queue itself never overflows here, yet the 5 reported drops alone make collect() fail.
  channel->add_dropped(5);
  channel->push(1);
  channel->complete();
  EXPECT_EQ(sub.dropped(), 5u);
  auto all = sub.collect(1s);
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().kind, Error::Kind::Overflow);
}
