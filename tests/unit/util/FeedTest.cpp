/*
 * Tests Feed, which hands published values to subscribers by posting to its executor rather than
 * calling them inside publish. Deliveries keep publish order across all subscribers. A
 * subscription ends when its Subscription object is reset or destroyed, and a delivery already
 * posted then finds no subscriber.
 */
#include "util/Feed.h"

#include <gtest/gtest.h>

#include "support/LoopTest.h"

namespace qm {
namespace {

class FeedTest : public test::LoopTest {};

TEST_F(FeedTest, DeliversInOrderToEverySubscriberAfterPublishReturns) {
  std::vector<std::string> seen;
  call([&] {
    auto feed = std::make_shared<Feed<int>>(executor());
    auto a = std::make_shared<Subscription>(feed->subscribe([&](int v) { seen.push_back("a" + std::to_string(v)); }));
    auto b = std::make_shared<Subscription>(feed->subscribe([&](int v) { seen.push_back("b" + std::to_string(v)); }));
    feed->publish(1);
    feed->publish(2);
    EXPECT_TRUE(seen.empty()) << "delivery must not run inside publish";
    // Keep everything alive until the posted deliveries have run.
    boost::asio::post(executor(), [feed, a, b] {});
  });
  // Running an empty job through the loop comes after the posted deliveries, so their results are
  // visible on the next line.
  call([] {});
  // Every subscriber gets a value before any subscriber gets the next one.
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

TEST_F(FeedTest, EndedSubscriptionReceivesNothingMore) {
  std::vector<int> seen;
  call([&] {
    auto feed = std::make_shared<Feed<int>>(executor());
    auto sub = std::make_shared<Subscription>(feed->subscribe([&](int v) { seen.push_back(v); }));
    feed->publish(1);
    sub->reset();  // already posted, but no longer subscribed
    feed->publish(2);
    // Resetting the Subscription removes the subscriber at once.
    EXPECT_EQ(feed->subscriberCount(), 0u);
    // Keeps the feed alive until the delivery of 1 has run, so its being dropped is actually
    // exercised.
    boost::asio::post(executor(), [feed] {});
  });
  call([] {});
  EXPECT_TRUE(seen.empty());
}

TEST_F(FeedTest, SubscriptionEndsWithItsObject) {
  call([&] {
    Feed<int> feed(executor());
    {
      auto sub = feed.subscribe([](int) {});
      EXPECT_EQ(feed.subscriberCount(), 1u);
    }
    EXPECT_EQ(feed.subscriberCount(), 0u);
  });
}

}  // namespace
}  // namespace qm
