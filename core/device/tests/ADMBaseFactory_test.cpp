// The provider registry and the functional service bases.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/device/ADMBaseFactory.h"
#include "core/device/ADMFunctionalService.h"
#include "core/device/ADMObserverHolder.h"
#include "core/device/tests/DMTestDevice.h"
#include "core/runtime/ADMPlugInManager.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "core/runtime/tests/DMTestBundle.h"
#include "foundation/notification_center.h"
#include "testsupport/main_loop.h"

using foundation::Dictionary;

namespace {

// Exercises the steps that turn a protocol and a service description into a provider or an
// implementer object, and the service, observer and operation classes around them. Makers
// registered under a protocol yield Provider objects whose tag shows which registration answered,
// while a mock plug-in bundle written to a temporary folder yields implementers by class name. The
// later tests drive services and operations directly, with DelayedOperation finishing on the run
// loop it was handed. Registrations are shared by the whole process, so the first test depends on
// no lookup having run before it.
const DMObjCProtocol kPrinterProtocol{"IQXTestPrinter", {}, {}};
const DMObjCProtocol kDeviceIDProtocol{"ADMDeviceIDAccess", {}, {}};
const DMObjCProtocol kMockedProtocol{"IQXTestMocked", {}, {}};
// Initialization within one source file runs top to bottom, so the three protocols must stay above
// this array, whose constructors receive their addresses. Static storage keeps those addresses
// valid for the whole run.
const DMProtocolRegistration kRegistrations[] = {DMProtocolRegistration(&kPrinterProtocol),
                                                 DMProtocolRegistration(&kDeviceIDProtocol),
                                                 DMProtocolRegistration(&kMockedProtocol)};

// Providers differ only in their tag, so comparing tags is enough to tell which maker answered a
// lookup.
class Provider final : public foundation::Object {
 public:
  explicit Provider(std::string tag = {}) : tag(std::move(tag)) {}
  std::string tag;
};

std::shared_ptr<ADMServiceInfo> printer() {
  return ADMServiceInfo::serviceInfoWithURI(std::string("socket://10.0.0.5/?bidi"));
}

// The maker outlives this call, so it captures the tag by value. It ignores the description and
// makes a new Provider each time it runs.
DMServiceProviderMaker makerTagged(std::string tag) {
  return [tag](const std::shared_ptr<ADMServiceInfo>&) { return std::make_shared<Provider>(tag); };
}

// A null object or one of another class gives "(none)", so a failed lookup shows up as a readable
// mismatch instead of a null dereference.
std::string tagOf(const std::shared_ptr<foundation::Object>& object) {
  auto provider = std::dynamic_pointer_cast<Provider>(object);
  return provider ? provider->tag : "(none)";
}

// One process per test: this is the process's first lookup.
TEST(ADMBaseFactory, TheMakersNotificationGoesOnceBeforeTheFirstLookup) {
  DMLogCapture log("errors");
  std::atomic<int> posts{0};
  std::string reentrant;
  std::string fromOtherThread;
  std::thread other;
  // The observer has to be in place before the first lookup below, since the notification is
  // posted once and a later observer would miss it.
  auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
      kDMRegisterServiceProviderMakersNotification, nullptr, [&](const foundation::Notification&) {
        ++posts;
        ADMBaseFactory::registerProviderMaker(makerTagged("first"), &kPrinterProtocol);
        // Another thread's lookup waits until the post is over ...
        other = std::thread([&] {
          fromOtherThread = tagOf(ADMBaseFactory::serviceProviderForProtocol(&kPrinterProtocol, printer()));
        });
        // Gives the other thread time to reach its lookup while the post is still running. Without
        // the pause that lookup could start after the post, and the test would pass without
        // showing that it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // ... one on the posting thread answers at once, from what is there.
        reentrant = tagOf(ADMBaseFactory::serviceProviderForProtocol(&kPrinterProtocol, printer()));
        // Registered after the reentrant lookup but before the post ends. That order separates the
        // two results: "first" for the lookup inside the post, "second" for the one that had to
        // wait.
        ADMBaseFactory::registerProviderMaker(makerTagged("second"), &kPrinterProtocol);
      });
  // A nil protocol has no provider, yet the lookup still triggers the post. The observer has
  // finished when this returns, so the thread it started can be joined below.
  EXPECT_FALSE(ADMBaseFactory::serviceProviderForProtocol(nullptr, printer()));
  EXPECT_EQ(posts, 1) << "posted for a nil protocol too";
  // The join has to come before fromOtherThread is read, because the other thread writes that
  // string without a lock.
  other.join();
  EXPECT_EQ(reentrant, "first");
  EXPECT_EQ(fromOtherThread, "second") << "the waiting lookup sees every maker of the post";
  // Two lookups overlap the post, but the message is expected once: the posting thread's lookup
  // logs it, the waiting thread's does not.
  EXPECT_EQ(log.count("ServiceFactory: provider lookup from within the "
                      "com_qx_dmf_DMRegisterProtocolsMakersNotification notification answers the makers registered "
                      "so far"),
            1u);
  EXPECT_EQ(tagOf(ADMBaseFactory::serviceProviderForProtocol(&kPrinterProtocol, printer())), "second");
  EXPECT_EQ(posts, 1);
  foundation::NotificationCenter::defaultCenter().removeObserver(token);

