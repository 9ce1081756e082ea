// The device monitor manager: the serial queue, sending with reconnection
// and the recovery period, finding and starting the agent, the settings
// cache, commits, the proxy pool, observers and run loops.
#include "devicemonitor/DMMDeviceMonitorManager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>

#include "appkit/application.h"
#include "desktop/log.h"
#include "desktop/login_items.h"
#include "foundation/bundle.h"
#include "foundation/class_registry.h"
#include "foundation/clock.h"
#include "foundation/path_utils.h"
#include "foundation/process.h"

using foundation::Array;
using foundation::Date;
using foundation::Dictionary;
using foundation::Error;
using foundation::Value;
using ipc::PortFailure;

namespace {

// The queue-specific key: the address of a private constant.
const char kSerialQueueKey = 0;
// How long an agent that cannot be reached is waited for, and how often it
// is looked for meanwhile.
constexpr double kAgentStartBudget = 10.0;
constexpr double kAgentRetryPause = 0.1;
constexpr double kGavrinPollInterval = 0.05;
// The root proxy is asked for briefly, so that an absent agent shows soon.
constexpr double kRootProxyReplyTimeout = 0.1;
constexpr double kCacheLifetime = 0.010;

// Waits on the current clock, so tests control these waits.
void pause(double seconds) {
  static std::mutex mutex;
  static std::condition_variable never;
  std::unique_lock guard(mutex);
  Date until = foundation::currentClock().now().addingTimeInterval(seconds);
  while (foundation::currentClock().waitUntil(never, guard, until)) {
  }
}

// Any address inside Velmont's shared object finds its bundle.
std::shared_ptr<foundation::Bundle> velmontBundle() {
  static const char anchor = 0;
  return foundation::Bundle::bundleForAddress(&anchor);
}

const foundation::ClassRegistration<DMMDeviceMonitorManager> kManagerClass{
    {.name = kDMMDeviceMonitorManagerClassName,
     .factory = []() -> std::shared_ptr<foundation::Object> { return DMMDeviceMonitorManager::sharedManager(); }}};

}  // namespace

// ---- creation

std::shared_ptr<DMMDeviceMonitorManager> DMMDeviceMonitorManager::sharedManager() {
  static std::shared_ptr<DMMDeviceMonitorManager>* shared = [] {
    std::shared_ptr<DMMDeviceMonitorManager> made(new DMMDeviceMonitorManager());
    if (!made->serialMessageQueue_) made.reset();
    // Lives as long as the process: plug-ins hold it from any thread until exit.
    return new std::shared_ptr<DMMDeviceMonitorManager>(std::move(made));
  }();
  return *shared;
}

DMMDeviceMonitorManager::DMMDeviceMonitorManager()
    : serialMessageQueue_(foundation::DispatchQueue::createSerial(kDMMSerialMessageQueueLabel)) {
  if (!serialMessageQueue_) return;
  serialMessageQueue_->setSpecific(&kSerialQueueKey, serialMessageQueue_.get());
  willTerminate_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
      appkit::kApplicationWillTerminateNotification, nullptr,
      [this](const foundation::Notification& notification) { applicationWillTerminate(notification); });
}

DMMDeviceMonitorManager::~DMMDeviceMonitorManager() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  center.removeObserver(willTerminate_);
  center.removeObserver(monitorDeath_);
  delete settingsProxyPlaceholder_.exchange(nullptr);
}

bool DMMDeviceMonitorManager::onQueue() const {
  return foundation::DispatchQueue::getSpecific(&kSerialQueueKey) == serialMessageQueue_.get();
}

Error DMMDeviceMonitorManager::makeError(int code) const {
  auto bundle = velmontBundle();
  auto text = [&](const char* key) {
    return bundle ? bundle->localizedString(key, "", "Localizable") : std::string(key);
  };
  return Error(kDMMErrorDomain, code,
               {{foundation::kLocalizedDescriptionKey, text("DMMGenericErrorDescription")},
                {foundation::kLocalizedRecoverySuggestionErrorKey,
                 text(code == kDMMAgentCannotBeStartedError ? "DMMInstallationErrorRecoverySuggestion"
                                                            : "DMMUnrecoverableErrorRecoverySuggestion")}});
}

// ---- sending

