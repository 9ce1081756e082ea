// The discovery engine and the discovering factory over a real plug-in
// bundle: a scripted session (tests/plugins/scripted_discovery.cpp) that
// reports services found and removed at given delays on the shared
// discovery thread.
#include "core/device/ADMBaseDiscovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMDiscoveringFactory.h"
#include "core/device/ADMServiceDiscoveryBase.h"
#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMPlugInManager.h"
#include "core/runtime/detail/DMPlugInTesting.h"
#include "foundation/clock.h"
#include "foundation/notification_center.h"
#include "foundation/property_list.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

using foundation::Array;
using foundation::Dictionary;

namespace {

// Runs discoveries through a plug-in that plays a script of found and removed services, and
// compares what the delegate heard with an exact list. The fixture builds the plug-in bundle in a
// temporary folder; make passes the script and a journal path to the session as discovery
// parameters. Two records are checked: Recorder holds the messages to the delegate, and the
// journal file holds the starts and stops of sessions. Messages to a scheduled discovery wait for
// its run loop, so tests run that loop until an awaited event is there.
constexpr const char* kScripted = "QXScripted";

// What a delegate received, in order: "start", "stop", "find <uri>",
// "remove <uri>", "refused <why>", "filter".
class Recorder final : public ADMDiscoveryDelegate {
 public:
  void discoveryWillStart(ADMDiscovery&) override { add("start"); }
  void discoveryDidStop(ADMDiscovery&) override { add("stop"); }
  void discoveryDidFindService(ADMDiscovery&, const std::shared_ptr<ADMServiceInfo>& s) override {
    add("find " + s->uri().value_or(""));
  }
  void discoveryDidRemoveService(ADMDiscovery&, const std::shared_ptr<ADMServiceInfo>& s) override {
    add("remove " + s->uri().value_or(""));
  }
  void discoveryDidNotDiscover(ADMDiscovery&, const Dictionary& error) override {
    add("refused " + error.get(kDMErrorDescription).stringValue());
  }
  void discoveryFilterDidChange(ADMDiscovery&) override { add("filter"); }

  std::vector<std::string> events() const {
    // Messages may arrive on another thread than the test's, so the list is copied under the lock
    // and compared outside it.
    std::lock_guard guard(lock_);
    return events_;
  }
  bool has(const std::string& event) const {
    // Goes through events(), which takes the lock itself; holding it here as well would deadlock,
    // as std::mutex is not recursive.
    auto all = events();
    return std::find(all.begin(), all.end(), event) != all.end();
  }

 private:
  void add(std::string event) {
    std::lock_guard guard(lock_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex lock_;
  std::vector<std::string> events_;
};

// One script entry: the service at uri appears, or disappears when removed is set, at seconds
// after the session schedules its script.
Dictionary step(double at, const std::string& uri, bool removed = false) {
  return Dictionary{{"at", at}, {"uri", uri}, {"removed", removed}};
}

std::vector<std::string> uris(const DMServiceInfoList& services) {
  std::vector<std::string> out;
  for (const auto& s : services) out.push_back(s->uri().value_or(""));
  // Sorted, so that comparisons do not depend on the order in which services were found.
  std::sort(out.begin(), out.end());
  return out;
}

// Fixture for the discovery tests. gtest builds a new one per test, so the bundle folder, the
// journal and the recorder start fresh each time.
class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bundle = folder / "Scripted.plugin";
    testsupport::makeDirectories(bundle + "/Contents/MacOS");
    // The file name must equal CFBundleExecutable below, which is how the bundle's code is found.
    std::filesystem::copy_file(QX_TEST_DISCOVERY_PLUGIN, bundle + "/Contents/MacOS/Scripted");
    // The connection type is what tests pass to start this plug-in, and the protocol map names the
    // class that implements the discovery.
    Dictionary info{{"CFBundleExecutable", "Scripted"},
                    {"CFBundleIdentifier", "com.qx.test.Scripted"},
                    {"CFBundleVersion", QX_CORE_VERSION},
                    {kDMServiceConnectionType, kScripted},
                    {kDMPlugInProtocol2ImplementorMap, Dictionary{{"IDMServiceDiscovery", "QXScriptedDiscovery"}}}};
    ASSERT_TRUE(foundation::writePropertyListFile(bundle + "/Contents/Info.plist", info));
    // Replaces the plug-ins path for the process, not just for this fixture, so TearDown has to
    // take it back.
    DMPlugInManagerSetRegularPlugInsPathForTesting(folder.path());
  }
  void TearDown() override {
    // A start stopped at once may still be starting its sessions.
    EXPECT_TRUE(ADMBaseDiscovery::waitForRunningStarts(10));
    // Done here and not in the test that installs the manual clock, because a failed ASSERT
    // returns early and would leave later tests with a clock that stands still.
    foundation::setCurrentClock(nullptr);
    DMPlugInManagerSetRegularPlugInsPathForTesting(std::nullopt);
  }

