// The test-run monitor: Tolvane's notices and its process.
#include "lumiro/app/SCPremiumButtonHandlerMonitor.h"

#include <unistd.h>

#include "desktop/running_applications.h"
#include "foundation/date.h"

SCPremiumButtonHandlerMonitor::~SCPremiumButtonHandlerMonitor() {
  endObservations();
  if (timer_) timer_->invalidate();
  delegate_ = nullptr;
}

const std::shared_ptr<foundation::Timer>& SCPremiumButtonHandlerMonitor::timer() {
  if (!timer_) {
    std::weak_ptr<SCPremiumButtonHandlerMonitor> weak = weak_from_this();
    timer_ = foundation::Timer::create(foundation::Date::distantFuture(), 0.1, true, [weak](foundation::Timer&) {
      if (auto strong = weak.lock()) strong->timerDidFire();
    });
  }
  return timer_;
}

void SCPremiumButtonHandlerMonitor::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                      const std::string& mode) {
  if (runLoop) runLoop->addTimer(timer(), mode);
}

void SCPremiumButtonHandlerMonitor::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                      const std::string& mode) {
  if (runLoop && timer_) runLoop->removeTimer(timer_, mode);
}

void SCPremiumButtonHandlerMonitor::start() {
  endObservations();
  auto& center = desktop::DistributedNotificationCenter::defaultCenter();
  std::weak_ptr<SCPremiumButtonHandlerMonitor> weak = weak_from_this();
  for (const char* name : {kQXScanTaskDidSucceedNotificationName, kQXScanTaskDidFailNotificationName}) {
    auto token = center.addObserver(name, std::string(kSCPremiumButtonHandlerBundleIdentifier),
                                    [weak](const desktop::DistributedNotification& notification) {
                                      if (auto strong = weak.lock()) strong->premiumButtonHandlerDidSendNotification(notification);
                                    });
    if (token) observers_.push_back(token);
  }
  started_ = true;
  timer()->setFireDate(foundation::Date::now().addingTimeInterval(0.1));
}

void SCPremiumButtonHandlerMonitor::stop() {
  endObservations();
  started_ = false;
  if (timer_) timer_->setFireDate(foundation::Date::distantFuture());
}

void SCPremiumButtonHandlerMonitor::endObservations() {
  auto& center = desktop::DistributedNotificationCenter::defaultCenter();
  for (auto token : observers_) center.removeObserver(token);
  observers_.clear();
}

void SCPremiumButtonHandlerMonitor::timerDidFire() {
  if (!started_) return;
  if (!desktop::isApplicationRunning(kSCPremiumButtonHandlerBundleIdentifier) && delegate_)
    delegate_->didTrackPremiumButtonHandlerFinishRunning();
}

void SCPremiumButtonHandlerMonitor::premiumButtonHandlerDidSendNotification(
    const desktop::DistributedNotification& notification) {
  if (!started_ || notification.object != kSCPremiumButtonHandlerBundleIdentifier) return;
  // The session bus is this user's; a sender the bus names as another user
  // is not Tolvane's.
  if (notification.senderUID && *notification.senderUID != ::getuid()) return;
  if (!delegate_) return;
  if (notification.name == kQXScanTaskDidSucceedNotificationName)
    delegate_->didRetrieveScanWorkflowDidSucceedNotification();
  else if (notification.name == kQXScanTaskDidFailNotificationName)
    delegate_->didRetrieveScanWorkflowDidFailNotification();
}