bool DMMDeviceMonitorManager::launchMonitorIfNeeded(bool launchIfNeeded, bool recoveryOption,
                                                    const ErrorBlock& errorBlock, const SendBlock& send) {
  if (recoveryOption) ++recoveryRequestCount_;
  bool success = false;
  auto work = [&] {
    std::optional<Error> error;
    Monitor agent = renewDistantMonitor(nullptr, recoveryOption, launchIfNeeded, &error);
    while (agent) {
      PortFailure failure = deliverSetupNote(*agent);
      if (failure == PortFailure::None && send) failure = send(*agent);
      if (failure == PortFailure::None) {
        success = true;
        break;
      }
      if (!ipc::isPortFailure(failure)) {
        // The agent failed the message, or its answer made no sense: a
        // failed send, not a reason to reconnect.
        if (loggedFailures_.insert(ipc::describe(failure)).second)
          desktop::log(4, std::string("Velmont: a message to the device monitor agent failed: ") + ipc::describe(failure));
        break;
      }
      agent = renewDistantMonitor(std::move(agent), false, launchIfNeeded, &error);
    }
    agent.reset();
    if (recoveryOption && --recoveryRequestCount_ == 0) recoveryAttempted_ = false;
    if (!success && errorBlock) errorBlock(error ? &*error : nullptr);
  };
  if (onQueue())
    work();
  else
    serialMessageQueue_->sync(work);
  return success;
}

PortFailure DMMDeviceMonitorManager::deliverSetupNote(TVKDistantDeviceEventHandling& agent) {
  int note = setupStateChange_.exchange(0);
  if (note == 0) return PortFailure::None;
  PortFailure failure = agent.noteSetupAssistantIsRunning(note == 1);
  // Undelivered, it goes out with the next message, unless a newer note
  // came meanwhile.
  int none = 0;
  if (failure != PortFailure::None) setupStateChange_.compare_exchange_strong(none, note);
  return failure;
}

// ---- finding and starting the agent

DMMDeviceMonitorManager::Monitor DMMDeviceMonitorManager::renewDistantMonitor(Monitor previous, bool recovery,
                                                                              bool activateIfNeeded,
                                                                              std::optional<Error>* error) {
  if (monitorFailed_) {
    if (recovery && !recoveryAttempted_) {
      monitorFailed_ = false;
      recoveryAttempted_ = true;
    }
  } else if (previous && monitor_ == previous) {
    foundation::NotificationCenter::defaultCenter().removeObserver(monitorDeath_);
    monitorDeath_ = {};
    monitor_.reset();
  }
  previous.reset();
  if (monitorFailed_) return nullptr;
  if (monitor_) return monitor_;

  Date start = foundation::currentClock().now();
  Monitor made = newDistantMonitor();
  std::optional<Error> madeError;
  if (!made) {
    Date deadline = start.addingTimeInterval(kAgentStartBudget);
    for (;;) {
      if (activateIfNeeded) {
        if (!activateMonitorWithError(&madeError, deadline)) break;
      } else if (!desktop::loginItemExists(kDMMDeviceMonitorAgentLabel)) {
        break;  // no job: given up at once, without an error
      }
      if (foundation::currentClock().now() >= deadline) {
        madeError = makeError(kDMMAgentNotReachableError);
        break;
      }
      pause(kAgentRetryPause);
      if ((made = newDistantMonitor())) break;
    }
  }
  if (!made) {
    monitorFailed_ = true;
    if (error) *error = madeError;
    return nullptr;
  }
  monitor_ = made;
  return made;
}

DMMDeviceMonitorManager::Monitor DMMDeviceMonitorManager::newDistantMonitor() {
  std::optional<std::string> name = TVKDeviceMonitorConnectionName(foundation::userName());
  if (!name) return nullptr;
  // Only a process of this user can serve the name: both ends check.
  auto connection = ipc::DistantConnection::connectionWithRegisteredName(*name);
  if (!connection) return nullptr;
  double replyTimeout = connection->replyTimeout();
  connection->setReplyTimeout(kRootProxyReplyTimeout);
  auto root = connection->rootProxy();
  if (!root) return nullptr;
  std::weak_ptr<DMMDeviceMonitorManager> weak =
      std::static_pointer_cast<DMMDeviceMonitorManager>(shared_from_this());
  foundation::NotificationCenter::defaultCenter().removeObserver(monitorDeath_);
  monitorDeath_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
      ipc::kDistantConnectionDidDieNotification, connection.get(), [weak](const foundation::Notification& n) {
        if (auto self = weak.lock()) self->distantHandlerConnectionDidDie(n);
      });
  if (!connection->isValid()) {
    foundation::NotificationCenter::defaultCenter().removeObserver(monitorDeath_);
    monitorDeath_ = {};
    return nullptr;
  }
  connection->setReplyTimeout(replyTimeout);
  attach(connection);
  return std::make_shared<TVKDistantDeviceEventHandling>(root);
}

