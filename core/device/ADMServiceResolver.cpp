// The resolver registry and the resolver chain.
#include "core/device/ADMServiceResolver.h"

#include <algorithm>
#include <thread>

#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMLogger.h"
#include "foundation/class_registry.h"
#include "foundation/clock.h"
#include "foundation/property_list.h"

using foundation::Date;
using foundation::Dictionary;
using foundation::RunLoop;

namespace {

// Picks a resolver class for a connection type and runs the resolution: a detached worker makes
// attempts until one leaves no error, while a run loop timer sets the limit. resolveService stores
// the state, schedules queue and timer and starts the worker; findService leaves either an error,
// which means try again, or a result. Success, timeout and stop() compete for one flag,
// isResolving_, and whichever clears it first decides the ending. Worker and timer announce theirs
// through the message queue, which leads to the delegate. Invalid run loop parameters reach the
// delegate straight from resolveService.
const char kInvalidRunLoopOrModes[] =
    "invalid run loop or mode parameters passed to [resolveService:withTimeout:parameters:onRunLoop:inModes:]";

std::atomic<int> gRunningWorkers{0};

// The lambda is wrapped in std::function<std::string()> explicitly because addResolverClass asks
// for the initializer by that signature.
const foundation::ClassRegistration<ADMGenericServiceResolver> kGenericClass{
    {.name = "ADMGenericServiceResolver",
     .superclass = "ADMThreadedServiceResolver",
     .protocols = {"ADMServiceResolver", "IDMDeviceHandler"},
     .factory = {},
     .initializers = {{kDMResolverConnectionType,
                       std::function<std::string()>([] { return ADMGenericServiceResolver::connectionType(); })}}}};

// The generic resolver registers itself when Core is loaded.
struct GenericResolverLoad {
  // Objects at namespace scope in one source file are initialized in order of declaration, so this
  // object must stay below kGenericClass, whose description it reads.
  GenericResolverLoad() { ADMServiceResolver::sharedFactory()->addResolverClass(kGenericClass.description()); }
} const kGenericResolverLoad;

}  // namespace

ADMServiceResolverProtocol::~ADMServiceResolverProtocol() = default;

// MARK: - Registry

std::shared_ptr<ADMServiceResolver> ADMServiceResolver::sharedFactory() {
  return createSharedInstance<ADMServiceResolver>();
}

void ADMServiceResolver::addResolverClass(const DMClassRef& cls) {
  if (!cls) return;
  const auto* type = cls->initializer<std::string()>(kDMResolverConnectionType);
  if (!type || !*type) return;
  std::lock_guard guard(lock_);
  // The initializer runs with the registry's lock_ held. That mutex is not recursive, so an
  // initializer must not call back into the registry.
  resolvers_[(*type)()] = cls;
}

std::shared_ptr<ADMServiceResolverProtocol> ADMServiceResolver::newServiceResolverWithConnectionType(
    const std::optional<std::string>& connectionType) {
  if (!connectionType) return nullptr;
  DMClassRef cls;
  {
    // The lock covers the lookup alone; the instance is created after it is released, so a
    // resolver's constructor may use the registry.
    std::lock_guard guard(lock_);
    auto it = resolvers_.find(*connectionType);
    if (it != resolvers_.end()) cls = it->second;
  }
  // An unregistered type leaves cls null and ends here, whereas an absent type has already
  // returned null above.
  if (!cls) cls = DMClassFromString("ADMGenericServiceResolver");
  return DMNewInstanceOf<ADMServiceResolverProtocol>(cls);
}

// MARK: - Base

ADMBaseServiceResolver::~ADMBaseServiceResolver() {
  std::shared_ptr<foundation::Timer> timer;
  {
    std::lock_guard guard(lock_);
    // The timer is moved out under the lock and invalidated after it, so that no call into the
    // timer is made while lock_ is held. stop() and removeTimer() do the same.
    timer = std::move(timer_);
  }
  if (timer) timer->invalidate();
}

