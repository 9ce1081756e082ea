// The discovery engine and its fixed tables.
#include "core/device/ADMBaseDiscovery.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMClassLoader.h"
#include "core/runtime/ADMLogger.h"
#include "core/runtime/ADMMessageQueue.h"
#include "core/runtime/ADMPlugInManager.h"
#include "core/runtime/DMRunLoopExtension.h"
#include "foundation/clock.h"

using foundation::Dictionary;

namespace {

// Runs discovery sessions for each wanted connection type and channel name, and passes the
// services they report through a filter to a delegate. An asynchronous start hands a snapshot of
// the settings to a detached thread, which builds the sessions and publishes them only if its
// start number is still current; a stop changes that number. Delegate messages go through a queue
// on the scheduled run loop, or directly when there is none. The synchronous form borrows the same
// path with a private queue on the calling thread's loop, then puts the earlier setup back. Where
// lock_ and conditionLock_ are both needed, lock_ comes first.
template <class... A>
void log(std::string_view level, std::string_view format, const A&... args) {
  if (DMIsLoggingEnabled()) DMFLog(level, format, args...);
}

std::string uriOf(const std::shared_ptr<ADMServiceInfo>& service) {
  return DMLogEscaped(service->uri().value_or(""));
}

// Found: 1, removed: 2.
void setState(ADMServiceInfo& service, int state) {
  // A service of another implementation is left without a state change.
  if (auto* imp = dynamic_cast<ADMServiceInfoImp*>(&service)) imp->setServiceState(state);
}

}  // namespace

ADMDiscoveryFilter::~ADMDiscoveryFilter() = default;
ADMDiscoveryDelegate::~ADMDiscoveryDelegate() = default;
ADMDiscovery::~ADMDiscovery() = default;

// ---- fixed tables ----

const std::vector<std::string>& ADMBaseDiscovery::availableConnectionTypesToDiscover() {
  static const std::vector<std::string> types{kUSBConnectionType, kRendezvousConnectionType, kSocketConnectionType,
                                              kBluetoothConnectionType};
  return types;
}

// USB has no entry, so by default its sessions receive no parameter list at all, which is distinct
// from an empty list.
const std::map<std::string, std::vector<std::string>>& ADMBaseDiscovery::connectionTypeToParametersMap() {
  static const std::map<std::string, std::vector<std::string>> map{
      {kRendezvousConnectionType, {kDeviceNameProp, kSerialNumberParam, kBonjourServiceTypeParam}},
      {kSocketConnectionType, {kDeviceNameProp, kSerialNumberParam}},
      {kBluetoothConnectionType, {kDeviceNameProp, kMACAddressParam}},
  };
  return map;
}

std::string ADMBaseDiscovery::channelNameForProtocol(const std::string& protocol) {
  static const std::map<std::string, std::string> channels{
      {kDMDiscoveryEWSProtocolName, "Embedded Web Server"}, {kDMDiscoveryHDTProtocolName, "Print"},
      {kDMDiscoveryZTNProtocolName, "Print"},               {kDMDiscoveryPrintProtocolName, "Print"},
      {kDMDiscoveryVstatusProtocolName, "Print"},
  };
  // A protocol outside the table serves as its own channel name. Several protocols share "Print",
  // so a list translated through here can hold duplicates.
  auto found = channels.find(protocol);
  return found == channels.end() ? protocol : found->second;
}

// ---- life ----

ADMBaseDiscovery::ADMBaseDiscovery(std::vector<std::string> channelNames)
    : channelNames_(std::move(channelNames)), connectionParameters_(connectionTypeToParametersMap()) {}

std::shared_ptr<ADMBaseDiscovery> ADMBaseDiscovery::initWithChannelNames(
    const std::optional<std::vector<std::string>>& names) {
  if (!names || names->empty()) return nullptr;
  // The set removes duplicates and sorts: {"Print", "Embedded Web Server", "Print"} becomes
  // {"Embedded Web Server", "Print"}. performDiscovery keys its sessions by these names, so they
  // must be unique.
  std::set<std::string> unique(names->begin(), names->end());
  auto discovery = std::make_shared<ADMBaseDiscovery>(std::vector<std::string>(unique.begin(), unique.end()));
  // The queue needs shared_from_this, which works only once a shared_ptr owns the object, so it
  // cannot be made in the constructor.
  discovery->messageQueue_ = discovery->makeMessageQueue();
  return discovery;
}

