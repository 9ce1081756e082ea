// Resolution: the resolver registry, the resolver chain and a description's
// side of it, through the IP stand-in plug-in against an snmpd on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/device/ADMServiceResolver.h"
#include "core/device/tests/DMTestDevice.h"
#include "coreplugins/IP/DMSNMPDeviceID.h"
#include "foundation/clock.h"
#include "testsupport/main_loop.h"
#include "testsupport/snmp_agent.h"

using foundation::Dictionary;
using foundation::Value;

namespace {

// Counts the callbacks and keeps the error and thread of the latest outcome. It has no lock: the
// outcome is expected on the thread that turns the run loop, which is also the thread that reads
// the counters.
class RecordingDelegate final : public ADMServiceInfoDelegate {
 public:
  void serviceInfoWillResolve(ADMServiceInfo&) override { ++willResolve; }
  void serviceInfoDidResolve(ADMServiceInfo&) override {
    ++didResolve;
    thread = std::this_thread::get_id();
  }
  void serviceInfoDidNotResolve(ADMServiceInfo&, const std::optional<Dictionary>& e) override {
    ++didNotResolve;
    // An absent error is stored too, because it carries meaning: a refused device finishes without
    // one, a timeout finishes with one.
    error = e;
    thread = std::this_thread::get_id();
  }
  // Sums both outcomes so that a test can wait for the end of a resolution without knowing which
  // way it went, and can detect a second, unwanted report.
  int finished() const { return didResolve + didNotResolve; }

  int willResolve = 0, didResolve = 0, didNotResolve = 0;
  std::optional<Dictionary> error;
  std::thread::id thread;
};

// Builds one override line for the agent: a dot, the object, the type and the quoted ID. The ID is
// inserted without escaping, so it must not contain a double quote.
std::string deviceIDOverride(const std::string& id) {
  return std::string(".") + kDMDeviceIDObject + " octet_str \"" + id + "\"";
}

// The tests expect DES as the device name, MDL as the model name and SN as the serial number, so
// this ID yields "Office 100 Series", "Office 100" and "CN1".
const char kOffice[] = "MFG:QX;MDL:Office 100;DES:Office 100 Series;SN:CN1;";

class Resolution : public ::testing::Test {
 protected:
  // Points at loopback; the port comes from QX_DMF_SNMP_PORT, which a test has to set before it
  // resolves. The fixture's delegate is attached, so its counters run on across several
  // resolutions of one test.
  std::shared_ptr<ADMServiceInfo> networkDevice() {
    auto info = ADMServiceInfo::serviceInfoWithSpec(
        Dictionary{{"connectionType", "IP"},
                   {"params", Dictionary{{"IPAddress", "127.0.0.1"}}},
                   {"DMSkipReachabilityCheckKey", false}});  // found only when the device answers
    info->setDelegate(delegate);
    return info;
  }
  // Waits until every worker has ended, then a little longer: nothing more
  // may arrive.
  void expectQuietAfterWorkersEnd() {
    // The count of outcomes is sampled after the workers are gone. The run loop keeps turning
    // meanwhile, so reports already on their way are delivered and counted first.
    EXPECT_TRUE(testsupport::runMainLoopUntil([] { return ADMThreadedServiceResolver::runningWorkerCount() == 0; }));
    int before = delegate->finished();
    // The predicate stays false, so the loop runs for the full 150 ms and a late report has a
    // chance to arrive.
    testsupport::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(delegate->finished(), before);
  }
  // A worker outliving its test would disturb later ones that expect an exact worker count.
  // Fixture members are destroyed after TearDown, so the time limit setting below stays in force
  // until the workers have ended.
  void TearDown() override {
    EXPECT_TRUE(testsupport::waitUntil([] { return ADMThreadedServiceResolver::runningWorkerCount() == 0; },
                                       std::chrono::seconds(10)));
  }

  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  // Shortens a single SNMP attempt to half a second, which keeps the tests short and gives the
  // attempt times that the late-answer test relies on.
  testsupport::ScopedEnv limit{"QX_DMF_SNMP_TIME_LIMIT", "0.5"};
};

TEST_F(Resolution, FindsTheDeviceAtTheFirstAttempt) {
  testsupport::SnmpAgent agent({deviceIDOverride(kOffice)});
  ASSERT_TRUE(agent.ok());
  // The agent picks its port when it starts, so the setting can be made only now, and it must be
  // in place before the resolution begins.
  testsupport::ScopedEnv port("QX_DMF_SNMP_PORT", std::to_string(agent.port()));
  auto info = networkDevice();
  auto started = std::chrono::steady_clock::now();
  info->resolveWithTimeout(5);
  // The will-resolve callback comes before resolveWithTimeout returns, so the count of 1 right
  // after the two calls shows that the second was ignored and not merely delayed.
  info->resolveWithTimeout(5);  // one runs already: nothing happens
  EXPECT_EQ(delegate->willResolve, 1);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->finished() > 0; }));
  // Far below the timeout of 5 s: an answer has to end the resolution by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(delegate->didResolve, 1);
  EXPECT_EQ(delegate->thread, std::this_thread::get_id());
  EXPECT_EQ(info->serviceState(), kDMServiceStateAvailable);
  EXPECT_EQ(info->deviceName(), "Office 100 Series");
  EXPECT_EQ(info->modelName(), "Office 100");
  EXPECT_EQ(info->connectionParams().get("SerialNumber"), Value("CN1"));
  EXPECT_TRUE(info->device());
  // Makes sure that the ignored second call does not bring a second report later.
  expectQuietAfterWorkersEnd();
}

