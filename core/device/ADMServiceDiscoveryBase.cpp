// Discovery session and provider bases, and Net-SNMP sessions.
#include "core/device/ADMServiceDiscoveryBase.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <atomic>

#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMLogger.h"

namespace {

// Guards the reference to the shared thread; held while it is made.
std::recursive_mutex& classLock() {
  // The mutex is recursive, so a thread that already holds it can call sharedThread() or
  // retainThread() again without blocking itself.
  static std::recursive_mutex lock;
  return lock;
}

std::shared_ptr<ADMDiscoveryThread>& sharedThreadReference() {
  // Never destroyed: the thread lives until the process ends.
  static auto* thread = new std::shared_ptr<ADMDiscoveryThread>();
  return *thread;
}

}  // namespace

// ---- ADMDiscoveryProvider ----

ADMDiscoveryProvider::~ADMDiscoveryProvider() { resetDiscovery(); }

bool ADMDiscoveryProvider::initWithParent(ADMServiceDiscoveryBase* parent) {
  if (!parent) return false;
  // The thread is ensured before parent_ is set and outside lock_; a missing parent returns
  // earlier and so creates no thread. This method answers true even if no thread could be made, so
  // users of the thread check for it themselves.
  ADMServiceDiscoveryBase::retainThread();
  std::lock_guard<std::mutex> guard(lock_);
  parent_ = parent;
  retainedThread_ = true;
  return true;
}

// The base does no discovery: a provider that overrides neither this nor stopDiscovery() makes
// startServiceDiscovery() fail with code 1.
int ADMDiscoveryProvider::startDiscovery(const std::optional<std::string>&, const void*) {
  return kDMDiscoveryStatusFailure;
}
int ADMDiscoveryProvider::stopDiscovery() { return kDMDiscoveryStatusFailure; }

int ADMDiscoveryProvider::parameter(const char* name, void*, std::uint64_t* length) {
  // A missing name or length pointer gives 4; a complete request gives 6 whatever the name, since
  // the base knows no parameter. The value pointer is not looked at.
  return name && length ? kDMDiscoveryStatusUnsupportedParameter : kDMDiscoveryStatusMissingArgument;
}

int ADMDiscoveryProvider::setParameter(const char* name, const void* value, std::uint64_t length) {
  // Unlike the getter, this also needs a value and a length above zero: a named value of length 0
  // answers 4, not 6.
  return name && value && length ? kDMDiscoveryStatusUnsupportedParameter : kDMDiscoveryStatusMissingArgument;
}

int ADMDiscoveryProvider::initDiscovery(const std::optional<std::string>& serviceName, const void*) {
  if (!serviceName) return kDMDiscoveryStatusFailure;
  std::lock_guard<std::mutex> guard(lock_);
  service_ = serviceName;
  return kDMDiscoveryStatusSuccess;
}

void ADMDiscoveryProvider::resetDiscovery() {
  std::lock_guard<std::mutex> guard(lock_);
  service_.reset();
}

ADMServiceDiscoveryBase* ADMDiscoveryProvider::parent() const {
  std::lock_guard<std::mutex> guard(lock_);
  return parent_;
}
void ADMDiscoveryProvider::setParent(ADMServiceDiscoveryBase* parent) {
  std::lock_guard<std::mutex> guard(lock_);
  parent_ = parent;
}
std::optional<std::string> ADMDiscoveryProvider::service() const {
  std::lock_guard<std::mutex> guard(lock_);
  return service_;
}

// ---- ADMServiceDiscoveryBase ----

ADMServiceDiscoveryBase::~ADMServiceDiscoveryBase() {
  // Work is stopped while the provider still has its parent; the pointer is cleared afterwards,
  // because another holder may keep the provider longer than the session lives. Inside a
  // destructor stop() runs this class's version, not a subclass's override.
  stop();
  if (discovery_) discovery_->setParent(nullptr);
}

bool ADMServiceDiscoveryBase::initWithServiceName(const std::string& serviceName, const std::string& connectionType,
                                                  const foundation::Dictionary& parameters) {
  // An empty name or type is refused before anything is stored, so a failed call leaves the
  // earlier values in place.
  if (serviceName.empty() || connectionType.empty()) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  serviceName_ = serviceName;
  connectionType_ = connectionType;
  parameters_ = parameters;
  return true;
}

void ADMServiceDiscoveryBase::setParametersToResolve(const std::optional<std::vector<std::string>>& parameters) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  resolveParameters_ = parameters;
}

std::optional<std::vector<std::string>> ADMServiceDiscoveryBase::resolveParameters() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return resolveParameters_;
}

IDMServiceDiscoveryDelegate* ADMServiceDiscoveryBase::delegate() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return delegate_;
}

void ADMServiceDiscoveryBase::setDelegate(IDMServiceDiscoveryDelegate* delegate) {
  // Waits for a report in progress on another thread, so a delegate that
  // was cleared is not called any more.
  std::lock_guard<std::recursive_mutex> reporting(reportLock_);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  delegate_ = delegate;
}

