// Channel trackers and their registry.
#include "core/device/ADMChannelsTracker.h"

#include <map>

#include "core/device/ADMConnectionProvider.h"
#include "foundation/clock.h"

namespace {

const char kCountKey[] = "numberOfOpenedChannels";

std::recursive_mutex& registryLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::map<std::string, std::shared_ptr<ADMChannelsTrackerImp>>& registry() {
  static auto* trackers = new std::map<std::string, std::shared_ptr<ADMChannelsTrackerImp>>();
  return *trackers;
}

}  // namespace

IDMChannelsTracker::~IDMChannelsTracker() = default;

// ---- helper

ADMChannelsTrackerHelper::ADMChannelsTrackerHelper(std::weak_ptr<ADMChannelsTrackerImp> tracker)
    : tracker_(std::move(tracker)), queue_("com.qx.dmf.ChannelsTracker") {
  queue_.setMaxConcurrentOperationCount(1);
  auto& center = foundation::NotificationCenter::defaultCenter();
  auto observe = [this](int delta) {
    return [this, delta, weak = tracker_](const foundation::Notification& n) {
      auto tracker = weak.lock();
      if (!tracker) return;
      const std::string* type = n.userInfo().get(kDMChannelTypeKey).string();
      if (!type || *type != tracker->channelType()) return;
      queue_.addOperation([weak, delta] {
        auto t = weak.lock();
        if (!t) return;
        std::uint64_t count = t->numberOfOpenedChannels();
        if (delta > 0) t->setNumberOfOpenedChannels(count + 1);
        else if (count > 0) t->setNumberOfOpenedChannels(count - 1);
      });
    };
  };
  openObserver_ = center.addObserverForName(kDMConnectionDidOpenNotification, nullptr, observe(1));
  closeObserver_ = center.addObserverForName(kDMConnectionDidCloseNotification, nullptr, observe(-1));
}

void ADMChannelsTrackerHelper::detach() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  if (openObserver_) center.removeObserver(openObserver_);
  if (closeObserver_) center.removeObserver(closeObserver_);
  openObserver_ = {};
  closeObserver_ = {};
  tracker_.reset();
}

ADMChannelsTrackerHelper::~ADMChannelsTrackerHelper() {
  detach();
  queue_.cancelAllOperations();
}

// ---- tracker

std::shared_ptr<ADMChannelsTrackerImp> ADMChannelsTrackerImp::initWithChannelType(const std::string& type) {
  if (type.empty()) return nullptr;
  auto tracker = std::make_shared<ADMChannelsTrackerImp>();
  tracker->channelType_ = type;
  tracker->helper_ = std::make_unique<ADMChannelsTrackerHelper>(tracker);
  return tracker;
}

std::shared_ptr<ADMChannelsTrackerImp> ADMChannelsTrackerImp::channelsTrackerWithChannelType(const std::string& type) {
  if (type.empty()) return nullptr;
  std::lock_guard guard(registryLock());
  auto& trackers = registry();
  auto found = trackers.find(type);
  if (found != trackers.end()) return found->second;
  auto tracker = initWithChannelType(type);
  trackers.emplace(type, tracker);
  return tracker;
}

bool ADMChannelsTrackerImp::shouldBlockOpenChannelWithType(const std::string& type) {
  std::lock_guard guard(registryLock());
  auto found = registry().find(type);
  return found != registry().end() && found->second->shouldBlockChannelsOpening();
}

void ADMChannelsTrackerImp::invalidate() {
  std::shared_ptr<ADMChannelsTrackerImp> kept;  // released after the lock
  std::lock_guard guard(registryLock());
  auto found = registry().find(channelType_);
  if (found != registry().end() && found->second.get() == this) {
    kept = found->second;
    registry().erase(found);
  }
}

ADMChannelsTrackerImp::~ADMChannelsTrackerImp() {
  if (helper_) helper_->detach();
  if (waitingForClose_) {
    std::lock_guard guard(closeLock_);
    waitingForClose_ = false;
    closeCondition_.notify_all();
  }
  helper_.reset();
}

const foundation::KeyValueClass& ADMChannelsTrackerImp::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<ADMChannelsTrackerImp>(
      Object::keyValueClass(), [](auto& c) { c.property(kCountKey, &ADMChannelsTrackerImp::numberOfOpenedChannels); });
  return cls;
}

void ADMChannelsTrackerImp::setNumberOfOpenedChannels(std::uint64_t count) {
  changeAutomatically(kCountKey, [&] { count_.store(count); });
}

void ADMChannelsTrackerImp::onQueue(std::function<void()> fn) {
  auto operation = foundation::Operation::block(std::move(fn));
  helper_->queue().addOperation(operation);
  operation->waitUntilFinished();
}

bool ADMChannelsTrackerImp::waitForAllChannelsClosed() {
  if (count_ == 0) return true;
  bool expected = false;
  if (!waitingForClose_.compare_exchange_strong(expected, true)) return true;
  onQueue([this] { addObserver(static_cast<foundation::KeyValueObserver*>(this), kCountKey, foundation::ObservingOptions::New); });
  do {
    {
      std::unique_lock lock(closeLock_);
      while (count_ != 0 && waitingForClose_)
        foundation::currentClock().waitUntil(closeCondition_, lock, foundation::Date::distantFuture());
    }
    // A second of quiet after the count was seen at 0, for the device to settle.
    std::mutex sleepLock;
    std::condition_variable sleeper;
    std::unique_lock lock(sleepLock);
    foundation::Date until = foundation::Date::now().addingTimeInterval(1.0);
    while (foundation::currentClock().waitUntil(sleeper, lock, until)) {
    }
  } while (count_ != 0 && waitingForClose_);
  onQueue([this] { removeObserver(static_cast<foundation::KeyValueObserver*>(this), kCountKey); });
  waitingForClose_ = false;
  return true;
}

void ADMChannelsTrackerImp::observeValueForKeyPath(const std::string& keyPath, foundation::Object*,
                                                   const foundation::KeyValueChange& change,
                                                   const foundation::ObservationContext&) {
  if (keyPath != kCountKey || !waitingForClose_) return;
  if (change.newValue.integerValue(-1) == 0) {
    std::lock_guard guard(closeLock_);
    closeCondition_.notify_all();
  }
}
