// The distributed lock between real processes, its segment and its record.
#include "core/runtime/ADMDistributedLock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/ADMSharedMemory.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "testsupport/testsupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

// A lock name of this test alone, so parallel runs never meet.
std::string uniqueName(const std::string& tag) {
  static std::atomic<int> counter{0};
  return "qxtest-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

struct SegmentCleaner {
  std::string name;
  ~SegmentCleaner() {
    if (auto segment = ADMSharedMemory::segmentNameForName(name)) ::shm_unlink(segment->c_str());
  }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ADMSharedMemory, NamesAreFlatAndHyphenInsensitive) {
  EXPECT_EQ(ADMSharedMemory::segmentNameForName("a-b-c"), "/Q7XM3KD2VA.DMF.abc");
  EXPECT_EQ(ADMSharedMemory::segmentNameForName("abc"), ADMSharedMemory::segmentNameForName("a-b-c"));
  EXPECT_FALSE(ADMSharedMemory::segmentNameForName("a/b"));
  EXPECT_FALSE(ADMSharedMemory::segmentNameForName(std::string(300, 'x')));
  EXPECT_FALSE(ADMSharedMemory::initWithName(std::nullopt, 2));
  EXPECT_FALSE(ADMSharedMemory::initWithName(std::string("a/b"), 2));
  EXPECT_FALSE(ADMDistributedLock::lockWithName(std::string(300, 'x'))->lock());
  EXPECT_FALSE(ADMDistributedLock::lockWithName(std::nullopt));
}

TEST(ADMSharedMemory, RulesPayloadsAndInvalidate) {
  std::string name = uniqueName("shm");
  SegmentCleaner cleaner{name};
  EXPECT_FALSE(ADMSharedMemory::initWithName(name, ADMSharedMemory::kOpenExisting));
  EXPECT_FALSE(ADMSharedMemory::initWithName(name, 7));
  auto created = ADMSharedMemory::initWithName(name, ADMSharedMemory::kCreateNew);
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->isValid());
  EXPECT_FALSE(ADMSharedMemory::initWithName(name, ADMSharedMemory::kCreateNew));
  auto opened = ADMSharedMemory::initWithName(name, ADMSharedMemory::kOpenOrCreate);
  ASSERT_TRUE(opened);

  EXPECT_FALSE(opened->data());
  foundation::Data payload{1, 2, 3, 4, 5};
  EXPECT_TRUE(created->writeData(payload));
  EXPECT_EQ(opened->data(), payload);
  EXPECT_TRUE(created->writeData(foundation::Data(ADMSharedMemory::kMaxPayload, 7)));
  EXPECT_EQ(opened->data()->size(), ADMSharedMemory::kMaxPayload);
  EXPECT_FALSE(created->writeData(foundation::Data(ADMSharedMemory::kMaxPayload + 1, 7)));
  EXPECT_TRUE(created->writeData({}));
  EXPECT_FALSE(opened->data());
  EXPECT_NE(created->description().find("{name: /Q7XM3KD2VA.DMF."), std::string::npos);

  created->invalidate();
  EXPECT_EQ(created->sharedFileDescriptor(), -1);
  EXPECT_FALSE(created->isValid());
  EXPECT_FALSE(opened->isValid());
  EXPECT_TRUE(ADMSharedMemory::initWithName(name, ADMSharedMemory::kCreateNew));
}

// Another process may cut the segment: reading and writing it must not fault.
TEST(ADMSharedMemory, TruncatedSegmentCrashesNothing) {
  std::string name = uniqueName("cut");
  SegmentCleaner cleaner{name};
  auto memory = ADMSharedMemory::initWithName(name, ADMSharedMemory::kCreateNew);
  ASSERT_TRUE(memory && memory->writeData({9, 9}));
  ASSERT_EQ(::ftruncate(memory->sharedFileDescriptor(), 10), 0);
  EXPECT_FALSE(memory->data());
  EXPECT_FALSE(memory->writeData({1}));

  // A lock meeting such a segment breaks it once it is past the grace time.
  auto lock = ADMDistributedLock::lockWithName(name);
  lock->setRecordlessGraceInterval(0.0);
  lock->setLockTimeout(2.0);
  EXPECT_TRUE(lock->lock());
  EXPECT_TRUE(lock->unlock());
}