  // Uses the recorder held at the time of the call. A test that puts a new one in place afterwards
  // has to set the delegate again.
  std::shared_ptr<ADMBaseDiscovery> make(const Array& script, std::vector<std::string> names = {"Print"}) {
    auto discovery = ADMBaseDiscovery::initWithChannelNames(names);
    discovery->setParameters(Dictionary{{"QXScript", script}, {"QXJournal", journalPath()}});
    discovery->setDelegate(recorder);
    return discovery;
  }
  std::string journalPath() const { return folder / "journal"; }
  // A journal not yet written reads as an empty list, so tests can poll this before the session
  // has started.
  std::vector<std::string> journal() const {
    std::ifstream in(journalPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  testsupport::TempDir folder{"qx-discovery"};
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  const std::vector<std::string> scripted{kScripted};
};

TEST_F(Discovery, EventsReachTheDelegateOnTheScheduledRunLoopAndTheFilterHidesBothWays) {
  // The second service comes at 0 and goes at 0.02, and the first goes at 0.04. The event awaited
  // below is therefore the last of the script, and anything the filter let through would be
  // recorded by then.
  auto discovery = make(Array{step(0, "socket://10.0.0.1/?bidi"), step(0, "socket://10.0.0.3/?bidi"), step(0.02, "socket://10.0.0.3/?bidi", true),
                              step(0.04, "socket://10.0.0.1/?bidi", true)});
  discovery->setFilter(std::make_shared<DMBlockDiscoveryFilter>(
      [](const ADMServiceInfo& s) { return s.uri() != std::optional<std::string>("socket://10.0.0.3/?bidi"); }));
  EXPECT_EQ(recorder->events(), std::vector<std::string>{"filter"});  // unscheduled: at once
  auto loop = foundation::RunLoop::main();
  discovery->scheduleInRunLoop(loop, foundation::kDefaultRunLoopMode);
  discovery->scheduleDiscoveryForConnectionTypes(scripted);
  EXPECT_TRUE(discovery->isStarted());
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return recorder->has("remove socket://10.0.0.1/?bidi"); }));
  discovery->stop();
  // The stop message is there although the loop has not run since stop(), so stop() delivers it
  // before returning. Neither the find nor the removal of the filtered service appears.
  EXPECT_EQ(recorder->events(),
            (std::vector<std::string>{"filter", "start", "find socket://10.0.0.1/?bidi", "remove socket://10.0.0.1/?bidi", "stop"}));
  EXPECT_EQ(journal(), (std::vector<std::string>{"start Print", "stop Print"}));
  // A second stop reports nothing.
  discovery->stop();
  EXPECT_EQ(recorder->events().size(), 5u);
}