  // The newest maker for a protocol wins, so "third" replaces "second". The two calls after it,
  // one without a maker and one without a protocol, must leave "third" in place.
  ADMBaseFactory::registerProviderMaker(makerTagged("third"), &kPrinterProtocol);
  ADMBaseFactory::registerProviderMaker(nullptr, &kPrinterProtocol);
  ADMBaseFactory::registerProviderMaker(makerTagged("ignored"), nullptr);
  EXPECT_EQ(tagOf(ADMBaseFactory::serviceProviderForProtocol(&kPrinterProtocol, printer())), "third");
  EXPECT_FALSE(ADMBaseFactory::serviceProviderForProtocol(&kDeviceIDProtocol, printer())) << "no maker";
  // The name is the protocol's name followed by "-Provider", and is available even though no maker
  // was registered for this protocol. Only a nil protocol has none.
  EXPECT_EQ(ADMBaseFactory::providerRegisterationNameForProtocol(&kDeviceIDProtocol), "ADMDeviceIDAccess-Provider");
  EXPECT_FALSE(ADMBaseFactory::providerRegisterationNameForProtocol(nullptr));
}

// The implementer comes from a mock plug-in bundle on disk, found in the
// mock plug-ins folder for the description's URI scheme.
TEST(ADMBaseFactory, MockImplementersComeFromTheSchemesMockPlugInBundle) {
  testsupport::TempHome home;
  testsupport::TempDir folder("qx-mocks");
  ::chmod(folder.path().c_str(), 0755);
  DMMakeTestBundle(folder.path(), "QXDeviceMock", QX_TEST_MOCK_PLUGIN,
                   {{kDMMockScheme, "qxdevicemock"},
                    {kDMMockIOProvider, "QXDeviceTestMockIOProvider"},
                    {kDMMockFactories, Dictionary{{"Functional", Dictionary{{"IQXTestMocked", "QXDeviceTestMockedService"}}}}}},
                   QX_CORE_VERSION);
  // The variable must point at the temporary folder before the first mock URI is used below.
  testsupport::ScopedEnv path(kDMMockPlugInsPathVariable, folder.path());

  // The URI writes the scheme with capitals while the bundle lists "qxdevicemock", so the match
  // has to hold across letter case.
  auto mocked = ADMServiceInfo::serviceInfoWithURI(std::string("QXDeviceMock://device/1"));
  ASSERT_TRUE(mocked) << "the mock plug-in serves the scheme";
  ADMBaseFactory factory;
  // The scheme leads to the bundle, the bundle's "Functional" dictionary maps IQXTestMocked to
  // QXDeviceTestMockedService, and an object of that class is made for the description.
  auto implementer =
      std::dynamic_pointer_cast<ADMServiceInterfaceImp>(factory.implementerWithInterface(&kMockedProtocol, mocked));
  ASSERT_TRUE(implementer);
  EXPECT_EQ(foundation::ClassRegistry::classOf(*implementer)->name(), "QXDeviceTestMockedService");
  // Temporary folders are often reached through a symbolic link. canonical() resolves it, as
  // otherwise two spellings of the same folder would compare unequal.
  EXPECT_EQ(foundation::ClassRegistry::classOf(*implementer)->bundle()->bundlePath(),
            std::filesystem::canonical(folder / "QXDeviceMock.plugin").string());
  EXPECT_EQ(implementer->serviceInfo(), mocked);
  // A copy is of the plug-in's class too.
  auto copy = implementer->copy();
  ASSERT_TRUE(copy);
  EXPECT_EQ(foundation::ClassRegistry::classOf(*copy)->name(), "QXDeviceTestMockedService");

  // Starting from the lookup that worked, each of these calls spoils one input: the scheme, the
  // protocol, or the presence of either argument. All of them give null.
  EXPECT_FALSE(factory.implementerWithInterface(&kMockedProtocol, printer())) << "no mock plug-in for socket";
  EXPECT_FALSE(factory.implementerWithInterface(&kPrinterProtocol, mocked)) << "the plug-in does not serve it";
  EXPECT_FALSE(factory.implementerWithInterface(nullptr, mocked));
  EXPECT_FALSE(factory.implementerWithInterface(&kMockedProtocol, nullptr));
  // Built from a connection type alone, this description offers no scheme by which a plug-in could
  // be chosen.
  auto noScheme = ADMServiceInfo::serviceInfoWithSpec(Dictionary{{kConnectionTypeProp, "Rendezvous"}});
  EXPECT_FALSE(factory.implementerWithInterface(&kMockedProtocol, noScheme)) << "no URI";
}

