// The discovering factory base.
#include "core/device/ADMDiscoveringFactory.h"

#include "core/device/DMServiceKeys.h"
#include "foundation/notification_center.h"

using foundation::Dictionary;

ADMDiscoveringFactory::~ADMDiscoveringFactory() {
  if (discoveryModel_) discoveryModel_->setDelegate({});
}

std::weak_ptr<ADMDiscoveryDelegate> ADMDiscoveringFactory::asModelDelegate() {
  std::shared_ptr<foundation::Object> self = weak_from_this().lock();
  if (!self) return {};
  return std::shared_ptr<ADMDiscoveryDelegate>(self, static_cast<ADMDiscoveryDelegate*>(this));
}

Dictionary ADMDiscoveringFactory::discoveryParameters() const {
  std::lock_guard guard(lock_);
  Dictionary parameters = parameters_.value_or(Dictionary{});
  if (!parameters.contains(kDMSkipReachabilityCheckProp)) parameters.set(kDMSkipReachabilityCheckProp, true);
  return parameters;
}

std::shared_ptr<ADMBaseDiscovery> ADMDiscoveringFactory::currentModel() const {
  std::lock_guard guard(lock_);
  return discoveryModel_;
}

std::shared_ptr<ADMBaseDiscovery> ADMDiscoveringFactory::discoveryModel() {
  std::lock_guard guard(lock_);
  if (!discoveryModel_) {
    discoveryModel_ = ADMBaseDiscovery::initWithChannelNames(channelNamesToDiscover());
    if (discoveryModel_) {
      discoveryModel_->setParameters(discoveryParameters());
      discoveryModel_->setDelegate(asModelDelegate());
    }
  }
  return discoveryModel_;
}

void ADMDiscoveringFactory::resetChannelNamesToDiscover(const std::optional<std::vector<std::string>>& names) {
  std::shared_ptr<ADMBaseDiscovery> old;
  {
    std::lock_guard guard(lock_);
    old = std::move(discoveryModel_);
    if (old) old->setDelegate({});
    discoveryModel_ = ADMBaseDiscovery::initWithChannelNames(names);
    if (discoveryModel_) {
      if (old) {
        discoveryModel_->setFilter(old->filter());
        auto runLoop = old->runLoop();
        for (const std::string& mode : old->runLoopModes()) discoveryModel_->scheduleInRunLoop(runLoop, mode);
        discoveryModel_->setConnectionsParametersToResolve(old->connectionsParametersToResolve());
        discoveryModel_->setParameters(old->parameters());
      } else {
        discoveryModel_->setParameters(discoveryParameters());
      }
      discoveryModel_->setDelegate(asModelDelegate());
    }
  }
  // Outside the lock: the old model stops its sessions here.
  if (old) old->invalidate();
}

// ---- forwarded to the model ----

void ADMDiscoveringFactory::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                              const std::optional<std::string>& mode) {
  std::lock_guard guard(lock_);
  if (auto model = discoveryModel()) model->scheduleInRunLoop(runLoop, mode);
}

void ADMDiscoveringFactory::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                              const std::optional<std::string>& mode) {
  std::lock_guard guard(lock_);
  if (auto model = discoveryModel()) model->removeFromRunLoop(runLoop, mode);
}

void ADMDiscoveringFactory::setParametersToResolve(const std::optional<std::vector<std::string>>& parameters,
                                                   const std::string& connectionType) {
  if (auto model = discoveryModel()) model->setParametersToResolve(parameters, connectionType);
}

void ADMDiscoveringFactory::scheduleDiscovery() {
  if (auto model = discoveryModel()) model->scheduleDiscovery();
}

void ADMDiscoveringFactory::scheduleDiscoveryForConnectionTypes(const DMConnectionTypes& types) {
  if (auto model = discoveryModel()) model->scheduleDiscoveryForConnectionTypes(types);
}

void ADMDiscoveringFactory::stop() {
  if (auto model = discoveryModel()) model->stop();
}