TEST(ADMLockingData, RoundTripsAndRefusesGarbage) {
  foundation::Date date(1234.5);
  auto data = ADMLockingData::dataWithDate(date, std::string("4242"));
  ASSERT_TRUE(data);
  auto record = ADMLockingData::lockingDataWithData(*data);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->date(), date);
  EXPECT_EQ(record->context(), "4242");
  EXPECT_FALSE(ADMLockingData::initWithDate(date, std::nullopt)->date());
  EXPECT_FALSE(ADMLockingData::lockingDataWithData({0xde, 0xad, 0xbe, 0xef}));
  EXPECT_FALSE(ADMLockingData::lockingDataWithData({}));
}

TEST(ADMEnvironment, ChecksProcessesByIdentifierAndShortName) {
  std::string comm = testsupport::readFile("/proc/self/comm");
  comm.erase(comm.find_last_not_of('\n') + 1);
  EXPECT_TRUE(ADMEnvironment::isRunningProcess(std::nullopt, ::getpid()));
  EXPECT_TRUE(ADMEnvironment::isRunningProcess(comm, ::getpid()));
  EXPECT_FALSE(ADMEnvironment::isRunningProcess(comm + "x", ::getpid()));
  EXPECT_FALSE(ADMEnvironment::isRunningProcess(std::nullopt, 0));
  EXPECT_FALSE(ADMEnvironment::isRunningProcess(std::nullopt, -1));

  // An ended process that nobody reaped yet is not running.
  ChildProcess child({"/bin/sh", "-c", "exit 0"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !ADMEnvironment::isRunningProcess(std::nullopt, child.pid()); }, 5s));
}

class ADMDistributedLockProcesses : public ::testing::Test {
 protected:
  testsupport::TempDir dir_{"qx-lock"};
  std::string name_ = uniqueName("lock");
  SegmentCleaner cleaner_{name_};

  ChildProcess startHelper(const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> argv{QX_LOCK_HELPER};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::startPeer(argv, dir_ / output, "locked");
  }
};

TEST_F(ADMDistributedLockProcesses, WaiterGetsTheLockRightAfterUnlock) {
  std::string release = dir_ / "release";
  auto holder = startHelper({"hold", name_, release}, "holder.out");
  ASSERT_TRUE(holder.started());

  auto lock = ADMDistributedLock::lockWithName(name_);
  lock->setLockTimeout(20.0);
  auto waiter = std::async(std::launch::async, [&] { return lock->lock(); });
  EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);

  testsupport::writeFile(release, "");
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::readFile(dir_ / "holder.out").find("unlocked") != std::string::npos; }, 10s));
  auto unlocked = std::chrono::steady_clock::now();
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  // One polling interval (0.05 s) and the scheduler's share.
  EXPECT_LT(secondsSince(unlocked), 0.5);
  EXPECT_EQ(holder.wait(5s), 0);
  EXPECT_TRUE(lock->unlock());
  EXPECT_FALSE(ADMSharedMemory::initWithName(name_, ADMSharedMemory::kOpenExisting));
}

TEST_F(ADMDistributedLockProcesses, KilledHolderIsBrokenWithoutWaiting) {
  DMLogCapture log;
  auto holder = startHelper({"die", name_}, "holder.out");
  ASSERT_TRUE(holder.started());
  holder.kill(SIGKILL);
  ASSERT_TRUE(holder.wait(5s));

  auto lock = ADMDistributedLock::lockWithName(name_);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(lock->lock());
  EXPECT_LT(secondsSince(start), 1.0);  // far below the 30 s lock timeout
  EXPECT_EQ(log.count("-[ADMDistributedLock lock]: distributed lock is broken"), 1u);
  EXPECT_TRUE(lock->unlock());
}

TEST_F(ADMDistributedLockProcesses, ManyContendersNeverHoldItTogether) {
  std::string counter = dir_ / "counter";
  testsupport::writeFile(counter, "0");
  constexpr int kProcesses = 5, kRounds = 30;
  std::vector<ChildProcess> children;
  for (int i = 0; i < kProcesses; ++i)
    children.emplace_back(std::vector<std::string>{QX_LOCK_HELPER, "count", name_, counter, std::to_string(kRounds)});
  for (auto& child : children) EXPECT_EQ(child.wait(60s), 0);
  EXPECT_EQ(testsupport::readFile(counter), std::to_string(kProcesses * kRounds));
}