Dictionary ADMBaseServiceResolver::errorRecord(const char* description) {
  // The code is -1 for every error built here, so the description is what tells them apart.
  return Dictionary{{kDMErrorCode, -1}, {kDMErrorDescription, description}};
}

std::shared_ptr<ADMServiceResolverDelegate> ADMBaseServiceResolver::delegate() const {
  std::lock_guard guard(lock_);
  // The delegate is held weakly: once its owner has dropped it this returns null and
  // notifyDelegate() does nothing.
  return delegate_.lock();
}

void ADMBaseServiceResolver::setDelegate(std::weak_ptr<ADMServiceResolverDelegate> delegate) {
  std::lock_guard guard(lock_);
  delegate_ = std::move(delegate);
}

std::optional<Dictionary> ADMBaseServiceResolver::resolvedInfo() const {
  std::lock_guard guard(lock_);
  return resolvedInfo_;
}

std::shared_ptr<IDMDevice> ADMBaseServiceResolver::resolvedDevice() const {
  std::lock_guard guard(lock_);
  return device_;
}

std::optional<Dictionary> ADMBaseServiceResolver::lastError() const {
  std::lock_guard guard(lock_);
  return lastError_;
}

void ADMBaseServiceResolver::resolveService(std::shared_ptr<ADMServiceInfo>, double timeout,
                                            std::optional<std::vector<std::string>> parameters,
                                            std::shared_ptr<RunLoop> runLoop, std::set<std::string> modes) {
  // One lock spans the whole reset, so no reader sees the new resolution marked as running
  // together with the result or error of the previous one.
  std::lock_guard guard(lock_);
  lastError_.reset();
  isResolving_ = true;
  // Stored as a weak pointer: this field does not keep the loop alive, and setupTimer() sets no
  // timer once the loop is gone.
  runLoop_ = runLoop;
  modes_ = std::move(modes);
  timeout_ = timeout;
  parameters_ = std::move(parameters);
  resolvedInfo_.reset();
  device_.reset();
}

void ADMBaseServiceResolver::stop() {
  std::shared_ptr<foundation::Timer> timer;
  {
    std::lock_guard guard(lock_);
    isResolving_ = false;
    timer = std::move(timer_);
    timer_.reset();
  }
  if (timer) timer->invalidate();
}

double ADMBaseServiceResolver::timeout() const {
  std::lock_guard guard(lock_);
  return timeout_;
}
void ADMBaseServiceResolver::setTimeout(double timeout) {
  std::lock_guard guard(lock_);
  timeout_ = timeout;
}
std::shared_ptr<RunLoop> ADMBaseServiceResolver::runLoop() const {
  std::lock_guard guard(lock_);
  return runLoop_.lock();
}
void ADMBaseServiceResolver::setRunLoop(std::shared_ptr<RunLoop> runLoop) {
  std::lock_guard guard(lock_);
  runLoop_ = runLoop;
}
std::set<std::string> ADMBaseServiceResolver::modes() const {
  std::lock_guard guard(lock_);
  return modes_;
}
void ADMBaseServiceResolver::setModes(std::set<std::string> modes) {
  std::lock_guard guard(lock_);
  modes_ = std::move(modes);
}
void ADMBaseServiceResolver::setResolvedInfo(std::optional<Dictionary> info, std::shared_ptr<IDMDevice> device) {
  std::lock_guard guard(lock_);
  resolvedInfo_ = std::move(info);
  device_ = std::move(device);
}
void ADMBaseServiceResolver::setLastError(std::optional<Dictionary> error) {
  std::lock_guard guard(lock_);
  lastError_ = std::move(error);
}
bool ADMBaseServiceResolver::isResolving() const {
  std::lock_guard guard(lock_);
  return isResolving_;
}
void ADMBaseServiceResolver::setResolving(bool resolving) {
  std::lock_guard guard(lock_);
  isResolving_ = resolving;
}
void ADMBaseServiceResolver::setParameters(std::optional<std::vector<std::string>> parameters) {
  std::lock_guard guard(lock_);
  parameters_ = std::move(parameters);
}
std::optional<std::vector<std::string>> ADMBaseServiceResolver::parameters() const {
  std::lock_guard guard(lock_);
  return parameters_;
}