// A service interface of its own class, registered with its initializer.
class CopiedService final : public ADMServiceInterfaceImp {};
// copy() makes its result through the class's registered name, so a subclass needs both this entry
// and the initializer that takes a service description.
const foundation::ClassRegistration<CopiedService> kCopiedService{
    {.name = "QXTestCopiedService",
     .superclass = "ADMServiceInterfaceImp",
     .initializers = {{kDMInitWithServiceInfo, ADMInterfaceInitialization::initializerFor<CopiedService>()}}}};
// Differs from CopiedService only in having no registration, which pins the failing copy on that.
class UnregisteredService final : public ADMServiceInterfaceImp {};

TEST(ADMServiceInterfaceImp, ACopyIsOfTheSameClassForTheSameDescriptionAndNothingElse) {
  // Both elements of a braced list in a range-for must have one type, hence the explicit
  // conversion of the second pointer to the base class.
  for (std::shared_ptr<ADMServiceInterfaceImp> service :
       {std::make_shared<ADMServiceInterfaceImp>(), std::shared_ptr<ADMServiceInterfaceImp>(std::make_shared<CopiedService>())}) {
    ASSERT_TRUE(service->initWithServiceInfo(printer()));
    // Parameters, error and multiplexing flag are set on the original so that finding them unset
    // on the copy means something.
    service->setParameters(Dictionary{{kDMParameterOperationTimeoutKey, 5}});
    service->setLastError(foundation::PropertyDictionary{{"DMErrorCode", -1}});
    service->setShouldMultiplexRequests(true);
    std::shared_ptr<ADMServiceInterfaceImp> copy = service->copy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, service);
    const ADMServiceInterfaceImp& original = *service;
    const ADMServiceInterfaceImp& copied = *copy;
    // typeid applied to a reference to a polymorphic object gives its run-time class, so a copy
    // sliced down to the base class would fail here.
    EXPECT_EQ(typeid(copied), typeid(original));
    EXPECT_EQ(copy->serviceInfo(), service->serviceInfo());
    EXPECT_FALSE(copy->parameters());
    EXPECT_FALSE(copy->lastError());
    EXPECT_FALSE(copy->shouldMultiplexRequests());
  }
  UnregisteredService unregistered;
  unregistered.initWithServiceInfo(printer());
  EXPECT_FALSE(unregistered.copy()) << "its class cannot be made by name";
}

