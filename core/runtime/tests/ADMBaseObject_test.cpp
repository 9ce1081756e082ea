// Base objects and their shared instances, allocators, locks, time stamps and
// the object cache.
#include "core/runtime/ADMBaseObject.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "DMLogCapture.h"
#include "core/runtime/ADMAbsoluteTime.h"
#include "core/runtime/ADMAllocator.h"
#include "core/runtime/ADMObjectCache.h"
#include "core/runtime/ADMPOSIXMutex.h"
#include "core/runtime/detail/DMCoreInit.h"
#include "foundation/clock.h"
#include "foundation/release_pool.h"

namespace {

class Manager : public ADMBaseObject {};
class SpecialManager : public Manager {};
class Unrelated : public ADMBaseObject {};

TEST(ADMBaseObject, SharedInstancesPerClass) {
  EXPECT_EQ(ADMBaseObject::sharedInstance<Manager>(), nullptr) << "never made by asking";
  auto made = ADMBaseObject::createSharedInstance<Manager>();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ADMBaseObject::createSharedInstance<Manager>(), made);
  EXPECT_EQ(ADMBaseObject::sharedInstance<Manager>(), made);

  auto special = ADMBaseObject::createSharedInstance<SpecialManager>();
  EXPECT_NE(static_cast<Manager*>(special.get()), made.get()) << "a subclass has its own";
  EXPECT_EQ(ADMBaseObject::sharedInstance<Manager>(), made);

  // Only an instance of the class or of a subclass can be installed.
  EXPECT_FALSE(ADMBaseObject::associateSharedInstance<Manager>(std::make_shared<Unrelated>()));
  EXPECT_EQ(ADMBaseObject::sharedInstance<Manager>(), made);
  auto replacement = std::make_shared<SpecialManager>();
  EXPECT_TRUE(ADMBaseObject::associateSharedInstance<Manager>(replacement));
  EXPECT_EQ(ADMBaseObject::sharedInstance<Manager>().get(), replacement.get());

  std::weak_ptr<Manager> watch = ADMBaseObject::sharedInstance<Manager>();
  replacement.reset();
  ADMBaseObject::destroySharedInstance<Manager>();
  EXPECT_EQ(ADMBaseObject::sharedInstance<Manager>(), nullptr);
  EXPECT_TRUE(watch.expired()) << "the class held the only reference";
  ADMBaseObject::destroySharedInstance<SpecialManager>();
}

TEST(ADMBaseObject, ThreadsAskingAtOnceGetOneInstance) {
  class Counted : public ADMBaseObject {};
  std::vector<std::shared_ptr<Counted>> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = ADMBaseObject::createSharedInstance<Counted>(); });
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_EQ(s, seen[0]);
  ADMBaseObject::destroySharedInstance<Counted>();
}

TEST(ADMAllocator, TrackedDetachedAndAutoreleasedBlocks) {
  auto object = std::make_shared<Manager>();
  ASSERT_NE(object->allocator(), nullptr) << "each object has its own";
  ADMAllocator& allocator = *object->allocator();

  void* tracked = allocator.allocateWithSize(64);
  ASSERT_NE(tracked, nullptr);
  EXPECT_EQ(allocator.cache().count(tracked), 1u);
  EXPECT_TRUE(allocator.deallocate(tracked));
  EXPECT_FALSE(allocator.deallocate(tracked)) << "no longer tracked";
  EXPECT_FALSE(allocator.deallocate(nullptr));

  void* detached = allocator.allocateDetachedWithSize(16);
  ASSERT_NE(detached, nullptr);
  EXPECT_FALSE(allocator.deallocate(detached)) << "the caller owns it";
  std::free(detached);

  auto* zeroed = static_cast<unsigned char*>(allocator.allocateWithSize(4, 8));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(zeroed[i], 0);
  EXPECT_EQ(allocator.allocateWithSize(SIZE_MAX / 2, 4), nullptr) << "an overflowing product is refused";
  EXPECT_EQ(allocator.cache().size(), 1u) << "nothing tracked for a failed allocation";
  // The zero-filled block is freed with the allocator (ASan would report a leak).

  {
    foundation::ReleasePool pool;
    void* autoreleased = allocator.allocateAutoreleasedWithSize(8, 8);
    ASSERT_NE(autoreleased, nullptr);
    EXPECT_FALSE(allocator.deallocate(autoreleased)) << "the pool frees it";
    EXPECT_EQ(pool.count(), 1u);
  }
}

TEST(ADMDeallocAction, RunsOnceWhenDestroyed) {
  EXPECT_EQ(ADMDeallocAction::initWithBlock(nullptr), nullptr);
  int runs = 0;
  {
    foundation::ReleasePool pool;
    ADMDeallocAction::deallocActionWithBlock([&] { ++runs; });
    EXPECT_EQ(runs, 0);
  }
  EXPECT_EQ(runs, 1);
}