TEST(ADMDistributedLock, LiveHolderOlderThanTimeoutIsBroken) {
  DMLogCapture log;
  std::string name = uniqueName("old");
  SegmentCleaner cleaner{name};
  auto first = ADMDistributedLock::lockWithName(name);
  auto second = ADMDistributedLock::lockWithName(name);
  // The age counts from the first holder's record, written inside its lock().
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(first->lock());
  // Long enough that a loaded machine still polls within the 2 x timeout.
  second->setLockTimeout(0.5);
  second->setLockPollingTimeInterval(0.01);
  EXPECT_TRUE(second->lock());
  EXPECT_GE(secondsSince(start), 0.49);

  // The first holder's unlock finds another record and leaves it alone.
  EXPECT_TRUE(first->unlock());
  EXPECT_EQ(log.count("-[ADMDistributedLock unlock] : the lock has already been broken by somebody else. Using of "
                      "a shared resource could be unsafe"),
            1u);
  EXPECT_TRUE(ADMSharedMemory::initWithName(name, ADMSharedMemory::kOpenExisting));
  EXPECT_TRUE(second->unlock());
  EXPECT_FALSE(ADMSharedMemory::initWithName(name, ADMSharedMemory::kOpenExisting));
}

// Writes the record of a holder that has ended, as a dead process leaves it.
void leaveDeadRecord(const std::string& name) {
  ChildProcess ended({"/bin/true"});
  ended.wait(5s);
  auto memory = ADMSharedMemory::initWithName(name, ADMSharedMemory::kCreateNew);
  ASSERT_TRUE(memory);
  memory->writeData(*ADMLockingData::dataWithDate(foundation::Date::now(), std::to_string(ended.pid())));
}

TEST(ADMDistributedLock, BreakRetriesBoundTheBreaksOfOneCall) {
  DMLogCapture log;
  std::string name = uniqueName("retries");
  SegmentCleaner cleaner{name};
  auto lock = ADMDistributedLock::lockWithName(name);
  lock->setLockPollingTimeInterval(0.01);
  // Each break is followed by another stale lock of a process that ended.
  lock->setAfterBreakForTesting([&] { leaveDeadRecord(name); });
  leaveDeadRecord(name);

  lock->setBreakRetries(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock->lock());
  EXPECT_LT(secondsSince(start), 1.0);  // gives up at once, not after the timeout
  EXPECT_EQ(log.count("-[ADMDistributedLock lock]: distributed lock is broken"), 1u);
  EXPECT_EQ(log.count("-[ADMDistributedLock lock]: timeout. Lock hasn't been acquired"), 1u);

  // With two breaks allowed the third stale lock still stops it; without a
  // limit it keeps breaking until the hook stops leaving records.
  lock->setBreakRetries(2);
  EXPECT_FALSE(lock->lock());
  EXPECT_EQ(log.count("-[ADMDistributedLock lock]: distributed lock is broken"), 3u);
  int left = 3;
  lock->setAfterBreakForTesting([&] { if (--left > 0) leaveDeadRecord(name); });
  lock->setBreakRetries(0);
  EXPECT_TRUE(lock->lock());
  EXPECT_TRUE(lock->unlock());
}

TEST(ADMDistributedLock, FreshRecordlessSegmentIsNotBroken) {
  std::string name = uniqueName("fresh");
  SegmentCleaner cleaner{name};
  // A segment just created, its record not written yet.
  auto taken = ADMSharedMemory::initWithName(name, ADMSharedMemory::kCreateNew);
  ASSERT_TRUE(taken);
  auto lock = ADMDistributedLock::lockWithName(name);
  lock->setLockTimeout(0.15);
  lock->setLockPollingTimeInterval(0.01);
  EXPECT_FALSE(lock->lock());  // gives up after 0.3 s, within the 1 s grace
  EXPECT_TRUE(taken->isValid());
  // Past the grace time it counts as left by a dead process.
  lock->setRecordlessGraceInterval(0.0);
  EXPECT_TRUE(lock->lock());
  EXPECT_TRUE(lock->unlock());
}

TEST(ADMDistributedLock, HyphensNameTheSameLock) {
  std::string name = uniqueName("hy");
  SegmentCleaner cleaner{name};
  auto plain = ADMDistributedLock::lockWithName(name);
  std::string hyphenated = name;
  hyphenated.insert(3, "-");
  auto other = ADMDistributedLock::lockWithName(hyphenated);
  ASSERT_TRUE(plain->lock());
  other->setLockTimeout(0.3);
  other->setLockPollingTimeInterval(0.01);
  // It waits for the lock the other name holds, until that is too old.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(other->lock());
  EXPECT_GE(secondsSince(start), 0.29);
  EXPECT_TRUE(other->unlock());
  EXPECT_FALSE(ADMSharedMemory::initWithName(name, ADMSharedMemory::kOpenExisting));
}

}  // namespace