TEST_F(Resolution, FindsTheDeviceAtTheThirdAttemptWhenItAnswersLate) {
  // The port is chosen while nobody listens on it, so the resolver can be pointed at it first and
  // the agent can take it over two seconds later.
  const int port = testsupport::freeLoopbackUDPPort();
  testsupport::ScopedEnv portSetting("QX_DMF_SNMP_PORT", std::to_string(port));
  std::unique_ptr<testsupport::SnmpAgent> agent;
  // The thread writes to agent, which the test reads only after join(). Using the port chosen
  // above makes the agent appear where the resolver is already asking.
  std::thread starter([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    agent = std::make_unique<testsupport::SnmpAgent>(std::vector<std::string>{deviceIDOverride(kOffice)}, "public",
                                                     port);
  });
  auto info = networkDevice();
  auto started = std::chrono::steady_clock::now();
  info->resolveWithTimeout(10);
  // Waits 12 s, longer than the resolution's own 10 s, so that even a timeout would be recorded by
  // the delegate and could be told apart from no report at all.
  bool finished = testsupport::runMainLoopUntil([&] { return delegate->finished() > 0; }, std::chrono::seconds(12));
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Joined before the first ASSERT. A failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  starter.join();
  ASSERT_TRUE(agent && agent->ok());
  ASSERT_TRUE(finished);
  EXPECT_EQ(delegate->didResolve, 1);
  // Attempts at 0 and 1.5 s find nobody (0.5 s each, then a second's pause);
  // the third, at 3 s, finds the agent.
  EXPECT_GE(elapsed, 2.0);
  EXPECT_LT(elapsed, 5.0);
  EXPECT_EQ(info->deviceName(), "Office 100 Series");
}

TEST_F(Resolution, ADeviceNeverFoundTimesOutOnce) {
  testsupport::ScopedEnv port("QX_DMF_SNMP_PORT", std::to_string(testsupport::freeLoopbackUDPPort()));
  auto info = networkDevice();
  // Within 2 s there is room for attempts at 0 and 1.5 s. Both find nobody, and the timeout must
  // still be reported a single time, which the quiet check at the end confirms.
  info->resolveWithTimeout(2);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->finished() > 0; }));
  EXPECT_EQ(delegate->didNotResolve, 1);
  ASSERT_TRUE(delegate->error);
  EXPECT_EQ(Value(*delegate->error),
            Value(Dictionary{{"DMErrorCode", -1}, {"DMErrorDescription", "Resolving timed out."}}));
  EXPECT_EQ(info->serviceState(), kDMServiceStateUnavailable);
  expectQuietAfterWorkersEnd();
}

// The agent answers at once, but with a vendor that is not supported. The missing error is what
// sets this outcome apart from a timeout; the state becomes Unavailable in both cases.
TEST_F(Resolution, AnotherMakersDeviceIsRefusedWithoutError) {
  testsupport::SnmpAgent agent({deviceIDOverride("MFG:Acme;MDL:Z 1;DES:Z;")});
  ASSERT_TRUE(agent.ok());
  testsupport::ScopedEnv port("QX_DMF_SNMP_PORT", std::to_string(agent.port()));
  auto info = networkDevice();
  info->resolveWithTimeout(5);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->finished() > 0; }));
  EXPECT_EQ(delegate->didNotResolve, 1);
  EXPECT_FALSE(delegate->error);
  EXPECT_EQ(info->serviceState(), kDMServiceStateUnavailable);
  EXPECT_NE(info->vendorName(), "Acme") << "nothing of a refused device is taken";
}