ADMBaseDiscovery::~ADMBaseDiscovery() { invalidate(); }

std::shared_ptr<ADMMessageQueue> ADMBaseDiscovery::makeMessageQueue() {
  // The queue reaches the discovery only while someone owns it.
  std::weak_ptr<ADMBaseDiscovery> self = std::static_pointer_cast<ADMBaseDiscovery>(shared_from_this());
  return ADMMessageQueue::initWithInvocation([self](ADMMessageQueue&, std::any& object) {
    if (auto discovery = self.lock()) discovery->messageQueueHasObject(object);
  });
}

void ADMBaseDiscovery::invalidate() {
  {
    std::lock_guard guard(lock_);
    // setRunLoop takes lock_ again, so lock_ has to be recursive. The queue is unscheduled before
    // it is invalidated, and stop() follows after this block has released the lock.
    setRunLoop(nullptr, {});
    if (messageQueue_) messageQueue_->invalidate();
  }
  stop();
}

// ---- run loops ----

void ADMBaseDiscovery::setRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                  const std::set<std::string>& modes) {
  std::lock_guard guard(lock_);
  // The old loop is detached first, because runLoop_ and runLoopModes_ are the only record of
  // where the queue is scheduled and are overwritten next.
  if (runLoop_ && messageQueue_)
    for (const auto& mode : runLoopModes_) messageQueue_->removeFromRunLoop(runLoop_, mode);
  runLoop_ = runLoop;
  runLoopModes_ = runLoop ? modes : std::set<std::string>{};
  if (runLoop_ && messageQueue_)
    for (const auto& mode : runLoopModes_) messageQueue_->scheduleInRunLoop(runLoop_, mode);
}

void ADMBaseDiscovery::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                         const std::optional<std::string>& mode) {
  if (!mode) {
    log("debug", "Discovery: attempt to schedule discovery in unknown mode.");
    return;
  }
  std::lock_guard guard(lock_);
  if (!runLoop) {
    setRunLoop(nullptr, {});
  } else if (runLoop == runLoop_) {
    // The queue is scheduled only for a mode not yet in the set, so repeating a call changes
    // nothing.
    if (runLoopModes_.insert(*mode).second && messageQueue_) messageQueue_->scheduleInRunLoop(runLoop, *mode);
  } else {
    // A discovery belongs to one run loop at a time. If it runs on loop A in modes x and y,
    // scheduling it on loop B in mode z leaves only B with z.
    setRunLoop(runLoop, {*mode});
  }
}

void ADMBaseDiscovery::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                         const std::optional<std::string>& mode) {
  std::lock_guard guard(lock_);
  if (!mode || !runLoop || runLoop != runLoop_) return;
  // Removing the last mode leaves runLoop_ set. notifyDelegate then still queues its messages,
  // while scheduleDiscoveryForConnectionTypes refuses to start.
  if (runLoopModes_.erase(*mode) && messageQueue_) messageQueue_->removeFromRunLoop(runLoop, *mode);
}

std::shared_ptr<foundation::RunLoop> ADMBaseDiscovery::runLoop() const {
  std::lock_guard guard(lock_);
  return runLoop_;
}

std::set<std::string> ADMBaseDiscovery::runLoopModes() const {
  std::lock_guard guard(lock_);
  return runLoopModes_;
}

// ---- configuration ----

std::optional<foundation::Dictionary> ADMBaseDiscovery::parameters() const {
  std::lock_guard guard(lock_);
  return parameters_;
}

void ADMBaseDiscovery::setParameters(const std::optional<foundation::Dictionary>& parameters) {
  std::lock_guard guard(lock_);
  // No value is stored as an empty dictionary, so parameters() returns a dictionary in either
  // case.
  parameters_ = parameters.value_or(Dictionary{});
}

std::shared_ptr<ADMDiscoveryDelegate> ADMBaseDiscovery::delegate() const {
  std::lock_guard guard(lock_);
  return delegate_.lock();
}

void ADMBaseDiscovery::setDelegate(std::weak_ptr<ADMDiscoveryDelegate> delegate) {
  std::lock_guard guard(lock_);
  delegate_ = std::move(delegate);
}

void ADMBaseDiscovery::setConnectionsParametersToResolve(
    const std::map<std::string, std::vector<std::string>>& parameters) {
  std::lock_guard guard(lock_);
  connectionParameters_ = parameters;
}

std::map<std::string, std::vector<std::string>> ADMBaseDiscovery::connectionsParametersToResolve() const {
  std::lock_guard guard(lock_);
  return connectionParameters_;
}