class Watcher : public foundation::Object {
 public:
  void changed() { ++calls; }
  int calls = 0;
};
// Has a method of the same name as Watcher's but no relation to that class, so matching by method
// name alone would wrongly accept it.
class OtherWatcher : public foundation::Object {
 public:
  void changed() {}
};

TEST(ADMObserverHolder, HoldsAnObjectOfTheSelectorsClassWithoutOwningIt) {
  auto watcher = std::make_shared<Watcher>();
  auto holder = ADMObserverHolder::holderWithObject(watcher, &Watcher::changed);
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->object(), watcher);
  EXPECT_EQ(holder->selector(), ADMUpdateSelector(&Watcher::changed));
  EXPECT_TRUE(holder->perform());
  EXPECT_EQ(watcher->calls, 1);

  EXPECT_FALSE(ADMObserverHolder::holderWithObject(nullptr, &Watcher::changed));
  // The class is spelled out because the compiler cannot deduce it from a null selector.
  EXPECT_FALSE(ADMObserverHolder::holderWithObject<Watcher>(watcher, nullptr));
  EXPECT_FALSE(ADMObserverHolder::holderWithObject(std::make_shared<OtherWatcher>(), &Watcher::changed))
      << "the object does not answer the selector";

  // This is the last strong reference, so the watcher dies here. The holder must then answer null
  // and report that perform() did nothing.
  watcher.reset();
  EXPECT_FALSE(holder->object()) << "not owned";
  EXPECT_FALSE(holder->perform());
}

// An operation that finishes a while after its start, on the run loop and
// in the mode it was scheduled in.
class DelayedOperation final : public ADMSchedulableOperation {
 public:
  explicit DelayedOperation(double delay) : delay_(delay) {}
  // Only records where to run. With a positive delay this must come before scheduleOperation(),
  // which uses loop_ without checking it.
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& loop, const std::string& mode) override {
    loop_ = loop;
    mode_ = mode;
  }
  void scheduleOperation() override {
    ADMSchedulableOperation::scheduleOperation();
    // Finishes inside the call and never touches loop_, so the completion runs before
    // scheduleOperation() returns.
    if (delay_ <= 0) {
      finish(true);
      return;
    }
    // The delayed block holds only a weak reference. An operation released before its delay is
    // over is not kept alive, and the block then does nothing.
    std::weak_ptr<Object> weakSelf = weak_from_this();
    loop_->performAfterDelay(delay_, [weakSelf] {
      if (auto self = std::static_pointer_cast<DelayedOperation>(weakSelf.lock())) self->finish(true);
    }, {mode_});
  }
  // The value must be a std::string, because the test reads it with any_cast<std::string>. A bare
  // literal would be stored as const char* and make that cast throw.
  std::any result() const override { return std::string("done"); }

 private:
  double delay_;
  std::shared_ptr<foundation::RunLoop> loop_;
  std::string mode_;
};

std::shared_ptr<DelayedOperation> operation(double delay, std::shared_ptr<ADMServiceInfo> info) {
  auto op = std::make_shared<DelayedOperation>(delay);
  op->initWithServiceInfo(info);
  return op;
}