TEST_F(Resolution, WithoutConnectionTypeTheDelegateHearsOfIt) {
  // Without a connection type the factory has no resolver to give, so the description has to
  // report the failure itself. The will-resolve callback still comes at once, and the failure
  // follows on a later turn of the run loop.
  auto info = ADMServiceInfo::serviceInfoWithSpec(Dictionary{{"params", Dictionary{{"IPAddress", "127.0.0.1"}}}});
  info->setDelegate(delegate);
  info->resolveWithTimeout(5);
  EXPECT_EQ(delegate->willResolve, 1);
  EXPECT_EQ(delegate->finished(), 0) << "the answer comes on the run loop";
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->finished() > 0; }));
  EXPECT_EQ(delegate->didNotResolve, 1);
  EXPECT_EQ(Value(delegate->error.value_or(Dictionary{})),
            Value(Dictionary{{"DMErrorCode", -1}, {"DMErrorDescription", "Cannot resolve device under specified URI."}}));
  EXPECT_EQ(info->serviceState(), kDMServiceStateUnavailable);
  // A second attempt is accepted, in contrast to a call made while a resolution runs: reporting
  // the failure must also clear the running state. Hence the wait for more than one outcome.
  info->resolveWithTimeout(5);
  EXPECT_EQ(delegate->willResolve, 2);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->finished() > 1; }));
}

TEST_F(Resolution, StopSendsNothingAndTheWorkerEnds) {
  testsupport::ScopedEnv port("QX_DMF_SNMP_PORT", std::to_string(testsupport::freeLoopbackUDPPort()));
  auto info = networkDevice();
  info->resolveWithTimeout(5);
  // The worker is counted by the time resolveWithTimeout returns, so stop() below meets a
  // resolution that is really under way.
  EXPECT_EQ(ADMThreadedServiceResolver::runningWorkerCount(), 1);
  info->stop();
  // stop() does not report anything, so the end of the worker is the event to wait for; after that
  // the delegate must still have heard of no outcome.
  expectQuietAfterWorkersEnd();
  EXPECT_EQ(delegate->finished(), 0);

  // A later resolution starts afresh.
  testsupport::SnmpAgent agent({deviceIDOverride(kOffice)});
  ASSERT_TRUE(agent.ok());
  // Overrides the port setting made above for the rest of the test. The two settings are undone in
  // reverse order, which restores the value from before the test.
  testsupport::ScopedEnv found("QX_DMF_SNMP_PORT", std::to_string(agent.port()));
  info->resolveWithTimeout(5);
  EXPECT_EQ(delegate->willResolve, 2);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->finished() > 0; }));
  EXPECT_EQ(delegate->didResolve, 1);
}

TEST_F(Resolution, TheDeviceSeesTheReachabilityCheckSkippedWhenAsked) {
  DMTestDeviceState::shared().reset();
  // Made with initWithSpec because serviceInfoWithSpec puts the reachability key into the
  // dictionary by itself; this way the value can come only from the parameter list passed below.
  auto info = ADMServiceInfoImp::initWithSpec(Dictionary{{"connectionType", "IP"}}, std::make_shared<DMTestIOProvider>());
  info->setDelegate(delegate);
  info->resolveServiceWithParameters(std::vector<std::string>{"deviceName", "DMSkipReachabilityCheckKey"}, 5);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->finished() > 0; }));
  EXPECT_EQ(delegate->didResolve, 1);
  // The dictionary is read under the lock because the device object may have been created on the
  // worker's thread.
  std::lock_guard guard(DMTestDeviceState::shared().lock);
  ASSERT_TRUE(DMTestDeviceState::shared().lastSpec);
  EXPECT_EQ(DMTestDeviceState::shared().lastSpec->get("DMSkipReachabilityCheckKey"), Value(true));
}

TEST_F(Resolution, AResolvedDeviceWithoutVendorIsRefused) {
  DMTestDeviceState::shared().reset();
  // Takes the vendor away from an otherwise present device. The result is the same as for another
  // maker's device: not resolved, and no error.
  DMTestDeviceState::shared().vendor.reset();
  auto info = ADMServiceInfo::serviceInfoWithSpec(Dictionary{{"connectionType", "IP"}}, std::make_shared<DMTestIOProvider>());
  info->setDelegate(delegate);
  info->resolveWithTimeout(5);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->finished() > 0; }));
  EXPECT_EQ(delegate->didNotResolve, 1);
  EXPECT_FALSE(delegate->error);
  EXPECT_EQ(info->serviceState(), kDMServiceStateUnavailable);
  DMTestDeviceState::shared().reset();
}