void ADMBaseServiceResolver::removeTimer() {
  std::shared_ptr<foundation::Timer> timer;
  {
    std::lock_guard guard(lock_);
    timer = std::move(timer_);
    timer_.reset();
  }
  if (timer) timer->invalidate();
}

void ADMBaseServiceResolver::setupTimer() {
  std::lock_guard guard(lock_);
  std::shared_ptr<RunLoop> loop = runLoop_.lock();
  if (!loop || modes_.empty()) return;
  // The run loop keeps the timer; the timer does not keep the resolver.
  std::weak_ptr<Object> weakSelf = weak_from_this();
  // The fire date is fixed here as now plus the timeout: with a timeout of 5 the timer is due five
  // seconds from this call, not from the first attempt. It does not repeat.
  timer_ = foundation::Timer::create(Date::now().addingTimeInterval(timeout_), 0, false, [weakSelf](foundation::Timer&) {
    if (auto self = std::dynamic_pointer_cast<ADMBaseServiceResolver>(weakSelf.lock())) self->timeoutDidFire();
  });
  // The same timer goes into each mode, so the timeout can fire in whichever of them the loop is
  // running.
  for (const std::string& mode : modes_) loop->addTimer(timer_, mode);
}

void ADMBaseServiceResolver::timeoutDidFire() {
  // The base step, with objectLock_ held by the caller.
  std::lock_guard guard(lock_);
  timer_.reset();
  isResolving_ = false;
  lastError_ = errorRecord("Resolving timed out.");
}

void ADMBaseServiceResolver::notifyDelegate() {
  std::shared_ptr<Object> keep = shared_from_this();
  // delegate() has released lock_ by the time it returns its strong pointer, so the delegate may
  // read the result, or call stop(), from inside the callback.
  if (std::shared_ptr<ADMServiceResolverDelegate> d = delegate()) d->serviceResolverDidFinish(*this);
}

// MARK: - Threaded

ADMThreadedServiceResolver::ADMThreadedServiceResolver()
    : messageQueue_(ADMMessageQueue::initWithTarget(this, &ADMThreadedServiceResolver::messageQueueHasObject)) {}

// The queue was given a raw pointer to this object as its target, so it is invalidated before the
// members go. A running worker holds a shared_ptr, which keeps this destructor from running during
// serviceResolving().
ADMThreadedServiceResolver::~ADMThreadedServiceResolver() { messageQueue_->invalidate(); }

std::shared_ptr<ADMServiceInfo> ADMThreadedServiceResolver::serviceInfo() const {
  std::lock_guard guard(lock_);
  return serviceInfo_;
}

void ADMThreadedServiceResolver::setServiceInfo(std::shared_ptr<ADMServiceInfo> serviceInfo) {
  std::lock_guard guard(lock_);
  serviceInfo_ = std::move(serviceInfo);
}

