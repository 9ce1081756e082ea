// Message queues: order, one delivery step per signal, deliveries across
// threads, invalidation; and running a mode once with a time limit.
#include "core/runtime/ADMMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "core/runtime/DMRunLoopExtension.h"
#include "foundation/clock.h"
#include "foundation/run_loop_observer.h"
#include "foundation/run_loop_source.h"
#include "foundation/thread.h"

using foundation::Date;
using foundation::RunLoop;
using foundation::RunResult;

namespace {

// Records a value before calling the hook, so the order in received holds even when the hook
// queues more. The queues here must carry int objects, because any_cast throws on another type.
struct Target {
  void messageQueueHasObject(ADMMessageQueue& queue, std::any& object) {
    received.push_back(std::any_cast<int>(object));
    if (onReceive) onReceive(queue, std::any_cast<int>(object));
  }
  std::vector<int> received;
  std::function<void(ADMMessageQueue&, int)> onReceive;
};

TEST(ADMMessageQueue, ObjectsQueuedBeforeSchedulingArriveInOneStep) {
  Target target;
  auto queue = ADMMessageQueue::initWithTarget(&target, &Target::messageQueueHasObject);
  ASSERT_NE(queue, nullptr);
  for (int i : {1, 2, 3}) queue->addObject(i);
  EXPECT_FALSE(queue->isEmpty());
  auto loop = RunLoop::current();
  // The objects were added while there was no run loop to wake, so scheduling itself has to signal
  // for them. As the run below has no time limit, a missed signal would hang the test. Each test
  // uses a mode name of its own, which keeps its sources apart from the others on this thread's
  // loop.
  queue->scheduleInRunLoop(loop, "mq-before");
  EXPECT_EQ(queue->runLoops().size(), 1u);
  // One handled source delivers all three, in order.
  EXPECT_EQ(loop->runMode("mq-before", Date::distantFuture(), true), RunResult::HandledSource);
  EXPECT_EQ(target.received, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(queue->isEmpty());
  // The run loop's source keeps a scheduled queue alive, and this queue calls a target on the
  // test's stack, so it is ended before the target goes away.
  queue->invalidate();
}

TEST(ADMMessageQueue, ObjectAddedDuringADeliveryArrivesInTheSameStep) {
  Target target;
  auto queue = ADMMessageQueue::initWithTarget(&target, &Target::messageQueueHasObject);
  // Only the value 1 queues another object; reacting to every value would feed the same delivery
  // without end. The 10 goes behind the 2 already waiting, which gives 1, 2, 10.
  target.onReceive = [](ADMMessageQueue& q, int value) {
    if (value == 1) q.addObject(10);
  };
  auto loop = RunLoop::current();
  queue->scheduleInRunLoop(loop, "mq-during");
  queue->addObject(1);
  queue->addObject(2);
  EXPECT_EQ(loop->runMode("mq-during", Date::distantFuture(), true), RunResult::HandledSource);
  EXPECT_EQ(target.received, (std::vector<int>{1, 2, 10}));
  // Nothing is left signalled: the next run only times out.
  EXPECT_EQ(loop->runMode("mq-during", Date::now().addingTimeInterval(0.02), true), RunResult::TimedOut);
  queue->invalidate();
}

TEST(ADMMessageQueue, DeliversInOrderAcrossThreads) {
  constexpr int kProducers = 4, kEach = 500;
  std::map<int, std::vector<int>> perProducer;
  int deliveries = 0;
  // Runs inside runMode on the test's own thread, so the map and the counter need no lock although
  // four threads add objects.
  auto queue = ADMMessageQueue::initWithInvocation([&](ADMMessageQueue&, std::any& object) {
    int v = std::any_cast<int>(object);
    // Each number carries its producer: 1203 / 500 is 2 and the remainder is 203, so it is object
    // 203 of producer 2.
    perProducer[v / kEach].push_back(v % kEach);
    ++deliveries;
  });
  auto loop = RunLoop::current();
  queue->scheduleInRunLoop(loop, "mq-threads");
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) queue->addObject(p * kEach + i);
    });
  int steps = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The short runs let the loop look at the real-time limit again, so a lost object ends in a
  // failed count after about ten seconds and not in a hang.
  while (deliveries < kProducers * kEach && std::chrono::steady_clock::now() < end) {
    if (loop->runMode("mq-threads", Date::now().addingTimeInterval(0.1), true) == RunResult::HandledSource) ++steps;
  }
  // The join comes before the first fatal assertion, because leaving the test with a thread not
  // yet joined would end the whole process.
  for (auto& t : producers) t.join();
  ASSERT_EQ(deliveries, kProducers * kEach);
  for (auto& [producer, values] : perProducer) {
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kEach)) << producer;
    // Only the order within one producer is fixed; objects of different producers may mix freely.
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(values[i], i) << "producer " << producer;
  }
  EXPECT_LT(steps, kProducers * kEach) << "bursts share a wake-up";
  queue->invalidate();
}