TEST_F(Discovery, MessagesQueuedForAReplacedDelegateReachNoOne) {
  auto discovery = make(Array{step(0, "socket://10.0.0.1/?bidi"), step(0.05, "socket://10.0.0.2/?bidi")});
  std::atomic<int> seen{0};
  // Accepts whatever it is shown, as the count is above 0 after the increment; its use is to tell
  // the test that a service has reached the filter.
  discovery->setFilter(std::make_shared<DMBlockDiscoveryFilter>([&](const ADMServiceInfo&) { return ++seen > 0; }));
  // Setting the filter already sent "filter" to the first recorder, so a new one is needed for the
  // check that it heard nothing.
  recorder = std::make_shared<Recorder>();
  discovery->setDelegate(recorder);
  discovery->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  discovery->scheduleDiscoveryForConnectionTypes(scripted);
  // The first service is queued (this loop does not run meanwhile): once
  // the filter saw it, an action on the discovery thread runs after its report.
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.load() >= 1; }, std::chrono::seconds(10)));
  ADMServiceDiscoveryBase::performAction([](void*) {}, nullptr);
  auto second = std::make_shared<Recorder>();
  // The start message and the first find are still queued for the old delegate at this point. The
  // second service is due only at 0.05.
  discovery->setDelegate(second);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return second->has("find socket://10.0.0.2/?bidi"); }));
  discovery->stop();
  EXPECT_TRUE(recorder->events().empty());
  // No "start" and no first service: queued messages are dropped with their delegate, not passed
  // on to the new one. Messages sent after the change arrive as usual.
  EXPECT_EQ(second->events(), (std::vector<std::string>{"find socket://10.0.0.2/?bidi", "stop"}));
}

TEST_F(Discovery, StartsAreRefusedWhileOneRunsOrWithoutARunLoop) {
  // "Print" is named twice on purpose: two sessions are expected below, not three.
  auto discovery = make(Array{}, {"Print", "Scan", "Print"});
  discovery->scheduleDiscoveryForConnectionTypes(scripted);
  // With no run loop to go through, the refusal is delivered directly, before the call returns.
  EXPECT_EQ(recorder->events(),
            std::vector<std::string>{"refused Discovery is not scheduled in any run loop or mode"});
  auto loop = foundation::RunLoop::main();
  discovery->scheduleInRunLoop(loop, std::nullopt);  // no mode: nothing changes
  EXPECT_EQ(discovery->runLoop(), nullptr);
  discovery->scheduleInRunLoop(loop, std::string("a"));
  // Modes add up for the same loop, which is why removing "a" below still leaves a mode to start
  // in.
  discovery->scheduleInRunLoop(loop, foundation::kDefaultRunLoopMode);
  EXPECT_EQ(discovery->runLoopModes(), (std::set<std::string>{"a", foundation::kDefaultRunLoopMode}));
  discovery->removeFromRunLoop(loop, std::string("a"));
  discovery->scheduleDiscoveryForConnectionTypes(scripted);
  ASSERT_TRUE(testsupport::waitUntil([&] { return discovery->sessionCount() == 2; }, std::chrono::seconds(10)));
  discovery->scheduleDiscoveryForConnectionTypes(scripted);
  // A refused synchronous discovery gives no value, unlike one that ran and found nothing, which
  // gives an empty list.
  EXPECT_EQ(discovery->performDiscoveryWithTimeout(0), std::nullopt);
  // Refusals of a scheduled discovery arrive through its run loop.
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return recorder->events().size() >= 4; }));
  discovery->stop();
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"refused Discovery is not scheduled in any run loop or mode",
                                                          "start", "refused Discovery running already",
                                                          "refused Discovery running already", "stop"}));
  // Duplicate names ran one session each; a start after stop works.
  EXPECT_EQ(journal(), (std::vector<std::string>{"start Print", "start Scan", "stop Print", "stop Scan"}));
  // The earlier refusals leave nothing behind that would block a new start once stop() has run.
  discovery->scheduleDiscoveryForConnectionTypes(scripted);
  EXPECT_TRUE(discovery->isStarted());
  // Removing the last mode leaves no way to deliver: the next start is refused.
  discovery->stop();
  discovery->removeFromRunLoop(loop, foundation::kDefaultRunLoopMode);
  discovery->scheduleDiscoveryForConnectionTypes(scripted);
  EXPECT_FALSE(discovery->isStarted());
}