void ADMBaseDiscovery::setParametersToResolve(const std::optional<std::vector<std::string>>& parameters,
                                              const std::string& connectionType) {
  if (connectionType.empty()) return;
  std::lock_guard guard(lock_);
  // No value erases the entry, so sessions of this type get no list; an empty vector is kept and
  // passed on as an empty list. A start already under way works from its own copy and does not see
  // the change.
  if (parameters) {
    connectionParameters_[connectionType] = *parameters;
  } else {
    connectionParameters_.erase(connectionType);
  }
}

std::optional<std::vector<std::string>> ADMBaseDiscovery::availableConnectionTypes() const {
  return availableConnectionTypesToDiscover();
}

std::shared_ptr<ADMDiscoveryFilter> ADMBaseDiscovery::filter() const {
  std::lock_guard guard(lock_);
  return filter_;
}

void ADMBaseDiscovery::setFilter(std::shared_ptr<ADMDiscoveryFilter> filter) {
  {
    std::lock_guard guard(lock_);
    // Setting the same filter object again sends no message. A new filter applies to later reports
    // only; services already collected are not checked again.
    if (filter == filter_) return;
    filter_ = std::move(filter);
    log("debug", "Discovery: %p did change filter", static_cast<const void*>(this));
  }
  notifyDelegate([](ADMDiscoveryDelegate& d, ADMDiscovery& discovery) { d.discoveryFilterDidChange(discovery); });
}

std::size_t ADMBaseDiscovery::sessionCount() const {
  std::lock_guard guard(conditionLock_);
  std::size_t count = 0;
  // With two connection types of two channels each this gives 4. Sessions that a start thread is
  // still building are not counted, as the table is filled only at the end.
  for (const auto& [type, sessions] : discoverySessions_) count += sessions.size();
  return count;
}

// ---- delegate messages ----

void ADMBaseDiscovery::notifyDelegate(std::function<void(ADMDiscoveryDelegate&, ADMDiscovery&)> call) {
  std::shared_ptr<ADMDiscoveryDelegate> target;
  {
    std::lock_guard guard(lock_);
    // The strong reference keeps the delegate alive through a direct call. The queued message
    // takes the weak one instead, so a waiting message does not prolong the delegate's life.
    target = delegate_.lock();
    if (!target) return;
    if (runLoop_ && messageQueue_) {
      messageQueue_->addObject(DelegateMessage{delegate_, std::move(call)});
      return;
    }
  }
  // Unscheduled: at once on the reporting thread, outside the lock, so a
  // delegate that calls back into a factory's lock cannot invert the order.
  call(*target, *this);
}

void ADMBaseDiscovery::messageQueueHasObject(std::any& object) {
  auto* message = std::any_cast<DelegateMessage>(&object);
  if (!message) return;
  std::shared_ptr<ADMDiscoveryDelegate> target = message->target.lock();
  // A message for a delegate that was replaced meanwhile reaches no one.
  if (!target || target != delegate()) return;
  message->call(*target, *this);
}

void ADMBaseDiscovery::didNotDiscover(const std::string& why) {
  Dictionary record{{kDMErrorDescription, why}};
  // The record is captured by value because the call may run from the queue long after this method
  // has returned.
  notifyDelegate([record](ADMDiscoveryDelegate& d, ADMDiscovery& discovery) {
    d.discoveryDidNotDiscover(discovery, record);
  });
}

// ---- service events ----

void ADMBaseDiscovery::serviceDiscoveryDidFindService(IDMServiceDiscovery&,
                                                      const std::shared_ptr<ADMServiceInfo>& service) {
  addService(service);
}

void ADMBaseDiscovery::serviceDiscoveryDidDisappearService(IDMServiceDiscovery&,
                                                           const std::shared_ptr<ADMServiceInfo>& service) {
  removeService(service);
}