void DMMDeviceMonitorManager::attach(const std::shared_ptr<ipc::DistantConnection>& connection) {
  connection->removeRunLoop(foundation::RunLoop::current());
  connection->removeRequestMode(foundation::kDefaultRunLoopMode);
  for (const auto& [key, entry] : runLoops_) connection->addRunLoop(entry.first);
  for (const auto& [mode, count] : runLoopModes_) connection->addRequestMode(mode);
}

bool DMMDeviceMonitorManager::activateMonitorWithError(std::optional<Error>* error, Date deadline) {
  // The agent's job first; it starts only when it does not run.
  desktop::startLoginItem(kDMMDeviceMonitorAgentLabel);
  // Then Gavrin "start", which switches the login item on (and starts it).
  std::string gavrin;
  if (auto bundle = velmontBundle()) {
    std::string folder = foundation::path::deletingLastPathComponent(bundle->executablePath());
    if (auto helper = foundation::Bundle::bundleWithPath(foundation::path::appendingPathComponents(folder, {"Helpers", "Gavrin.app"})))
      gavrin = helper->executablePath();
  }
  if (!gavrin.empty() && ::access(gavrin.c_str(), X_OK) == 0) {
    int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = foundation::spawnProcess(
        {gavrin, "start"},
        {.standardOutput = devNull, .discardStandardError = true, .closeOtherDescriptors = true});
    if (devNull >= 0) ::close(devNull);
    if (pid > 0) {
      int status = 0;
      pid_t reaped = 0;
      while ((reaped = ::waitpid(pid, &status, WNOHANG)) == 0 && foundation::currentClock().now() < deadline)
        pause(kGavrinPollInterval);
      if (reaped == pid) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
      } else {
        // A Gavrin that does not end holds no caller past the deadline.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        if (error) *error = makeError(kDMMAgentNotReachableError);
        return false;
      }
    }
  }
  if (error) *error = makeError(kDMMAgentCannotBeStartedError);
  return false;
}

void DMMDeviceMonitorManager::distantHandlerConnectionDidDie(const foundation::Notification&) {
  std::weak_ptr<DMMDeviceMonitorManager> weak =
      std::static_pointer_cast<DMMDeviceMonitorManager>(shared_from_this());
  serialMessageQueue_->async([weak] {
    auto self = weak.lock();
    if (!self || !self->monitor_ || self->monitor_->proxy()->connectionForProxy()) return;
    foundation::NotificationCenter::defaultCenter().removeObserver(self->monitorDeath_);
    self->monitorDeath_ = {};
    self->monitor_.reset();
  });
}

// ---- reading and committing settings

std::optional<Value> DMMDeviceMonitorManager::settingForKey(const std::string& key, const std::string& feature,
                                                            const std::string& serialNumber,
                                                            const std::optional<Value>& defaultValue) {
  CacheKeyView view{serialNumber, feature};
  if (hasCachedSettings_.load()) {
    std::lock_guard guard(cachedSettingsLock_);
    if (auto it = cachedSettings_.find(view); it != cachedSettings_.end()) {
      const Value* value = it->second->find(key);
      return value ? std::optional(*value) : std::nullopt;
    }
  }
  std::shared_ptr<const Dictionary> fetched;
  bool sent = launchMonitorIfNeeded(!defaultValue, true, nullptr, [&](TVKDistantDeviceEventHandling& agent) {
    std::optional<Dictionary> settings;
    PortFailure failure = agent.settingsForFeature(feature, serialNumber, &settings);
    if (failure == PortFailure::None && settings) fetched = std::make_shared<const Dictionary>(std::move(*settings));
    return failure;
  });
  if (!sent) return defaultValue;
  if (!fetched) return std::nullopt;
  const Value* value = fetched->find(key);
  std::optional<Value> answer = value ? std::optional(*value) : std::nullopt;
  {
    std::lock_guard guard(cachedSettingsLock_);
    cachedSettings_[CacheKey{serialNumber, feature}] = fetched;
    hasCachedSettings_ = true;
  }
  std::weak_ptr<DMMDeviceMonitorManager> weak =
      std::static_pointer_cast<DMMDeviceMonitorManager>(shared_from_this());
  foundation::DispatchQueue::global()->after(kCacheLifetime, [weak, serialNumber, feature, fetched] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard guard(self->cachedSettingsLock_);
    // Only the very dictionary stored then: a newer one lives its own time.
    auto it = self->cachedSettings_.find(CacheKeyView{serialNumber, feature});
    if (it != self->cachedSettings_.end() && it->second == fetched) self->cachedSettings_.erase(it);
  });
  return answer;
}