TEST(ADMMessageQueue, DeliversOnTheScheduledThreadOnly) {
  auto worker = foundation::Thread::startWithRunLoop("mq-consumer");
  std::atomic<int> received{0};
  std::atomic<bool> onWorker{true};
  auto queue = ADMMessageQueue::initWithInvocation([&](ADMMessageQueue&, std::any&) {
    // Stays false once a single delivery has run on another thread. The flag and the counter are
    // atomic because the test thread reads them while the worker writes.
    onWorker = onWorker && worker->isCurrent();
    ++received;
  });
  queue->scheduleInRunLoop(worker->runLoop(), foundation::kDefaultRunLoopMode);
  for (int i = 0; i < 20; ++i) queue->addObject(i);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (received < 20 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_EQ(received, 20);
  EXPECT_TRUE(onWorker);
  queue->removeFromRunLoop(worker->runLoop(), foundation::kDefaultRunLoopMode);
  EXPECT_TRUE(queue->runLoops().empty());
  queue->invalidate();
  // The worker's run loop goes on until it is told to stop, so the wait has to come second.
  worker->stop();
  worker->waitUntilFinished();
}

TEST(ADMMessageQueue, InvalidationAndRefusedConstruction) {
  Target target;
  // The type is spelled out because it cannot be worked out from a null pointer.
  EXPECT_EQ(ADMMessageQueue::initWithTarget<Target>(nullptr, &Target::messageQueueHasObject), nullptr);
  EXPECT_EQ(ADMMessageQueue::initWithInvocation(nullptr), nullptr);

  auto queue = ADMMessageQueue::initWithTarget(&target, &Target::messageQueueHasObject);
  auto loop = RunLoop::current();
  queue->scheduleInRunLoop(loop, "mq-invalid");
  std::weak_ptr<ADMMessageQueue> watch = queue;
  queue->addObject(1);
  queue.reset();
  EXPECT_FALSE(watch.expired()) << "its run-loop source keeps it alive";
  // The pointer from lock() holds the queue for the length of the call. Invalidation drops the
  // source's reference, so the queue is gone when this statement ends.
  watch.lock()->invalidate();
  EXPECT_TRUE(watch.expired());

  queue = ADMMessageQueue::initWithTarget(&target, &Target::messageQueueHasObject);
  queue->addObject(1);
  // This queue was never scheduled, so invalidation throws away the waiting object and does not
  // deliver it.
  queue->invalidate();
  EXPECT_TRUE(queue->isEmpty());
  queue->addObject(2);
  EXPECT_TRUE(queue->isEmpty()) << "ignored once invalid";
  EXPECT_FALSE(queue->isValid());
  EXPECT_EQ(queue->CFSource(), nullptr);
  queue->addObject(std::any());
  // The loop was not run in this test, so even the object of the first, scheduled queue never
  // reached the target.
  EXPECT_TRUE(target.received.empty());
}

TEST(ADMQueueMessage, NameOrObjectRequired) {
  // With neither a name nor an object there is nothing to send, and no message is made. Either one
  // alone is enough.
  EXPECT_EQ(ADMQueueMessage::queueMessageWithName(std::nullopt, std::any()), nullptr);
  auto named = ADMQueueMessage::queueMessageWithName("didFinish");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(*named->name(), "didFinish");
  EXPECT_FALSE(named->object().has_value());
  auto withObject = ADMQueueMessage::queueMessageWithObject(5);
  ASSERT_NE(withObject, nullptr);
  EXPECT_EQ(std::any_cast<int>(withObject->object()), 5);
}

TEST(DMRunLoopExtension, RefusesWithoutRunning) {
  auto loop = RunLoop::current();
  // A limit of zero or less is refused with false. A run that simply reaches its limit returns
  // true, so the result tells the two apart.
  EXPECT_FALSE(com_qx_dmf_runMode(*loop, "rm-refuse", 0));
  EXPECT_FALSE(com_qx_dmf_runMode(*loop, "rm-refuse", -1.0));
  EXPECT_FALSE(com_qx_dmf_runMode(*loop, "", 1.0));
}

TEST(DMRunLoopExtension, ReturnsAfterItsTimeoutOnTheManualClock) {
  auto clock = std::make_shared<foundation::ManualClock>(Date(1000), false);
  foundation::setCurrentClock(clock);
  std::atomic<bool> returned{false}, running{false};
  // Starts as true so that the test fails unless the mover thread really stores its finding.
  bool returnedEarly = true;
  // The limit is taken from the clock when the run starts: the clock moves
  // only once the run is under way.
  auto entry = foundation::RunLoopObserver::create(foundation::RunLoopActivity::Entry, false, 0,
                                                   [&](foundation::RunLoopObserver&, foundation::RunLoopActivity) {
                                                     running = true;
                                                   });
  // The observer has to be in place before the run starts: it is what releases the mover, and
  // without it the clock would stand still and the run would not end.
  RunLoop::current()->addObserver(entry, "rm-manual");
  std::thread mover([&] {
    while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock->advance(0.9);
    // Real time for a run that ended too soon to return and set the flag. The clock then moves the
    // last 0.1 s to the full 1.0 s, which ends the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    returnedEarly = returned;
    clock->advance(0.1);
  });
  EXPECT_TRUE(com_qx_dmf_runMode(*RunLoop::current(), "rm-manual", 1.0));
  returned = true;
  // The join also makes the plain returnedEarly safe to read here, since the mover writes it.
  mover.join();
  EXPECT_FALSE(returnedEarly) << "still running 0.9 s into a 1.0 s limit";
  foundation::setCurrentClock(nullptr);
}

TEST(DMRunLoopExtension, ReturnsWithinAboutItsTimeoutInRealTime) {
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(com_qx_dmf_runMode(*RunLoop::current(), "rm-real", 0.1));
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Slightly under the 0.1 s limit to allow for rounding between the clocks. The upper bound is
  // wide for a loaded machine.
  EXPECT_GE(elapsed, 0.09);
  EXPECT_LT(elapsed, 1.0);
}

TEST(DMRunLoopExtension, ReturnsEarlyWhenASourceIsHandled) {
  auto loop = RunLoop::current();
  bool performed = false;
  auto source = foundation::RunLoopSource::create([&] { performed = true; });
  loop->addSource(source, "rm-early");
  // The thread takes its own copy of the source pointer, as nobody joins it. The signal may come
  // before or after the run starts, and the test must pass either way.
  std::thread([source] { source->signal(); }).detach();
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(com_qx_dmf_runMode(*loop, "rm-early", 30.0));
  EXPECT_TRUE(performed);
  // Far below the 30 s limit, so it was the handled source that ended the run and not the timeout.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5.0);
  source->invalidate();
}

}  // namespace