void ADMBaseDiscovery::addService(const std::shared_ptr<ADMServiceInfo>& service) {
  if (!service) return;
  if (auto accept = filter(); accept && !accept->isAcceptedService(*service)) return;
  // Tells the loop in performDiscoveryForConnectionTypes to start its timeout afresh. It is set
  // after the filter, so rejected services do not prolong the wait, while a repeated report of a
  // known service does.
  isServiceFound_.store(true);
  setState(*service, 1);
  {
    std::lock_guard guard(serviceLock_);
    // The set exists only during a synchronous discovery; otherwise services are reported to the
    // delegate and not collected. The erase is needed because inserting an equal element would
    // keep the old one.
    if (services_) {
      services_->erase(service);  // a newer description of the same service replaces the older
      services_->insert(service);
    }
  }
  log("debug", "Discovery: discovery %p did find service %p for device '%@'", static_cast<const void*>(this),
      static_cast<const void*>(service.get()), uriOf(service));
  notifyDelegate([service](ADMDiscoveryDelegate& d, ADMDiscovery& discovery) {
    d.discoveryDidFindService(discovery, service);
  });
}

void ADMBaseDiscovery::removeService(const std::shared_ptr<ADMServiceInfo>& service) {
  if (!service) return;
  if (auto accept = filter(); accept && !accept->isAcceptedService(*service)) return;
  // isServiceFound_ is left alone, so a disappearing service does not extend a synchronous
  // discovery. One the filter rejects gets neither this state nor a delegate message.
  setState(*service, 2);
  {
    std::lock_guard guard(serviceLock_);
    if (services_) services_->erase(service);
  }
  log("debug", "Discovery: discovery %p did remove service %p for device '%@'", static_cast<const void*>(this),
      static_cast<const void*>(service.get()), uriOf(service));
  notifyDelegate([service](ADMDiscoveryDelegate& d, ADMDiscovery& discovery) {
    d.discoveryDidRemoveService(discovery, service);
  });
}

// ---- asynchronous start ----

void ADMBaseDiscovery::scheduleDiscovery() { scheduleDiscoveryForConnectionTypes(std::nullopt); }