bool DMMDeviceMonitorManager::commitSettings(std::optional<DMMDeviceMonitorSettingsProxy::PendingSettings>& modified,
                                             const std::string& feature, const std::string& serialNumber,
                                             std::mutex& lock, Error* error) {
  std::shared_ptr<Dictionary> sent;
  {
    std::lock_guard guard(lock);
    if (!modified) return true;
    auto it = modified->find(feature);
    if (it == modified->end() || it->second.front()->empty()) return true;
    sent = it->second.front();
    // Later writes go into a new layer; the sent one stands behind it.
    it->second.insert(it->second.begin(), std::make_shared<Dictionary>());
  }
  // A failed layer goes back into the next newer one, skipping the keys
  // written meanwhile, so that the next commit sends it: with or without an
  // error slot, nothing is lost.
  auto putBack = [&](const Error* failure) {
    {
      std::lock_guard guard(lock);
      if (modified) {
        if (auto it = modified->find(feature); it != modified->end()) {
          auto& layers = it->second;
          auto at = std::find(layers.begin(), layers.end(), sent);
          if (at != layers.end() && at != layers.begin()) {
            Dictionary& newer = **(at - 1);
            for (const auto& [key, value] : *sent)
              if (!newer.contains(key)) newer.set(key, value);
            layers.erase(at);
          }
        }
      }
    }
    if (error) *error = failure ? *failure : Error();
  };
  return launchMonitorIfNeeded(true, true, putBack, [&](TVKDistantDeviceEventHandling& agent) {
    return agent.setSettings(*sent, feature, serialNumber);
  });
}

void DMMDeviceMonitorManager::invalidateCaches() {
  std::lock_guard guard(cachedSettingsLock_);
  cachedSettings_.clear();
  hasCachedSettings_ = false;
}

std::size_t DMMDeviceMonitorManager::cachedSettingsCount() const {
  std::lock_guard guard(cachedSettingsLock_);
  return cachedSettings_.size();
}

// ---- proxies

std::shared_ptr<DMMDeviceMonitorSettingsProxy> DMMDeviceMonitorManager::settingsProxyForDevice(
    const std::string& serialNumber) {
  DMMDeviceMonitorSettingsProxy* proxy = settingsProxyPlaceholder_.exchange(nullptr);
  if (!proxy) proxy = new DMMDeviceMonitorSettingsProxy();
  proxy->manager_ = std::static_pointer_cast<DMMDeviceMonitorManager>(shared_from_this());
  proxy->serialNumber_ = serialNumber;
  // The last reference, on whichever thread, hands it back once.
  return std::shared_ptr<DMMDeviceMonitorSettingsProxy>(proxy, &DMMDeviceMonitorSettingsProxy::lastReleased);
}

void DMMDeviceMonitorManager::reuseSettingsProxy(DMMDeviceMonitorSettingsProxy* proxy) {
  DMMDeviceMonitorSettingsProxy* empty = nullptr;
  if (!settingsProxyPlaceholder_.compare_exchange_strong(empty, proxy)) delete proxy;
}

// ---- the other agent operations

void DMMDeviceMonitorManager::resolveLegacySettingsFromDeviceURIsToSerialNumbers(const Dictionary& uris, bool force) {
  launchMonitorIfNeeded(force, true, nullptr, [&](TVKDistantDeviceEventHandling& agent) {
    return agent.resolveLegacySettingsFromDeviceURIsToSerialNumbers(uris);
  });
}

void DMMDeviceMonitorManager::disableAllFeaturesForDevicesExcludedFromSet(const std::set<std::string>& serialNumbers) {
  Array kept(serialNumbers.begin(), serialNumbers.end());
  launchMonitorIfNeeded(false, true, nullptr, [&](TVKDistantDeviceEventHandling& agent) {
    return agent.disableAllFeaturesForDevicesExcludedFromSet(kept);
  });
}

std::optional<std::string> DMMDeviceMonitorManager::serialNumberForDeviceURI(const std::string& uri) {
  std::optional<std::string> serialNumber;
  bool sent = launchMonitorIfNeeded(false, true, nullptr, [&](TVKDistantDeviceEventHandling& agent) {
    return agent.serialNumberForDeviceWithURI(uri, &serialNumber);
  });
  return sent ? serialNumber : std::nullopt;
}

void DMMDeviceMonitorManager::noteSetupAssistantIsRunning(bool running) {
  setupStateChange_ = running ? 1 : 2;
  launchMonitorIfNeeded(false, true, nullptr, nullptr);
}