std::shared_ptr<ADMDiscoveryProvider> ADMServiceDiscoveryBase::discovery() const {
  // The caller gets its own reference, so a provider that setDiscovery() replaces meanwhile lives
  // until the caller is done, and it is called without lock_ held.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return discovery_;
}

void ADMServiceDiscoveryBase::setDiscovery(std::shared_ptr<ADMDiscoveryProvider> provider) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  discovery_ = std::move(provider);
}

bool ADMServiceDiscoveryBase::startServiceDiscovery(std::optional<foundation::Dictionary>* error) {
  auto provider = discovery();
  foundation::Dictionary record;
  int status;
  if (!provider) {
    // Without a provider the record carries -1; otherwise the provider's own status becomes the
    // code, for example 1 from the base class.
    status = -1;
    record.set(kDMErrorDescription, "Invalid discovery implementor (nil).");
    record.set(kDMErrorCode, static_cast<std::int64_t>(-1));
  } else {
    status = provider->startDiscovery(serviceName_, nullptr);
    if (status != kDMDiscoveryStatusSuccess) {
      record.set(kDMErrorDescription, "Failed to start service discovery.");
      record.set(kDMErrorCode, static_cast<std::int64_t>(status));
    }
  }
  // The caller's record is written only on failure; after a success it keeps what it held.
  if (status != kDMDiscoveryStatusSuccess && error) *error = record;
  return status == kDMDiscoveryStatusSuccess;
}

void ADMServiceDiscoveryBase::willInterrupt() {
  if (auto provider = discovery()) provider->willInterrupt();
}

void ADMServiceDiscoveryBase::stop() {
  if (auto provider = discovery()) provider->stopDiscovery();
}

void ADMServiceDiscoveryBase::announceService(const std::shared_ptr<ADMServiceInfo>& service, bool isRemoved) {
  // Held across the callback, which is what makes setDelegate() on another thread wait. Being
  // recursive, it lets the delegate replace itself from inside the callback.
  std::lock_guard<std::recursive_mutex> reporting(reportLock_);
  IDMServiceDiscoveryDelegate* target = delegate();
  if (!target) return;
  if (isRemoved) {
    target->serviceDiscoveryDidDisappearService(*this, service);
  } else {
    target->serviceDiscoveryDidFindService(*this, service);
  }
}

std::shared_ptr<ADMDiscoveryThread> ADMServiceDiscoveryBase::sharedThread() {
  std::lock_guard<std::recursive_mutex> guard(classLock());
  return sharedThreadReference();
}

std::shared_ptr<foundation::RunLoop> ADMServiceDiscoveryBase::runloop() {
  auto thread = sharedThread();
  return thread ? thread->runLoop() : nullptr;
}

void ADMServiceDiscoveryBase::retainThread() {
  std::lock_guard<std::recursive_mutex> guard(classLock());
  auto& thread = sharedThreadReference();
  // Once the thread exists, further calls do nothing. If making it failed, the reference is still
  // empty and the next provider tries again.
  if (thread) return;
  thread = ADMDiscoveryThread::initThread();
  if (thread && DMIsLoggingEnabled()) DMFLog("debug2", "!!!!!!! -> Shared discovery created: %p", thread.get());
}

int ADMServiceDiscoveryBase::lock() {
  // sharedThread() copies the reference and gives up the class lock before the thread's own lock
  // is taken, so waiting here does not hold up other users of the class lock.
  auto thread = sharedThread();
  return thread ? thread->lock() : -1;
}

int ADMServiceDiscoveryBase::unlock() {
  auto thread = sharedThread();
  return thread ? thread->unlock() : -1;
}

std::shared_ptr<IDMLock> ADMServiceDiscoveryBase::lockObject() {
  auto thread = sharedThread();
  return thread ? thread->lockObject() : nullptr;
}

void ADMServiceDiscoveryBase::performAction(DMDiscoveryAction action, void* argument) {
  if (auto thread = sharedThread()) thread->performAction(action, argument);
}

// ---- ADMSNMPUtils ----

namespace {
std::once_flag snmpOnce;
std::atomic<int> onceOpens{0};
}  // namespace

void* ADMSNMPUtils::openSNMPSession(snmp_session* session) {
  bool ranOnce = false;
  void* handle = nullptr;
  // Threads that arrive during the first open wait here until it has ended, so none of them opens
  // a session while the library's set-up is still running.
  std::call_once(snmpOnce, [&] {
    ranOnce = true;
    onceOpens.fetch_add(1);
    handle = snmp_sess_open(session);
  });
  // The call that ran the block returns its result even when that is null, so a failed first open
  // is not repeated here. Other calls have opened nothing yet and go on to open their own session.
  if (ranOnce) return handle;
  return snmp_sess_open(session);
}

int ADMSNMPUtils::onceBlockOpensForTesting() { return onceOpens.load(); }
