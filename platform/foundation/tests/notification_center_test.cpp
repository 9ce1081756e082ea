// In-process notifications: matching by name and sender, removal during
// delivery, owners, and use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/notification_center.h"

using namespace foundation;

TEST(NotificationCenter, DeliversByNameAndSender) {
  NotificationCenter center;
  int senderA = 0, senderB = 0;
  struct Case {
    const char* name;
    const void* object;
  } observers[] = {
      {"Ping", nullptr},   // 0: Ping from anyone
      {"Ping", &senderA},  // 1: Ping from A
      {"", &senderB},      // 2: anything from B
      {"", nullptr},       // 3: everything
      {"Pong", nullptr},   // 4: Pong from anyone
  };
  std::vector<int> counts(std::size(observers), 0);
  // i is captured by value because the loop variable is gone when the posts arrive. counts is
  // captured by reference and must outlive the deliveries.
  for (std::size_t i = 0; i < std::size(observers); ++i)
    center.addObserverForName(observers[i].name, observers[i].object, [&, i](const Notification&) { ++counts[i]; });

  struct Post {
    const char* name;
    const void* object;
    // The counts add up over all posts and are not reset. The third post, Ping from B, reaches
    // observers 0, 2 and 3, turning {2, 1, 0, 2, 0} into {3, 1, 1, 3, 0}. A post without a sender
    // does not reach observer 1, which waits for A.
    std::vector<int> expected;  // counts after this post
  } posts[] = {
      {"Ping", nullptr, {1, 0, 0, 1, 0}},
      {"Ping", &senderA, {2, 1, 0, 2, 0}},
      {"Ping", &senderB, {3, 1, 1, 3, 0}},
      {"Pong", &senderA, {3, 1, 1, 4, 1}},
      {"Other", &senderB, {3, 1, 2, 5, 1}},
  };
  for (const auto& p : posts) {
    center.postNotificationName(p.name, p.object);
    EXPECT_EQ(counts, p.expected) << p.name;
  }
}

TEST(NotificationCenter, CarriesUserInfoAndTypedSender) {
  NotificationCenter center;
  class Sender : public Object {};
  auto sender = std::make_shared<Sender>();
  auto service = std::make_shared<Sender>();
  auto error = std::make_shared<const Error>("Domain", 3);
  std::shared_ptr<Sender> seen, seenService;
  std::shared_ptr<const Error> seenError;
  std::int64_t code = 0;
  // The observer is registered with the raw address and the post passes the shared pointer; both
  // name the same sender, so they match.
  center.addObserverForName("Done", sender.get(), [&](const Notification& n) {
    seen = n.objectAs<Sender>();
    code = n.userInfo().get("code").integerValue();
    seenService = n.userInfo().get("DMServiceInfoKey").objectAs<Sender>();
    seenError = n.userInfo().get("error").objectAs<const Error>();
  });
  center.postNotificationName("Done", sender, {{"code", 7}, {"DMServiceInfoKey", service}, {"error", error}});
  EXPECT_EQ(seen, sender);
  EXPECT_EQ(code, 7);
  // Objects arrive as themselves, not as copies or descriptions.
  EXPECT_EQ(seenService, service);
  EXPECT_EQ(seenError, error);
  // A property-list dictionary still serves as user information.
  center.postNotificationName("Done", sender, Dictionary{{"code", 8}});
  EXPECT_EQ(code, 8);
  // The second post had no such key, so the callback overwrote the earlier pointer with null. User
  // information does not carry over from one post to the next.
  EXPECT_FALSE(seenService);
}