std::optional<DMServiceInfoList> ADMDiscoveringFactory::performDiscoveryWithTimeout(double seconds) {
  auto model = discoveryModel();
  return model ? model->performDiscoveryWithTimeout(seconds) : std::nullopt;
}

std::optional<DMServiceInfoList> ADMDiscoveringFactory::performDiscoveryForConnectionTypes(
    const DMConnectionTypes& types, double seconds) {
  auto model = discoveryModel();
  return model ? model->performDiscoveryForConnectionTypes(types, seconds) : std::nullopt;
}

std::optional<std::vector<std::string>> ADMDiscoveringFactory::availableConnectionTypes() const {
  auto model = const_cast<ADMDiscoveringFactory*>(this)->discoveryModel();
  return model ? model->availableConnectionTypes() : std::nullopt;
}

std::shared_ptr<ADMDiscoveryFilter> ADMDiscoveringFactory::filter() const {
  auto model = const_cast<ADMDiscoveringFactory*>(this)->discoveryModel();
  return model ? model->filter() : nullptr;
}

void ADMDiscoveringFactory::setFilter(std::shared_ptr<ADMDiscoveryFilter> filter) {
  if (auto model = discoveryModel()) model->setFilter(std::move(filter));
}

// ---- the factory's own ----

std::shared_ptr<ADMDiscoveryDelegate> ADMDiscoveringFactory::delegate() const {
  std::lock_guard guard(lock_);
  return delegate_.lock();
}

void ADMDiscoveringFactory::setDelegate(std::weak_ptr<ADMDiscoveryDelegate> delegate) {
  std::lock_guard guard(lock_);
  delegate_ = std::move(delegate);
}

std::optional<foundation::Dictionary> ADMDiscoveringFactory::parameters() const {
  std::lock_guard guard(lock_);
  return parameters_;
}

void ADMDiscoveringFactory::setParameters(const std::optional<foundation::Dictionary>& parameters) {
  std::lock_guard guard(lock_);
  parameters_ = parameters;
  if (discoveryModel_) discoveryModel_->setParameters(discoveryParameters());
}

// ---- the model's events ----

void ADMDiscoveringFactory::post(const char* name, foundation::PropertyDictionary userInfo) {
  auto& center = foundation::NotificationCenter::defaultCenter();
  if (auto self = weak_from_this().lock()) {
    center.postNotificationName(name, self, std::move(userInfo));
  } else {
    center.postNotificationName(name, static_cast<const void*>(this), std::move(userInfo));
  }
}

void ADMDiscoveringFactory::discoveryWillStart(ADMDiscovery&) {
  if (auto target = delegate()) target->discoveryWillStart(*this);
  post(kDMDiscoveryWillStartNotification);
}

void ADMDiscoveringFactory::discoveryDidStop(ADMDiscovery&) {
  if (auto target = delegate()) target->discoveryDidStop(*this);
  post(kDMDiscoveryDidStopNotification);
}

void ADMDiscoveringFactory::discoveryDidFindService(ADMDiscovery&, const std::shared_ptr<ADMServiceInfo>& service) {
  if (auto target = delegate()) target->discoveryDidFindService(*this, service);
  post(kDMDiscoveryDidFindServiceNotification, {{kDMServiceInfoKey, service}});
}

void ADMDiscoveringFactory::discoveryDidRemoveService(ADMDiscovery&, const std::shared_ptr<ADMServiceInfo>& service) {
  if (auto target = delegate()) target->discoveryDidRemoveService(*this, service);
  post(kDMDiscoveryDidRemoveServiceNotification, {{kDMServiceInfoKey, service}});
}

void ADMDiscoveringFactory::discoveryDidNotDiscover(ADMDiscovery&, const Dictionary& error) {
  if (auto target = delegate()) target->discoveryDidNotDiscover(*this, error);
  post(kDMDiscoveryDidNotDiscoverNotification, foundation::PropertyDictionary(error));
}

void ADMDiscoveringFactory::discoveryFilterDidChange(ADMDiscovery&) {
  if (auto target = delegate()) target->discoveryFilterDidChange(*this);
  post(kDMDiscoveryFilterDidChangeNotification);
}