TEST(ADMPOSIXMutex, PlainAndRecursiveResults) {
  auto plain = ADMPOSIXMutex::newMutex();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->lock(), 0);
  int fromOtherThread = -1;
  std::thread([&] { fromOtherThread = plain->trylock(); }).join();
  EXPECT_EQ(fromOtherThread, EBUSY);
  EXPECT_EQ(plain->trylock(), EBUSY) << "a plain mutex is not re-entered";
  EXPECT_EQ(plain->unlock(), 0);

  auto recursive = ADMPOSIXMutex::newRecursiveMutex();
  ASSERT_NE(recursive, nullptr);
  EXPECT_EQ(recursive->lock(), 0);
  EXPECT_EQ(recursive->trylock(), 0);
  EXPECT_EQ(recursive->unlock(), 0);
  int busyElsewhere = -1;
  std::thread([&] { busyElsewhere = recursive->trylock(); }).join();
  EXPECT_EQ(busyElsewhere, EBUSY) << "still held once";
  EXPECT_EQ(recursive->unlock(), 0);
}

TEST(ADMBinarySemaphore, OneThreadClosesAnotherOpens) {
  ADMBinarySemaphore gate;
  EXPECT_EQ(gate.lock(), 0);
  EXPECT_EQ(gate.trylock(), EBUSY);
  std::thread opener([&] { EXPECT_EQ(gate.unlock(), 0); });
  EXPECT_EQ(gate.lock(), 0) << "waits until the other thread opens it";
  opener.join();
  EXPECT_EQ(gate.unlock(), 0);
  EXPECT_EQ(gate.unlock(), 0) << "opening an open gate changes nothing";
  EXPECT_EQ(gate.trylock(), 0);
  EXPECT_EQ(gate.trylock(), EBUSY);
}

TEST(ADMAbsoluteTime, IntervalsFromMonotonicTicks) {
  EXPECT_EQ(ADMAbsoluteTime::coefficient(), 1u);
  auto now = ADMAbsoluteTime::currentTime();
  double sinceNow = ADMAbsoluteTime::intervalSince(now);
  EXPECT_GE(sinceNow, 0.0);
  EXPECT_LT(sinceNow, 0.5);
  ADMAbsoluteTime earlier;
  earlier.setTimeStamp(earlier.timeStamp() - 1000000000ull);
  EXPECT_NEAR(ADMAbsoluteTime::intervalSince(earlier), 1.0, 0.25);
}

TEST(ADMObjectCache, AgeCheckKeepsEntriesStored) {
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(5000));
  foundation::setCurrentClock(clock);
  auto cache = ADMObjectCache::objectCache();
  cache->cacheObject(std::string("en_US"), std::string("LanguageIdentifier"));
  clock->advance(2.0);
  const struct {
    double interval;
    bool answered;
  } rows[] = {{5.0, true}, {1.0, false}, {2.0, true} /* exactly as old still counts */, {5.0, true}};
  for (const auto& row : rows) {
    std::any got = cache->cachedObjectForKey(std::string("LanguageIdentifier"), row.interval);
    EXPECT_EQ(got.has_value(), row.answered) << row.interval;
    if (row.answered) {
      EXPECT_EQ(std::any_cast<std::string>(got), "en_US");
    }
  }
  cache->cacheObject(std::string("de_DE"), std::string("LanguageIdentifier"));
  EXPECT_EQ(std::any_cast<std::string>(cache->cachedObjectForKey(std::string("LanguageIdentifier"), 0.0)), "de_DE");
  cache->cacheObject(std::any(), std::string("LanguageIdentifier"));
  EXPECT_TRUE(cache->cachedObjectForKey(std::string("LanguageIdentifier"), 1.0).has_value()) << "no object, no change";
  cache->removeObjectForKey("LanguageIdentifier");
  EXPECT_FALSE(cache->cachedObjectForKey(std::string("LanguageIdentifier"), 100.0).has_value());
  cache->cacheObject(1, std::string("a"));
  cache->cacheObject(2, std::string("b"));
  cache->removeAllObjects();
  EXPECT_FALSE(cache->cachedObjectForKey(std::string("a"), 100.0).has_value());
  foundation::setCurrentClock(nullptr);
}

TEST(ADMObjectCache, MissingKeyIsRefusedAndLogged) {
  DMLogCapture log;
  auto cache = ADMObjectCache::objectCache();
  cache->cacheObject(std::string("x"), std::nullopt);
  EXPECT_FALSE(cache->cachedObjectForKey(std::nullopt, 100.0).has_value());
  EXPECT_EQ(log.count("Invalid key specified"), 2u);
}

TEST(DMCoreInit, RanWhenTheLibraryWasLoaded) {
  EXPECT_TRUE(DMCoreInitHasRun());
  DMCoreInit();  // later calls do nothing
}

}  // namespace
