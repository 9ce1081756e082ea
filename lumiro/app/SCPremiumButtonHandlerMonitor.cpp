// The test-run monitor: Tolvane's notices and its process.
#include "lumiro/app/SCPremiumButtonHandlerMonitor.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "desktop/running_applications.h"
#include "foundation/date.h"

// The destructor lets go of everything by hand. By now the weak pointers held by the callbacks no
// longer lock, so a late callback does nothing, but the observer tokens and the process
// descriptors would otherwise stay open.
SCPremiumButtonHandlerMonitor::~SCPremiumButtonHandlerMonitor() {
  endObservations();
  endProcessWatches();
  if (timer_) timer_->invalidate();
  delegate_ = nullptr;
}

// The monitor must already be owned by a shared pointer here, or weak_from_this gives an empty
// pointer and the ticks do nothing. The callback holds it weakly, so the timer doesn't keep the
// monitor alive.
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
  if (!runLoop) return;
  runLoop->addTimer(timer(), mode);
  // The pair is kept so that watchProcesses can put the sources of processes found later on the
  // same loops and modes.
  schedules_.emplace_back(runLoop, mode);
  for (auto& watch : watches_) runLoop->addSource(watch.source, mode);
}

void SCPremiumButtonHandlerMonitor::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                      const std::string& mode) {
  if (!runLoop) return;
  if (timer_) runLoop->removeTimer(timer_, mode);
  for (auto& watch : watches_) runLoop->removeSource(watch.source, mode);
  // The argument is not null here, so a pair whose loop has died never matches and stays in the
  // list; watchProcesses skips such pairs.
  schedules_.erase(std::remove_if(schedules_.begin(), schedules_.end(),
                                  [&](const auto& s) { return s.first.lock() == runLoop && s.second == mode; }),
                   schedules_.end());
}

void SCPremiumButtonHandlerMonitor::start() {
  // Dropping the old tokens first keeps a second start without a stop from delivering each notice
  // twice.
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
  // If no process runs at start, nothing is told here: the first tick, 0.1 s later, finds the
  // empty list and tells the delegate.
  timer()->setFireDate(foundation::Date::now().addingTimeInterval(0.1));
  watchProcesses(desktop::runningApplicationsWithBundleIdentifier(kSCPremiumButtonHandlerBundleIdentifier));
}

void SCPremiumButtonHandlerMonitor::stop() {
  endObservations();
  endProcessWatches();
  started_ = false;
  // The timer is parked rather than invalidated, so it keeps its run loops and a later start only
  // has to move the fire date.
  if (timer_) timer_->setFireDate(foundation::Date::distantFuture());
}

void SCPremiumButtonHandlerMonitor::endObservations() {
  auto& center = desktop::DistributedNotificationCenter::defaultCenter();
  for (auto token : observers_) center.removeObserver(token);
  observers_.clear();
}

void SCPremiumButtonHandlerMonitor::watchProcesses(const std::vector<desktop::RunningApplication>& running) {
  for (const auto& app : running) {
    pid_t pid = app.processIdentifier;
    // Each tick passes the whole list again, so this test keeps it to one descriptor per process.
    if (std::any_of(watches_.begin(), watches_.end(), [pid](const ProcessWatch& w) { return w.pid == pid; })) continue;
    // Without a pidfd (an old kernel, or the process just ended) the tick
    // still sees the end.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // No entry is recorded, so a later tick that still finds the process tries again.
    if (fd < 0) continue;
    std::weak_ptr<SCPremiumButtonHandlerMonitor> weak = weak_from_this();
    // A pidfd becomes readable when its process ends, which is what runs the callback.
    auto source = foundation::RunLoopSource::createForDescriptor(
        fd, foundation::DescriptorEvents::Readable, [weak, pid](foundation::DescriptorEvents) {
          if (auto strong = weak.lock()) strong->processDidEnd(pid);
        });
    for (auto& [loop, mode] : schedules_)
      if (auto runLoop = loop.lock()) runLoop->addSource(source, mode);
    // The entry owns the descriptor from here on; processDidEnd or endProcessWatches closes it.
    watches_.push_back({pid, fd, source});
  }
}

void SCPremiumButtonHandlerMonitor::processDidEnd(pid_t pid) {
  auto it = std::find_if(watches_.begin(), watches_.end(), [pid](const ProcessWatch& w) { return w.pid == pid; });
  if (it != watches_.end()) {
    // The source is invalidated before its descriptor is closed, so that no run loop still waits
    // on a number the system may hand out again.
    it->source->invalidate();
    ::close(it->fd);
    watches_.erase(it);
  }
  // The full check decides what is told: if one of two processes ended, the other is still found
  // and the delegate hears nothing.
  timerDidFire();
}

void SCPremiumButtonHandlerMonitor::endProcessWatches() {
  for (auto& watch : watches_) {
    watch.source->invalidate();
    ::close(watch.fd);
  }
  watches_.clear();
}

void SCPremiumButtonHandlerMonitor::timerDidFire() {
  if (!started_) return;
  auto running = desktop::runningApplicationsWithBundleIdentifier(kSCPremiumButtonHandlerBundleIdentifier);
  if (running.empty()) {
    // This is told again at every tick for as long as nothing runs, until stop is called.
    if (delegate_) delegate_->didTrackPremiumButtonHandlerFinishRunning();
    return;
  }
  watchProcesses(running);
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