void ADMThreadedServiceResolver::resolveService(std::shared_ptr<ADMServiceInfo> serviceInfo, double timeout,
                                                std::optional<std::vector<std::string>> parameters,
                                                std::shared_ptr<RunLoop> runLoop, std::set<std::string> modes) {
  // Bad parameters are reported on the caller's thread before this call returns, since there is no
  // loop to deliver a message on. The state of an earlier resolution, apart from its error, is
  // left as it was.
  if (!runLoop || modes.empty()) {
    if (DMIsLoggingEnabled()) DMFLog("errors", std::string("ServiceResolver: ") + kInvalidRunLoopOrModes);
    setLastError(errorRecord(kInvalidRunLoopOrModes));
    notifyDelegate();
    return;
  }
  // The base step comes first: setupTimer() reads the loop, modes and timeout it stores, and the
  // worker's loop depends on the resolving flag it sets.
  ADMBaseServiceResolver::resolveService(serviceInfo, timeout, std::move(parameters), runLoop, modes);
  for (const std::string& mode : modes) messageQueue_->scheduleInRunLoop(runLoop, mode);
  setupTimer();
  // This must be in place before the worker starts: findService() returns without an error when
  // there is no service info, and the worker would take that for the end.
  setServiceInfo(std::move(serviceInfo));
  std::lock_guard guard(lock_);
  // While the flag is set no further worker is started; the call has then just replaced the stored
  // state.
  if (isResolvingThreadSpawned_) return;
  isResolvingThreadSpawned_ = true;
  // The worker keeps the resolver alive until it ends; nobody joins it.
  auto self = std::static_pointer_cast<ADMThreadedServiceResolver>(shared_from_this());
  // Counted before the thread exists, so runningWorkerCount() cannot miss a worker that has been
  // started but not yet scheduled.
  ++gRunningWorkers;
  std::thread([self] {
    self->serviceResolving();
    --gRunningWorkers;
  }).detach();
}

void ADMThreadedServiceResolver::serviceResolving() {
  do {
    findService();
    // The absence of an error is the sign to finish, so an implementation of findService() that
    // wants another attempt has to set one.
    if (!lastError()) break;
    // A second between attempts on foundation's clock; stop() cuts it short.
    const Date until = Date::now().addingTimeInterval(1.0);
    std::unique_lock<std::mutex> waitLock(waitMutex_);
    while (isResolving() && Date::now() < until) foundation::currentClock().waitUntil(wake_, waitLock, until);
  } while (isResolving());
  // The flag is tested and cleared under objectLock_, as in timeoutDidFire() and stop(). For
  // example, if the timeout fires at 5.0 s during an attempt that returns at 5.4 s, the worker
  // finds the flag cleared and posts nothing.
  std::lock_guard guard(objectLock_);
  {
    std::lock_guard inner(lock_);
    if (isResolving()) {
      setResolving(false);
      messageQueue_->addObject(kDMResolutionDidFinishMessage);
    }
    isResolvingThreadSpawned_ = false;
  }
}

void ADMThreadedServiceResolver::stop() {
  std::lock_guard guard(objectLock_);
  // Clearing the flag under objectLock_ means that a worker or timer callback waiting for this
  // lock finds the resolution ended and posts no message.
  ADMBaseServiceResolver::stop();
  messageQueue_->invalidate();
  {
    std::lock_guard inner(lock_);
    isResolvingThreadSpawned_ = false;
    serviceInfo_.reset();
  }
  // The worker tests the flag and goes to sleep under waitMutex_. Taking it here, after the flag
  // is cleared, rules out a notification that falls between that test and the sleep and is lost.
  std::lock_guard wake(waitMutex_);
  wake_.notify_all();
}

void ADMThreadedServiceResolver::findService() {}

bool ADMThreadedServiceResolver::isValid() const {
  std::lock_guard guard(lock_);
  return isResolvingThreadSpawned_;
}

void ADMThreadedServiceResolver::timeoutDidFire() {
  std::lock_guard guard(objectLock_);
  // The worker or stop() got there first; the timer is dropped without touching the result or
  // posting a second message.
  if (!isResolving()) {
    removeTimer();
    return;
  }
  ADMBaseServiceResolver::timeoutDidFire();
  messageQueue_->addObject(kDMResolutionDidFinishMessage);
}

void ADMThreadedServiceResolver::messageQueueHasObject(ADMMessageQueue&, std::any& object) {
  // The cast matches the exact type: a std::any holding a plain int 5 gives null and is ignored,
  // so senders must post a std::int64_t.
  const std::int64_t* message = std::any_cast<std::int64_t>(&object);
  if (message && *message == kDMResolutionDidFinishMessage) notifyDelegate();
}