TEST(ADMOperationBasedFunctionalServiceImp, RunsOperationsOnTheCallersRunLoopOrSynchronously) {
  auto service = std::make_shared<ADMOperationBasedFunctionalServiceImp>();
  ASSERT_TRUE(service->initWithServiceInfo(printer()));
  service->setParameters(Dictionary{{kDMParameterOperationTimeoutKey, 5}});

  // Synchronous: returns within the slice in which the operation finished.
  auto sync = operation(0.2, service->serviceInfo());
  std::optional<std::string> result;
  sync->resultCompletionBlock = [&](const std::any& r, const std::optional<foundation::Error>&) {
    result = std::any_cast<std::string>(r);
  };
  auto started = std::chrono::steady_clock::now();
  // The service has no run loop yet, so this call blocks until the operation is finished.
  service->scheduleOperationWithCompletionBlock(sync);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(result, "done");
  // The operation takes 0.2 s. The lower bound leaves 0.01 s for timer rounding, and the upper one
  // shows that the call did not sit out the timeout of 5.
  EXPECT_GE(elapsed, 0.19);
  EXPECT_LT(elapsed, 0.6);
  // The timeout was set on the service only, so finding it here shows that scheduling passes the
  // service's parameters on to the operation.
  EXPECT_EQ(sync->parameters()->get(kDMParameterOperationTimeoutKey), foundation::Value(5));

  // With a delay of 0 the operation is finished before the service could begin to wait, so the
  // service must notice that rather than wait for a later event.
  auto done = operation(0, service->serviceInfo());
  bool called = false;
  done->completionBlock = [&](const std::optional<foundation::Error>&) { called = true; };
  started = std::chrono::steady_clock::now();
  service->scheduleOperationWithCompletionBlock(done);
  EXPECT_TRUE(called);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));

  // Asynchronous: the completion comes later, on the service's run loop.
  service->scheduleInRunLoop(foundation::RunLoop::current(), foundation::kDefaultRunLoopMode);
  EXPECT_TRUE(service->isAsynchronous());
  auto async = operation(0.05, service->serviceInfo());
  std::thread::id thread;
  async->completionBlock = [&](const std::optional<foundation::Error>&) { thread = std::this_thread::get_id(); };
  service->scheduleOperationWithCompletionBlock(async);
  // The service keeps a pending operation in its list and drops it once finished, which the empty
  // list below confirms.
  EXPECT_EQ(service->operations().size(), 1u);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return async->isFinished(); }));
  // A default-constructed thread id matches no running thread, so this also fails if the
  // completion was never called.
  EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_TRUE(service->operations().empty());

  service->removeFromRunLoop(foundation::RunLoop::current(), foundation::kDefaultRunLoopMode);
  EXPECT_FALSE(service->isAsynchronous()) << "removing the last mode makes it synchronous again";
  service->scheduleInRunLoop(foundation::RunLoop::current(), std::nullopt);
  EXPECT_FALSE(service->isAsynchronous()) << "a run loop without a mode";
  EXPECT_EQ(service->authenticationContext(), service->authenticationContext());

  // Ending the service clears its pending operations' delegates.
  service->scheduleInRunLoop(foundation::RunLoop::current(), foundation::kDefaultRunLoopMode);
  // A delay of 60 cannot run out during the test, so only the end of the service can account for
  // the cleared delegate.
  auto pending = operation(60, service->serviceInfo());
  service->scheduleOperationWithCompletionBlock(pending);
  EXPECT_TRUE(pending->delegate());
  service.reset();
  EXPECT_FALSE(pending->delegate());
}

TEST(ADMSchedulableOperation, FlagsAndNilDescriptions) {
  auto op = operation(1, printer());
  op->cancel();
  EXPECT_FALSE(op->isCanceled()) << "inactive: nothing to cancel";
  // Marks the operation active by hand. Scheduling it would need a run loop, which this operation
  // was never given.
  op->setActive(true);
  op->cancel();
  EXPECT_TRUE(op->isCanceled());
  EXPECT_NE(op->description().find("isCanceled = YES"), std::string::npos);

  EXPECT_FALSE(DelayedOperation(0).initWithServiceInfo(nullptr));
  EXPECT_FALSE(ADMFunctionalServiceImp().initWithServiceInfo(nullptr));
  EXPECT_FALSE(ADMServiceInterfaceImp().initWithServiceInfo(nullptr));
  ADMFunctionalServiceImp functional;
  functional.initWithServiceInfo(printer());
  EXPECT_FALSE(functional.isAvailable()) << "state 0";
}

}  // namespace