TEST(NotificationCenter, RemovalAndAdditionDuringDelivery) {
  NotificationCenter center;
  std::vector<std::string> log;
  // Declared before the callbacks, which capture them by reference. second gets its value after
  // the first callback is created but before the post that runs it.
  ObserverToken first, second, added;
  first = center.addObserverForName("N", nullptr, [&](const Notification&) {
    log.push_back("first");
    // Removal waits for a callback running on another thread, but here it is called from inside
    // the callback itself, where waiting would never end.
    center.removeObserver(first);   // itself
    center.removeObserver(second);  // a later one
    added = center.addObserverForName("N", nullptr, [&](const Notification&) { log.push_back("added"); });
  });
  second = center.addObserverForName("N", nullptr, [&](const Notification&) { log.push_back("second"); });
  center.postNotificationName("N");
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));  // neither the removed nor the added one
  center.postNotificationName("N");
  EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, OwnersRemoveAllOrByNameAndWeakOwnersExpire) {
  NotificationCenter center;
  int owner = 0, count = 0;
  center.addObserver(&owner, [&](const Notification&) { ++count; }, "A");
  center.addObserver(&owner, [&](const Notification&) { ++count; }, "B");
  center.addObserver(&owner, [&](const Notification&) { ++count; }, "C");
  // Drops one of the owner's three registrations. Posting A then adds nothing and B adds one,
  // hence the count of 1; removal without a name clears the rest, C included.
  center.removeObserver(&owner, "A");
  center.postNotificationName("A");
  center.postNotificationName("B");
  EXPECT_EQ(count, 1);
  center.removeObserver(&owner);
  center.postNotificationName("C");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(center.observerCount(), 0u);

  struct Listener {
    int heard = 0;
  };
  auto listener = std::make_shared<Listener>();
  // The callback gets the listener as an argument. Capturing the shared pointer instead would keep
  // the listener alive, and the registration would never expire.
  center.addObserver<Listener>(listener, [](Listener& l, const Notification&) { ++l.heard; }, "X");
  center.postNotificationName("X");
  EXPECT_EQ(listener->heard, 1);
  listener.reset();
  center.postNotificationName("X");  // skipped and dropped
  EXPECT_EQ(center.observerCount(), 0u);

  // The scoped form removes itself.
  {
    ScopedNotificationObserver scoped(center, center.addObserverForName("Y", nullptr, [&](const Notification&) { ++count; }));
    center.postNotificationName("Y");
  }
  center.postNotificationName("Y");
  EXPECT_EQ(count, 2);
}

TEST(NotificationCenter, ConcurrentPostsAddsAndRemovals) {
  NotificationCenter center;
  std::atomic<int> heard{0};
  center.addObserverForName("Tick", nullptr, [&](const Notification&) { heard.fetch_add(1); });
  std::atomic<bool> stop{false};
  // Adds and removes an observer without pause, so the list keeps changing while the posters walk
  // through it.
  std::thread churn([&] {
    while (!stop.load()) {
      auto t = center.addObserverForName("Tick", nullptr, [](const Notification&) {});
      center.removeObserver(t);
    }
  });
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i)
    posters.emplace_back([&] {
      for (int k = 0; k < 2000; ++k) center.postNotificationName("Tick");
    });
  for (auto& t : posters) t.join();
  // Set after the posters have finished, so the changes go on during all the posts.
  stop = true;
  churn.join();
  // The exact total of 8000 shows that no delivery was lost or doubled. The churn thread removes
  // each observer it adds, which leaves the first one alone.
  EXPECT_EQ(heard.load(), 4 * 2000);
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, RemovalWaitsForACallbackRunningOnAnotherThread) {
  NotificationCenter center;
  // inside tells the test that the callback has begun. Without waiting for it, the removal could
  // come before the delivery, and finished would still be false.
  std::atomic<bool> inside{false}, finished{false};
  auto token = center.addObserverForName("Slow", nullptr, [&](const Notification&) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  std::thread poster([&] { center.postNotificationName("Slow"); });
  while (!inside.load()) std::this_thread::yield();
  // Falls within the 50 ms sleep, as a rule. finished is set at the very end of the callback, so
  // it can be relied on afterwards only if the removal blocks until then.
  center.removeObserver(token);
  EXPECT_TRUE(finished.load());  // the owner may go away now
  poster.join();
}