TEST_F(Discovery, AStopDuringTheStartLeavesNoSession) {
  const std::string gate = folder / "gate";
  // Opening a FIFO blocks until its other end is opened too, so the session's start is held
  // exactly as long as the test wants, with no sleep to tune.
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  auto discovery = make(Array{});
  Dictionary parameters = *discovery->parameters();
  parameters.set("QXStartGate", gate);
  // The parameters are copied, extended and set again before the start, so the session finds both
  // the script and the gate.
  discovery->setParameters(parameters);
  discovery->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  discovery->scheduleDiscoveryForConnectionTypes(scripted);  // returns while the session's start waits
  // Stops while the session is still inside its start. The journal must nevertheless show a stop
  // after the start, once the gate is open.
  discovery->stop();
  { std::ofstream(gate) << 'x'; }  // lets the start go on
  ASSERT_TRUE(testsupport::waitUntil([&] { return journal().size() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(journal(), (std::vector<std::string>{"start Print", "stop Print"}));
  // The late session must not be entered in the table after the stop, or nothing would end it.
  EXPECT_EQ(discovery->sessionCount(), 0u);
  EXPECT_EQ(recorder->events(), std::vector<std::string>{"stop"});  // the start's message went with the stop
}

// The time after the last accepted service until the synchronous discovery
// returns, on a manual clock that a helper thread moves in small steps.
TEST_F(Discovery, SynchronousDiscoverySettlesATimeoutAfterTheLastAcceptedService) {
  // Starts at 1000 and moves only when advanced, so the script's seconds cost little real time and
  // the limits below do not depend on the machine's speed.
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000));
  foundation::setCurrentClock(clock);
  auto discovery = make(Array{step(1, "socket://10.0.0.1/?bidi"), step(2, "socket://10.0.0.2/?bidi"), step(3, "socket://10.0.0.2/?bidi", true)});
  // The filter sees a found (1), b found (2), b removed (3): the second call
  // is the last accepted service.
  std::atomic<int> calls{0};
  // Atomic because the filter may run on another thread than the test, which reads the value at
  // the end.
  std::atomic<double> lastAccepted{0};
  discovery->setFilter(std::make_shared<DMBlockDiscoveryFilter>([&](const ADMServiceInfo&) {
    if (++calls <= 2) lastAccepted = clock->now().timeIntervalSinceReferenceDate();
    return true;
  }));

  // Timeout 0: at once, though the clock does not move.
  auto found = discovery->performDiscoveryForConnectionTypes(scripted, 0);
  // An empty list and not a missing value: the discovery ran, but its first service, due at 1,
  // could not appear on a clock that stands still. The filter's count is thus still 0 for the next
  // run.
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());

  // The clock moves once the session has scheduled its script, slowly
  // enough for a loaded machine to keep up with each step. (The first
  // discovery's session, started late by its start thread, is gone first.)
  ASSERT_TRUE(testsupport::waitUntil([&] { return journal().size() == 2; }, std::chrono::seconds(10)));
  // The helper thread waits for a journal that is not empty, so the lines of the first run must
  // go, or the clock would move before the second session is ready.
  std::filesystem::remove(journalPath());
  std::atomic<bool> done{false};
  std::thread mover([&] {
    while (!done && journal().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!done) {
      // Small steps keep the overshoot small: the clock moves by 0.01 and then rests at least a
      // millisecond, in which the other threads can act on it.
      clock->advance(0.01);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Read while the clock still stands, as the helper thread moves it only after the new session
  // has written to the journal.
  const double began = clock->now().timeIntervalSinceReferenceDate();
  found = discovery->performDiscoveryForConnectionTypes(scripted, 2.0);
  const double ended = clock->now().timeIntervalSinceReferenceDate();
  // Set before join, since the helper's loops end on nothing else once the clock is moving.
  done = true;
  mover.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(uris(*found), std::vector<std::string>{"socket://10.0.0.1/?bidi"});  // b came and went
  // The second service is accepted no earlier than 2 seconds in, and the timeout of 2 counts from
  // there, so the call takes at least 4.
  EXPECT_GE(ended - began, 2.0 + 2.0);
  EXPECT_GE(ended - lastAccepted.load(), 2.0);
  // The removal at 3 must not restart the timeout. If it did, the call would end at 5 or later,
  // which is 3 seconds after the service accepted at 2.
  EXPECT_LT(ended - lastAccepted.load(), 3.0);
  EXPECT_FALSE(discovery->isStarted());
  // The delegate heard it all on this thread, and the old scheduling is back.
  EXPECT_EQ(recorder->events(),
            (std::vector<std::string>{"filter", "stop", "start", "find socket://10.0.0.1/?bidi",
                                      "find socket://10.0.0.2/?bidi", "remove socket://10.0.0.2/?bidi", "stop"}));
  // The discovery had no run loop before the call, so none may remain after it, nor the parameter
  // that marks a synchronous run.
  EXPECT_EQ(discovery->runLoop(), nullptr);
  EXPECT_FALSE(discovery->parameters()->contains(kDMSyncDiscoveryKey));
}

// One thread starts and stops a scheduled discovery while another runs synchronous ones on the
// same object, 30 times each. Which of them gets refused is left open; the test asks only that
// both threads finish and that no session outlives its stop.
TEST_F(Discovery, StartsFromTwoThreadsNeitherDeadlockNorLeaveSessions) {
  auto discovery = make(Array{step(0, "socket://10.0.0.1/?bidi"), step(0, "socket://10.0.0.1/?bidi", true)}, {"Print", "Scan"});
  std::promise<void> scheduled;
  std::thread async([&] {
    // The loop belongs to this new thread, so the messages of the scheduled starts are handled by
    // the runMode call below and not by the main loop.
    auto loop = foundation::RunLoop::current();
    discovery->scheduleInRunLoop(loop, foundation::kDefaultRunLoopMode);
    // The second thread starts only after the scheduling is in place, because a synchronous
    // discovery puts back the scheduling it found.
    scheduled.set_value();
    for (int i = 0; i < 30; ++i) {
      discovery->scheduleDiscoveryForConnectionTypes(scripted);
      loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(0.001));
      discovery->stop();
    }
  });
  scheduled.get_future().wait();
  std::thread sync([&] {
    for (int i = 0; i < 30; ++i) discovery->performDiscoveryForConnectionTypes(scripted, 0.001);
  });
  async.join();
  sync.join();
  discovery->stop();
  // Every session that started was stopped, also those of a start thread
  // that finished after its stop.
  auto balanced = [&] {
    auto lines = journal();
    auto starts = std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("start"); });
    auto stops = std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("stop"); });
    // Without starts > 0 an empty journal would pass as balanced, 0 against 0, and the test would
    // prove nothing.
    return starts > 0 && starts == stops;
  };
  // Polled, because a start thread can still be ending its session after both test threads have
  // been joined.
  EXPECT_TRUE(testsupport::waitUntil(balanced, std::chrono::seconds(10)));
  EXPECT_EQ(discovery->sessionCount(), 0u);
}