// Takes over the resolver's last error at the moment it finishes, so a test can examine it after
// the resolver has gone.
class ResolverDelegate final : public ADMServiceResolverDelegate {
 public:
  void serviceResolverDidFinish(ADMServiceResolverProtocol& resolver) override {
    ++calls;
    error = resolver.lastError();
  }
  int calls = 0;
  std::optional<Dictionary> error;
};

TEST(ADMServiceResolver, EveryConnectionTypeGetsTheGenericResolver) {
  // The resolver class can be looked up by name at run time, which shows that it is registered.
  EXPECT_TRUE(DMClassFromString("ADMGenericServiceResolver"));
  // Unknown and even empty connection types still get the generic resolver; only a missing type
  // gets none. A caller therefore cannot use the factory to find out whether a type is known.
  for (const char* type : {"USB", "Rendezvous", "IP", "Bluetooth", "IPP", "LPD", "QXIP", ""}) {
    auto resolver = ADMServiceResolver::sharedFactory()->newServiceResolverWithConnectionType(std::string(type));
    EXPECT_TRUE(std::dynamic_pointer_cast<ADMGenericServiceResolver>(resolver)) << type;
  }
  EXPECT_FALSE(ADMServiceResolver::sharedFactory()->newServiceResolverWithConnectionType(std::nullopt));
}

TEST(ADMServiceResolver, MissingRunLoopOrModesFailBeforeTheStartReturns) {
  auto info = ADMServiceInfo::serviceInfoWithURI(std::string("socket://127.0.0.1/?bidi"));
  // One pass leaves out the modes and the other the run loop, so each pass has a single invalid
  // argument. A new resolver and delegate per pass keep the call count at 1.
  for (bool withLoop : {true, false}) {
    auto resolver = ADMServiceResolver::sharedFactory()->newServiceResolverWithConnectionType(std::string("IP"));
    auto delegate = std::make_shared<ResolverDelegate>();
    resolver->setDelegate(delegate);
    resolver->resolveService(info, 5, std::nullopt, withLoop ? foundation::RunLoop::current() : nullptr,
                             withLoop ? std::set<std::string>{} : std::set<std::string>{foundation::kDefaultRunLoopMode});
    // Checked without turning any run loop: with no loop to report on, the failure has to be
    // delivered inside resolveService. The delegate must therefore be set before the start.
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_EQ(delegate->error->get("DMErrorDescription"),
              Value("invalid run loop or mode parameters passed to "
                    "[resolveService:withTimeout:parameters:onRunLoop:inModes:]"));
    EXPECT_EQ(delegate->error->get("DMErrorCode"), Value(-1));
  }
  // The arguments are checked before a worker is started, so none may be running.
  EXPECT_EQ(ADMThreadedServiceResolver::runningWorkerCount(), 0);
}

TEST(ADMServiceResolver, TimeLeftFollowsTheClock) {
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(500), false);
  foundation::setCurrentClock(clock);
  // Driven through its setters alone, without a worker, so the result depends on nothing but the
  // clock and the resolving flag.
  ADMGenericServiceResolver resolver;
  auto device = std::make_shared<DMTestDevice>();
  resolver.setTimeout(5);
  // Reads the manual clock, so the start is 500. After 2 s, 5 - 2 = 3 s are left; after 4 more, 5
  // - 6 = -1.
  resolver.setStartDate(foundation::Date::now());
  resolver.setResolving(true);
  clock->advance(2);
  double left = 0;
  EXPECT_FALSE(resolver.isCanceledForDevice(*device, &left));
  EXPECT_DOUBLE_EQ(left, 3.0);
  clock->advance(4);
  // Running out of time is not a cancellation: the answer stays false and the time left goes
  // negative. A caller that wants to stop at the timeout has to look at the second result as well.
  EXPECT_FALSE(resolver.isCanceledForDevice(*device, &left));
  EXPECT_DOUBLE_EQ(left, -1.0);
  resolver.setResolving(false);
  // Clearing the resolving flag is what cancels. The pointer for the time left may be omitted.
  EXPECT_TRUE(resolver.isCanceledForDevice(*device));
  foundation::setCurrentClock(nullptr);
}

}  // namespace