DMMDeviceMonitorManager::ObserverExport& DMMDeviceMonitorManager::exportFor(
    const std::shared_ptr<TVKProductStatusAlertsObserver>& observer) {
  ObserverExport& entry = observerExports_[observer.get()];
  // A new observer at the address of one that went gets a carrier of its own.
  if (!entry.carrier || entry.observer.lock() != observer)
    entry = {observer, std::make_shared<TVKProductStatusAlertsObserverExport>(observer), {}};
  return entry;
}

void DMMDeviceMonitorManager::addObserver(const std::shared_ptr<TVKProductStatusAlertsObserver>& observer,
                                          const std::string& serialNumber, const std::set<std::string>& alerts) {
  if (!observer) return;
  Array wanted(alerts.begin(), alerts.end());
  launchMonitorIfNeeded(true, true, nullptr, [&](TVKDistantDeviceEventHandling& agent) {
    ObserverExport& entry = exportFor(observer);
    entry.devices.insert(serialNumber);
    return agent.addObserver(entry.carrier, serialNumber, wanted);
  });
}

void DMMDeviceMonitorManager::removeAlertsObserver(const std::shared_ptr<TVKProductStatusAlertsObserver>& observer,
                                                   const std::string& serialNumber) {
  if (!observer) return;
  launchMonitorIfNeeded(true, true, nullptr, [&](TVKDistantDeviceEventHandling& agent) {
    ObserverExport& entry = exportFor(observer);
    PortFailure failure = agent.removeAlertsObserver(entry.carrier, serialNumber);
    if (failure == PortFailure::None) {
      entry.devices.erase(serialNumber);
      // The connection keeps the carrier while the agent holds its proxy.
      if (entry.devices.empty()) observerExports_.erase(observer.get());
    }
    return failure;
  });
}

// ---- run loops

void DMMDeviceMonitorManager::addRunLoop(const std::shared_ptr<foundation::RunLoop>& loop, const std::string& mode) {
  if (!loop) return;
  std::weak_ptr<DMMDeviceMonitorManager> weak =
      std::static_pointer_cast<DMMDeviceMonitorManager>(shared_from_this());
  serialMessageQueue_->async([weak, loop, mode] {
    auto self = weak.lock();
    if (!self) return;
    auto& entry = self->runLoops_[loop.get()];
    entry.first = loop;
    int loopCount = ++entry.second;
    int modeCount = ++self->runLoopModes_[mode];
    if (self->monitorFailed_ || !self->monitor_) return;
    if (auto connection = self->monitor_->proxy()->connectionForProxy()) {
      if (loopCount == 1) connection->addRunLoop(loop);
      if (modeCount == 1) connection->addRequestMode(mode);
    }
  });
}

void DMMDeviceMonitorManager::removeRunLoop(const std::shared_ptr<foundation::RunLoop>& loop, const std::string& mode) {
  if (!loop) return;
  std::weak_ptr<DMMDeviceMonitorManager> weak =
      std::static_pointer_cast<DMMDeviceMonitorManager>(shared_from_this());
  serialMessageQueue_->async([weak, loop, mode] {
    auto self = weak.lock();
    if (!self) return;
    auto loopIt = self->runLoops_.find(loop.get());
    auto modeIt = self->runLoopModes_.find(mode);
    if (loopIt == self->runLoops_.end() || modeIt == self->runLoopModes_.end()) return;
    int loopCount = --loopIt->second.second;
    int modeCount = --modeIt->second;
    if (loopCount == 0) self->runLoops_.erase(loopIt);
    if (modeCount == 0) self->runLoopModes_.erase(modeIt);
    if (self->monitorFailed_ || !self->monitor_) return;
    if (auto connection = self->monitor_->proxy()->connectionForProxy()) {
      if (loopCount == 0) connection->removeRunLoop(loop);
      if (modeCount == 0) connection->removeRequestMode(mode);
    }
  });
}

std::vector<std::shared_ptr<foundation::RunLoop>> DMMDeviceMonitorManager::runLoops() const {
  std::vector<std::shared_ptr<foundation::RunLoop>> loops;
  auto read = [&] {
    for (const auto& [key, entry] : runLoops_) loops.push_back(entry.first);
  };
  if (onQueue())
    read();
  else
    serialMessageQueue_->sync(read);
  return loops;
}

std::vector<std::string> DMMDeviceMonitorManager::runLoopModes() const {
  std::vector<std::string> modes;
  auto read = [&] {
    for (const auto& [mode, count] : runLoopModes_) modes.push_back(mode);
  };
  if (onQueue())
    read();
  else
    serialMessageQueue_->sync(read);
  return modes;
}

void DMMDeviceMonitorManager::applicationWillTerminate(const foundation::Notification&) {
  if (!onQueue()) serialMessageQueue_->sync([] {});
}