// Without names there is no object to work with, whether the list is missing or empty, and
// repeated names count once.
TEST_F(Discovery, ConstructionAndTables) {
  EXPECT_EQ(ADMBaseDiscovery::initWithChannelNames(std::nullopt), nullptr);
  EXPECT_EQ(ADMBaseDiscovery::initWithChannelNames(std::vector<std::string>{}), nullptr);
  EXPECT_EQ(ADMBaseDiscovery::initWithChannelNames(std::vector<std::string>{"Print", "Print"})->channelNames(),
            std::vector<std::string>{"Print"});
  auto discovery = make(Array{});
  // A missing list leaves the type without an entry, while a given list is stored as it is. The
  // Bonjour entry, not touched here, keeps its three default parameters.
  discovery->setParametersToResolve(std::nullopt, kSocketConnectionType);
  discovery->setParametersToResolve(std::vector<std::string>{"x"}, kUSBConnectionType);
  auto parameters = discovery->connectionsParametersToResolve();
  EXPECT_FALSE(parameters.contains(kSocketConnectionType));
  EXPECT_EQ(parameters[kUSBConnectionType], std::vector<std::string>{"x"});
  EXPECT_EQ(parameters[kRendezvousConnectionType].size(), 3u);
}

// ---- the discovering factory ----

class DiscoveringFactory : public Discovery {};