int ADMThreadedServiceResolver::runningWorkerCount() { return gRunningWorkers.load(); }

// MARK: - Generic

void ADMGenericServiceResolver::resolveService(std::shared_ptr<ADMServiceInfo> serviceInfo, double timeout,
                                               std::optional<std::vector<std::string>> parameters,
                                               std::shared_ptr<RunLoop> runLoop, std::set<std::string> modes) {
  // Set before the worker can start, because a device may ask for the time left during the first
  // attempt.
  setStartDate(Date::now());
  ADMThreadedServiceResolver::resolveService(std::move(serviceInfo), timeout, std::move(parameters),
                                             std::move(runLoop), std::move(modes));
}

void ADMGenericServiceResolver::findService() {
  std::shared_ptr<ADMServiceInfo> info = serviceInfo();
  if (!info) return;
  std::optional<std::vector<std::string>> wanted = parameters();
  Dictionary snapshot;
  // The description is written out and read back to get a separate copy, so the flag added below
  // does not reach the caller's info. Without readable dictionary data the snapshot stays empty.
  if (std::optional<foundation::Data> data = info->dataRepresentation())
    if (auto value = foundation::readPropertyList(*data); value && value->isDictionary()) snapshot = *value->dictionary();
  if (wanted && std::find(wanted->begin(), wanted->end(), kDMSkipReachabilityCheckProp) != wanted->end())
    snapshot.set(kDMSkipReachabilityCheckProp, true);
  std::shared_ptr<ADMServiceInfoImp> fresh = ADMServiceInfoImp::initWithSpec(snapshot);
  std::shared_ptr<IDMDevice> device;
  if (fresh) {
    // The new info is built from the dictionary alone, so the I/O provider has to be carried over
    // by hand.
    if (auto imp = std::dynamic_pointer_cast<ADMServiceInfoImp>(info)) fresh->setIoProvider(imp->ioProvider());
    device = fresh->locateDeviceWithHandler(this);
  }
  // An attempt that ends after the timeout (or stop) leaves the error the
  // end set: the timer's "Resolving timed out." is what the delegate reads.
  std::unique_lock guard(lock_);
  if (!isResolving()) return;
  if (!device) {
    // This error makes serviceResolving() pause and try again until a device is found or the
    // resolution ends.
    setLastError(errorRecord("Cannot resolve device under specified URI."));
    return;
  }
  // Clears what an earlier failed attempt left; otherwise the worker would go on retrying after a
  // success.
  setLastError(std::nullopt);
  // The lock is released while the device is asked, so stop(), the timeout and the getters need
  // not wait for its answer.
  guard.unlock();
  std::optional<Dictionary> answer = device->retrieveParameters(wanted, this);
  guard.lock();
  // The state may have changed while unlocked, so the flag is tested again and a late answer is
  // dropped. An empty answer sets no error and therefore also ends the attempts.
  if (isResolving()) setResolvedInfo(std::move(answer), std::move(device));
}

bool ADMGenericServiceResolver::isCanceledForDevice(IDMDevice&, double* timeLeftForResolving) {
  // With a timeout of 10, a start 3.5 seconds ago gives 6.5 and one 12 seconds ago gives -2.
  // Without a start date the full timeout is reported.
  if (timeLeftForResolving) {
    std::optional<Date> start = startDate();
    *timeLeftForResolving = timeout() - (start ? Date::now().timeIntervalSince(*start) : 0.0);
  }
  return !isResolving();
}

bool ADMGenericServiceResolver::isCanceledForDevice(IDMDevice& device) { return isCanceledForDevice(device, nullptr); }

std::optional<Date> ADMGenericServiceResolver::startDate() const {
  std::lock_guard guard(lock_);
  return startDate_;
}

void ADMGenericServiceResolver::setStartDate(std::optional<Date> date) {
  std::lock_guard guard(lock_);
  startDate_ = date;
}
