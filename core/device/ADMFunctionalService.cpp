// The functional service bases.
#include "core/device/ADMFunctionalService.h"

#include <algorithm>

#include "core/runtime/ADMLogger.h"
#include "foundation/port.h"
#include "foundation/strings.h"

ADMSchedulableOperationDelegate::~ADMSchedulableOperationDelegate() = default;

namespace {
const foundation::ClassRegistration<ADMServiceInterfaceImp> kServiceInterfaceClass{
    {.name = "ADMServiceInterfaceImp",
     .superclass = "NSObject",
     .protocols = {"ADMInterface", "ADMInterfaceInitialization"},
     .initializers = {{kDMInitWithServiceInfo, ADMInterfaceInitialization::initializerFor<ADMServiceInterfaceImp>()}}}};
}  // namespace

// MARK: - Service interface

bool ADMServiceInterfaceImp::initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  if (!serviceInfo) return false;
  serviceInfo_ = serviceInfo;
  return true;
}

bool ADMServiceInterfaceImp::isAvailable() const { return serviceInfo_ && serviceInfo_->isReachable(); }

std::shared_ptr<ADMServiceInterfaceImp> ADMServiceInterfaceImp::copy() const {
  return std::dynamic_pointer_cast<ADMServiceInterfaceImp>(
      DMNewInstanceWithServiceInfo(foundation::ClassRegistry::classOf(*this), serviceInfo_));
}

std::optional<foundation::PropertyDictionary> ADMServiceInterfaceImp::lastError() const {
  std::lock_guard guard(lock_);
  return lastError_;
}
void ADMServiceInterfaceImp::setLastError(std::optional<foundation::PropertyDictionary> error) {
  std::lock_guard guard(lock_);
  lastError_ = std::move(error);
}
std::optional<foundation::Dictionary> ADMServiceInterfaceImp::parameters() const {
  std::lock_guard guard(lock_);
  return parameters_;
}
void ADMServiceInterfaceImp::setParameters(const std::optional<foundation::Dictionary>& parameters) {
  std::lock_guard guard(lock_);
  parameters_ = parameters;
}

// MARK: - Schedulable operation

bool ADMSchedulableOperation::initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  if (!serviceInfo) return false;
  serviceInfo_ = serviceInfo;
  return true;
}

void ADMSchedulableOperation::scheduleOperation() {
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "Scheduling operation: <%@:%p>", foundation::demangledTypeName(typeid(*this)),
           static_cast<const void*>(this));
  setActive(true);
  setFinished(false);
  setCanceled(false);
  setOperationSucceed(false);
  setError(std::nullopt);
}

void ADMSchedulableOperation::cancel() {
  if (isActive()) setCanceled(true);
}

void ADMSchedulableOperation::finish(bool succeeded, std::optional<foundation::Error> error) {
  setOperationSucceed(succeeded);
  setError(std::move(error));
  setActive(false);
  setFinished(true);
  std::shared_ptr<Object> keep = shared_from_this();
  if (std::shared_ptr<ADMSchedulableOperationDelegate> d = delegate()) {
    if (resultCompletionBlock) d->schedulableOperationWithResultCompletionBlockDidFinish(*this);
    else d->schedulableOperationWithCompletionBlockDidFinish(*this);
  }
}

std::string ADMSchedulableOperation::description() const {
  auto yes = [](bool on) { return on ? "YES" : "NO"; };
  return Object::description() + " delegate = " + (delegate() ? "set" : "(null)") +
         ", userInfo = " + (userInfo_.has_value() ? "set" : "(null)") +
         ", error = " + (error_ ? error_->description() : std::string("(null)")) + ", isActive = " + yes(active_) +
         ", isFinished = " + yes(finished_) + ", isSucceeded = " + yes(succeeded_) + ", isCanceled = " + yes(canceled_);
}

// MARK: - Functional service

bool ADMFunctionalServiceImp::initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  if (!serviceInfo) return false;
  serviceInfo_ = serviceInfo;
  return true;
}

bool ADMFunctionalServiceImp::isAvailable() const {
  return serviceInfo_ && serviceInfo_->serviceState() == kDMServiceStateAvailable;
}

std::optional<foundation::Dictionary> ADMFunctionalServiceImp::parameters() const {
  std::lock_guard guard(monitor_);
  return parameters_;
}
void ADMFunctionalServiceImp::setParameters(const std::optional<foundation::Dictionary>& parameters) {
  std::lock_guard guard(monitor_);
  parameters_ = parameters;
}
std::optional<foundation::PropertyDictionary> ADMFunctionalServiceImp::lastError() const {
  std::lock_guard guard(monitor_);
  return lastError_;
}
void ADMFunctionalServiceImp::setLastError(std::optional<foundation::PropertyDictionary> error) {
  std::lock_guard guard(monitor_);
  lastError_ = std::move(error);
}

// MARK: - Operation-based functional service

ADMOperationBasedFunctionalServiceImp::~ADMOperationBasedFunctionalServiceImp() {
  // Pending operations lose their delegate: no completion reaches a service
  // that is gone.
  std::vector<std::shared_ptr<ADMSchedulableOperation>> pending;
  {
    std::lock_guard guard(monitor_);
    pending.swap(mutableOperations_);
  }
  for (const auto& operation : pending) {
    operation->setDelegate({});
    if (runLoop_)
      for (const std::string& mode : runLoopModes_) operation->removeFromRunLoop(runLoop_, mode);
  }
}