TEST_F(DiscoveringFactory, ReportsEventsToItsDelegateAndAsNotificationsWithTheDescription) {
  // The cast is not checked at run time: the test relies on create() returning an
  // ADMChannelFactoryImp.
  auto factory = std::static_pointer_cast<ADMChannelFactoryImp>(ADMDataChannelFactory::create());
  factory->setParameters(Dictionary{{"QXScript", Array{step(0, "socket://10.0.0.1/?bidi"), step(0.01, "socket://10.0.0.1/?bidi", true)}}});
  // This parameter is present although the dictionary just set does not hold it, so the factory
  // adds it itself.
  EXPECT_EQ(factory->discoveryParameters().get(kDMSkipReachabilityCheckProp).boolValue(), true);
  factory->setDelegate(recorder);
  std::mutex lock;
  std::vector<std::string> posted;
  auto& center = foundation::NotificationCenter::defaultCenter();
  // Observes this factory object alone. The callback holds lock and posted by reference, so it
  // must be removed before they go out of scope.
  auto token = center.addObserverForName("", factory.get(), [&](const foundation::Notification& n) {
    std::string entry = n.name();
    // Start and stop carry no service description and are recorded by name alone; found and
    // removed services add their URI.
    if (auto info = n.userInfo().find(kDMServiceInfoKey))
      entry += " " + info->objectAs<ADMServiceInfo>()->uri().value_or("");
    std::lock_guard guard(lock);
    posted.push_back(entry);
  });
  // True means that a new model was built. The repeated name below makes the same set again, so
  // the answer is false and the model stays.
  ASSERT_TRUE(factory->resetChannelNamesToDiscover({"Print"}));
  auto model = factory->discoveryModel();
  ASSERT_TRUE(model);
  EXPECT_FALSE(factory->resetChannelNamesToDiscover({"Print", "Print"}));
  EXPECT_EQ(factory->discoveryModel(), model);  // the same set: nothing rebuilt
  factory->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  factory->scheduleDiscoveryForConnectionTypes(scripted);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return recorder->has("remove socket://10.0.0.1/?bidi"); }));
  factory->stop();
  // Removed before posted is compared, which lets the comparison read it without the lock.
  center.removeObserver(token);
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"start", "find socket://10.0.0.1/?bidi", "remove socket://10.0.0.1/?bidi", "stop"}));
  // The same four events as the delegate got, in the same order, so listeners can rely on either
  // way.
  EXPECT_EQ(posted, (std::vector<std::string>{kDMDiscoveryWillStartNotification,
                                              std::string(kDMDiscoveryDidFindServiceNotification) + " socket://10.0.0.1/?bidi",
                                              std::string(kDMDiscoveryDidRemoveServiceNotification) + " socket://10.0.0.1/?bidi",
                                              kDMDiscoveryDidStopNotification}));

  // Other names: a new model that keeps the scheduling and parameters.
  ASSERT_TRUE(factory->resetChannelNamesToDiscover({"Scan", "IPP"}));
  auto rebuilt = factory->discoveryModel();
  EXPECT_NE(rebuilt, model);
  // The names come back in sorted order, not in the order given.
  EXPECT_EQ(rebuilt->channelNames(), (std::vector<std::string>{"IPP", "Scan"}));
  // Run loop and parameters move to the new model, so a client need not schedule the factory again
  // after changing the names.
  EXPECT_EQ(rebuilt->runLoop(), foundation::RunLoop::main());
  EXPECT_TRUE(rebuilt->parameters()->contains("QXScript"));
  // The names given here are used for this call in place of the model's "IPP" and "Scan". The
  // timeout of 0.05 leaves room for the removal at 0.01, which is why the list ends up empty.
  auto found = factory->performDiscoveryForConnectionTypes(scripted, 0.05, {"Print"});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());  // found and removed again
}

// The plain base factory has no channel names and so never gets a model. Calls are then silent:
// there is no refusal message, and the methods that return something give no value.
TEST_F(DiscoveringFactory, AFactoryThatNamesNoChannelsDoesNothing) {
  auto factory = std::make_shared<ADMDiscoveringFactory>();
  factory->setDelegate(recorder);
  factory->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  factory->scheduleDiscovery();
  EXPECT_EQ(factory->discoveryModel(), nullptr);
  EXPECT_EQ(factory->performDiscoveryWithTimeout(1), std::nullopt);
  EXPECT_EQ(factory->availableConnectionTypes(), std::nullopt);
  EXPECT_TRUE(recorder->events().empty());
}

}  // namespace
