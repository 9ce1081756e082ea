// A process that adds and saves events is killed with SIGKILL at random
// moments, over and over: what it was told was stored stays stored, and the
// store opens, answers and passes SQLite's integrity check.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "eventstore/QXStoreCoordinator.h"
#include "foundation/strings.h"
#include "store_support.h"

namespace {

TEST(QXEventStoreKill, AddsThatAnsweredYesSurviveAKill) {
  testsupport::SystemBus bus;
  ASSERT_TRUE(bus.ok());
  ledgora_test::StoreRoot root;
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::set<std::string> confirmed;
  std::string bundle = ledgora_test::makeApplicationBundle(root.home().root(), "com.qx.test.ledgora.churn");
  for (int round = 0; round < 25; ++round) {
    std::string output = root.home().root() + "/churn" + std::to_string(round) + ".txt";
    ledgora_test::ToolChild child({"churn", "SK"}, output, bundle, false);
    ASSERT_TRUE(child.waitFor("ready\n")) << child.output();
    // Somewhere from before the first add to well into the run.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
    child.process().kill(SIGKILL);
    ASSERT_TRUE(child.process().wait(std::chrono::seconds(10)));
    for (const auto& line : foundation::split(child.output(), "\n"))
      if (line.rfind("added ", 0) == 0) confirmed.insert(line.substr(6));
  }
  ASSERT_FALSE(confirmed.empty());

  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
  auto coordinator = std::make_shared<QXStoreCoordinator>(accessor);
  foundation::Error error;
  std::set<std::string> stored;
  for (const auto& event : coordinator->eventsWithPredicate(nullptr, &error)) stored.insert(event->identifier());
  EXPECT_EQ(error.domain(), "") << error.description();
  for (const auto& id : confirmed) EXPECT_TRUE(stored.count(id)) << id << " was added but is not stored";
  EXPECT_EQ(coordinator->countOfEventsForPredicate(nullptr), stored.size());
  EXPECT_EQ(ledgora_test::integrityCheck(root.storePath()), "ok");
}

}  // namespace