namespace {

// Start threads still running, process-wide; never destroyed, as a thread
// may still end while the process exits.
class RunningStarts {
 public:
  void begin() {
    std::lock_guard guard(mutex_);
    ++count_;
  }
  void end() {
    std::lock_guard guard(mutex_);
    if (--count_ == 0) ended_.notify_all();
  }
  bool waitForNone(double seconds) {
    std::unique_lock guard(mutex_);
    // True as soon as the count is zero, at once if no start is running; false if the time runs
    // out first. A start that begins during the wait is waited for too.
    return ended_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t count_ = 0;
};

RunningStarts& runningStarts() {
  static RunningStarts* starts = new RunningStarts;
  return *starts;
}

}  // namespace

bool ADMBaseDiscovery::waitForRunningStarts(double seconds) { return runningStarts().waitForNone(seconds); }

void ADMBaseDiscovery::scheduleDiscoveryForConnectionTypes(const DMConnectionTypes& types) {
  // `lock` before the condition lock, as on every path that takes both.
  std::unique_lock guard(lock_);
  std::unique_lock condition(conditionLock_);
  if (isStarted_.load()) {
    condition.unlock();
    log("warnings", "Discovery: Attempt to schedule already running discovery %p.", static_cast<const void*>(this));
    didNotDiscover("Discovery running already");
    return;
  }
  if (!runLoop_ || runLoopModes_.empty()) {
    condition.unlock();
    log("warnings",
        "Discovery:  discovery %p is not started because run loop or modes are nil (run loop %p, modes %@).",
        static_cast<const void*>(this), static_cast<const void*>(runLoop_.get()),
        static_cast<std::int64_t>(runLoopModes_.size()));
    didNotDiscover("Discovery is not scheduled in any run loop or mode");
    return;
  }
  // The copy is taken under lock_, so later setting changes cannot reach the running thread. No
  // types means all available ones; an empty list starts a discovery that holds no sessions.
  StartOrder order{types.value_or(availableConnectionTypesToDiscover()), connectionParameters_};
  log("debug", "Discovery: discovery %p will start.", static_cast<const void*>(this));
  // Sent before the thread exists, so it enters the queue ahead of any service report. The check
  // above guarantees a run loop, so with a queue present the delegate is not called under the two
  // locks held here.
  notifyDelegate([](ADMDiscoveryDelegate& d, ADMDiscovery& discovery) { d.discoveryWillStart(discovery); });
  const std::uint64_t start = ++startGeneration_;
  auto self = std::static_pointer_cast<ADMBaseDiscovery>(shared_from_this());
  try {
    runningStarts().begin();
    // The captured shared_ptr keeps the discovery alive while the detached thread works on it.
    std::thread([self, order = std::move(order), start] {
      self->performDiscovery(order, start);
      runningStarts().end();
    }).detach();
  } catch (const std::system_error& error) {
    runningStarts().end();
    ++startGeneration_;
    condition.unlock();
    log("errors", "Discovery: discovery %p cannot start its thread: %@", static_cast<const void*>(this), error.what());
    didNotDiscover("Discovery cannot start its thread");
    return;
  }
  // Waiting releases conditionLock_ but not lock_. Once this returns, a stop() sees the start as
  // running. The generation is tested as well because a stop may clear isStarted_ before this
  // thread wakes.
  condition_.wait(condition, [&] { return isStarted_.load() || startGeneration_ != start; });
}

void ADMBaseDiscovery::performDiscovery(const StartOrder& order, std::uint64_t start) {
  {
    std::lock_guard condition(conditionLock_);
    // The flag is raised before any session exists, so a stop can cancel a start that is still
    // building. If the number has already moved on, the flag is left to the newer start.
    if (startGeneration_ == start) isStarted_.store(true);
    condition_.notify_all();
  }
  Dictionary parameters;
  {
    std::lock_guard guard(lock_);
    // This waits until the starting thread lets go of lock_. In a synchronous discovery that is
    // after the whole setup, so the copy includes kDMSyncDiscoveryKey. The main-thread entry goes
    // into the copy only.
    parameters = parameters_;
    parameters.set(kDMDiscoveryScheduledOnMainThreadKey, runLoop_ && runLoop_->isMain());
  }
  SessionTable sessions;
  for (const std::string& type : order.connectionTypes) {
    DMClassRef cls = ADMPlugInManager::sharedManager()->implementorForProtocol(
        IDMServiceDiscovery::protocol(), Dictionary{{kDMServiceConnectionType, type}});
    // A connection type without an implementing class is skipped, and the other types still run.
    if (!cls) continue;
    std::optional<std::vector<std::string>> resolve;
    if (auto found = order.connectionParameters.find(type); found != order.connectionParameters.end())
      resolve = found->second;
    std::map<std::string, std::shared_ptr<IDMServiceDiscovery>> typeSessions;
    for (const std::string& name : channelNames_) {
      auto session = DMNewInstanceOf<IDMServiceDiscovery>(cls);
      if (!session || !session->initWithServiceName(name, type, parameters)) continue;
      session->setParametersToResolve(resolve);
      // The delegate is set before the start so that services reported during
      // startServiceDiscovery are not lost. It is cleared again if the start fails, since that
      // session is dropped.
      session->setDelegate(this);
      if (!session->startServiceDiscovery(nullptr)) {
        session->setDelegate(nullptr);
        continue;
      }
      log("debug", "Discovery: started the discovery session for '%@' connection, service '%@'", type, name);
      typeSessions.emplace(name, std::move(session));
    }
    if (!typeSessions.empty()) sessions.emplace(type, std::move(typeSessions));
  }
  {
    std::lock_guard condition(conditionLock_);
    // Kept only while this start is the running one; a stop (and any start
    // after it) meanwhile means its sessions end here.
    if (isStarted_.load() && startGeneration_ == start) {
      discoverySessions_ = std::move(sessions);
      return;
    }
  }
  // The sessions were never published, so no stop() can reach them and this thread has to end them
  // itself, outside conditionLock_.
  interruptSessions(sessions);
}

// ---- stop ----

void ADMBaseDiscovery::interruptSessions(SessionTable& sessions) {
  // Every session hears of the interruption before the first one is stopped, as a stop may take
  // time. In the second pass the delegate is cleared before the stop, so the session has no
  // delegate while it winds down.
  for (auto& [type, byName] : sessions)
    for (auto& [name, session] : byName) session->willInterrupt();
  for (auto& [type, byName] : sessions)
    for (auto& [name, session] : byName) {
      session->setDelegate(nullptr);
      session->stop();
    }
  sessions.clear();
}

void ADMBaseDiscovery::stop() {
  std::shared_ptr<ADMMessageQueue> queue;
  {
    std::lock_guard guard(lock_);
    // The queue is fetched in its own block because lock_ must not be taken while conditionLock_
    // is held.
    queue = messageQueue_;
  }
  SessionTable sessions;
  {
    std::lock_guard condition(conditionLock_);
    // Makes stop() harmless when nothing runs, so invalidate() and the destructor can call it
    // freely, and a second call sends no second discoveryDidStop.
    if (!isStarted_.load()) return;
    if (queue) queue->removeAllObjects();
    sessions.swap(discoverySessions_);
    isStarted_.store(false);
    // Suppose start 1 is still building when this makes the number 2. Its thread then finds 2
    // instead of 1 and ends its own sessions, even if a new start, number 3, has set isStarted_
    // again.
    ++startGeneration_;
  }
  // Outside every lock of the discovery: a session's stop may wait for the
  // discovery thread, which may be reporting into this object.
  interruptSessions(sessions);
  log("debug", "Discovery: discovery %p did stop", static_cast<const void*>(this));
  // Called directly on the stopping thread, not through the queue, and after the sessions have
  // ended.
  if (auto target = delegate()) target->discoveryDidStop(*this);
}

// ---- synchronous discovery ----

std::optional<DMServiceInfoList> ADMBaseDiscovery::performDiscoveryWithTimeout(double seconds) {
  return performDiscoveryForConnectionTypes(availableConnectionTypesToDiscover(), seconds);
}

std::optional<DMServiceInfoList> ADMBaseDiscovery::performDiscoveryForConnectionTypes(const DMConnectionTypes& types,
                                                                                      double seconds) {
  std::shared_ptr<foundation::RunLoop> current = foundation::RunLoop::current();
  std::shared_ptr<foundation::RunLoop> oldRunLoop;
  std::set<std::string> oldModes;
  std::shared_ptr<ADMMessageQueue> oldQueue, privateQueue;
  Dictionary oldParameters;
  {
    // lock_ stays held until the discovery has been scheduled, so no other thread can change the
    // run loop, queue or parameters halfway through the swap.
    std::unique_lock guard(lock_);
    {
      std::unique_lock condition(conditionLock_);
      if (isStarted_.load()) {
        condition.unlock();
        log("warnings", "Discovery: attempt to perform already running discovery %p.",
            static_cast<const void*>(this));
        didNotDiscover("Discovery running already");
        return std::nullopt;
      }
    }
    {
      std::lock_guard services(serviceLock_);
      // Begins with an empty set on each run, so results of an earlier one cannot leak in.
      services_.emplace();
    }
    oldRunLoop = runLoop_;
    oldModes = runLoopModes_;
    oldQueue = messageQueue_;
    // Saved before the synchronous key is added, so restoring it also removes the key.
    oldParameters = parameters_;
    parameters_.set(kDMSyncDiscoveryKey, true);
    privateQueue = makeMessageQueue();
    messageQueue_ = privateQueue;
    runLoop_ = nullptr;  // the old loop keeps the old queue; the private one goes on this thread's
    runLoopModes_.clear();
    setRunLoop(current, {kDMDiscoveryMode});
    scheduleDiscoveryForConnectionTypes(types);
  }

  // Settles once a whole timeout passes without a newly accepted service.
  double remaining = seconds;
  while (remaining > 0.0) {
    // Cleared before each pass, so the flag speaks only for that pass. With 5 seconds, a quiet
    // pass of 2 leaves 3; a service found in the next pass sets it back to 5. With a timeout of
    // zero or less the loop is skipped.
    isServiceFound_.store(false);
    foundation::Date began = foundation::currentClock().now();
    com_qx_dmf_runMode(*current, kDMDiscoveryMode, remaining);
    if (isServiceFound_.load()) {
      remaining = seconds;
    } else {
      remaining -= foundation::currentClock().now().timeIntervalSince(began);
    }
  }

  stop();
  // What the sessions reported before the stop still reaches the delegate
  // (unless someone moved the discovery to another run loop meanwhile). Not
  // under `lock`: a delivery takes the queue's delivery lock, then `lock`.
  while (!privateQueue->isEmpty() && runLoop() == current)
    current->runMode(kDMDiscoveryMode, foundation::Date::distantFuture(), true);
  std::lock_guard guard(lock_);
  // Has to come before messageQueue_ is restored: setRunLoop unschedules whichever queue is
  // current, and that must be the private one.
  setRunLoop(nullptr, {});
  privateQueue->invalidate();
  messageQueue_ = oldQueue;
  runLoop_ = oldRunLoop;  // the old queue is still scheduled there
  runLoopModes_ = oldModes;
  // Parameters set by anyone during the run are overwritten here.
  parameters_ = oldParameters;
  DMServiceInfoList result;
  {
    std::lock_guard services(serviceLock_);
    // Services that disappeared during the run have already been erased. An empty list means
    // nothing was found, whereas no value is returned only if a discovery was already running.
    if (services_) result.assign(services_->begin(), services_->end());
    services_.reset();
  }
  return result;
}