std::shared_ptr<ADMSchedulableOperationDelegate> ADMOperationBasedFunctionalServiceImp::selfAsDelegate() {
  return std::shared_ptr<ADMSchedulableOperationDelegate>(shared_from_this(),
                                                          static_cast<ADMSchedulableOperationDelegate*>(this));
}

void ADMOperationBasedFunctionalServiceImp::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                              const std::optional<std::string>& mode) {
  std::lock_guard guard(monitor_);
  if (runLoop != runLoop_) {
    runLoop_ = runLoop;
    runLoopModes_.clear();
  }
  if (runLoop_ && mode) runLoopModes_.insert(*mode);
}

void ADMOperationBasedFunctionalServiceImp::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                              const std::string& mode) {
  std::lock_guard guard(monitor_);
  if (!runLoop_ || runLoop != runLoop_) return;
  runLoopModes_.erase(mode);
  if (runLoopModes_.empty()) runLoop_.reset();
}

std::vector<std::shared_ptr<ADMSchedulableOperation>> ADMOperationBasedFunctionalServiceImp::operations() const {
  std::lock_guard guard(monitor_);
  return mutableOperations_;
}

void ADMOperationBasedFunctionalServiceImp::scheduleOperation(const std::shared_ptr<ADMSchedulableOperation>& operation) {
  if (!operation) return;
  operation->setDelegate(selfAsDelegate());
  {
    std::lock_guard guard(monitor_);
    if (runLoop_)
      for (const std::string& mode : runLoopModes_) operation->scheduleInRunLoop(runLoop_, mode);
    mutableOperations_.push_back(operation);
  }
  operation->scheduleOperation();
}

void ADMOperationBasedFunctionalServiceImp::unscheduleOperation(const std::shared_ptr<ADMSchedulableOperation>& operation) {
  if (!operation) return;
  operation->setDelegate({});
  std::lock_guard guard(monitor_);
  if (runLoop_)
    for (const std::string& mode : runLoopModes_) operation->removeFromRunLoop(runLoop_, mode);
  std::erase(mutableOperations_, operation);
}

void ADMOperationBasedFunctionalServiceImp::unscheduleAllOperations() {
  for (const auto& operation : operations()) unscheduleOperation(operation);
}

bool ADMOperationBasedFunctionalServiceImp::isAsynchronous() const {
  std::lock_guard guard(monitor_);
  return runLoop_ && !runLoopModes_.empty();
}

std::shared_ptr<foundation::RunLoop> ADMOperationBasedFunctionalServiceImp::runLoop() const {
  std::lock_guard guard(monitor_);
  return runLoop_;
}

std::set<std::string> ADMOperationBasedFunctionalServiceImp::runLoopModes() const {
  std::lock_guard guard(monitor_);
  return runLoopModes_;
}

void ADMOperationBasedFunctionalServiceImp::performOperation(const std::shared_ptr<ADMSchedulableOperation>& operation) {
  operation->setParameters(parameters());
  std::shared_ptr<foundation::RunLoop> loop = foundation::RunLoop::current();
  const std::string mode = runLoopMode();
  // Keeps the private mode alive while it holds nothing of the operation's,
  // so each slice waits instead of returning at once.
  std::shared_ptr<foundation::Port> keepAlive = foundation::Port::create();
  loop->addPort(keepAlive, mode);
  operation->scheduleInRunLoop(loop, mode);
  operation->scheduleOperation();
  while (!operation->isFinished())
    loop->runMode(mode, foundation::Date::now().addingTimeInterval(runQuantum()), true);
  operation->removeFromRunLoop(loop, mode);
  loop->removePort(keepAlive, mode);
  keepAlive->invalidate();
}

void ADMOperationBasedFunctionalServiceImp::scheduleOperationWithCompletionBlock(
    const std::shared_ptr<ADMSchedulableOperation>& operation) {
  if (!operation) return;
  if (isAsynchronous()) {
    scheduleOperation(operation);
    return;
  }
  operation->setDelegate(selfAsDelegate());
  performOperation(operation);
}

std::shared_ptr<ADMAuthenticationContextImpl> ADMOperationBasedFunctionalServiceImp::authenticationContext() {
  std::lock_guard guard(monitor_);
  if (!authenticationContext_) authenticationContext_ = std::make_shared<ADMAuthenticationContextImpl>(serviceInfo());
  return authenticationContext_;
}

std::shared_ptr<ADMSchedulableOperation> ADMOperationBasedFunctionalServiceImp::takeOperation(
    ADMSchedulableOperation& operation) {
  auto kept = std::static_pointer_cast<ADMSchedulableOperation>(operation.shared_from_this());
  unscheduleOperation(kept);
  return kept;
}

void ADMOperationBasedFunctionalServiceImp::schedulableOperationWithResultCompletionBlockDidFinish(
    ADMSchedulableOperation& operation) {
  auto kept = takeOperation(operation);
  if (kept->resultCompletionBlock) kept->resultCompletionBlock(kept->result(), kept->error());
}

void ADMOperationBasedFunctionalServiceImp::schedulableOperationWithCompletionBlockDidFinish(
    ADMSchedulableOperation& operation) {
  auto kept = takeOperation(operation);
  if (kept->completionBlock) kept->completionBlock(kept->error());
}
