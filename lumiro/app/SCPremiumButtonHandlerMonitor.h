// The watch over a test run of a Scan to Computer task in Tolvane: Tolvane's
// two notices of success and failure, and a check every 0.1 s that Tolvane
// still runs, each told to the delegate.
#pragma once

#include <memory>
#include <string>

#include "desktop/distributed_notifications.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"

// The notices Tolvane posts, with its bundle identifier as the object.
inline constexpr const char* kQXScanTaskDidSucceedNotificationName = "QXScanTaskDidSucceedNotification";
inline constexpr const char* kQXScanTaskDidFailNotificationName = "QXScanTaskDidFailNotification";
inline constexpr const char* kSCPremiumButtonHandlerBundleIdentifier = "com.qx.tolvane";

class SCPremiumButtonHandlerMonitorDelegate {
 public:
  virtual ~SCPremiumButtonHandlerMonitorDelegate() = default;
  virtual void didRetrieveScanWorkflowDidSucceedNotification() {}
  virtual void didRetrieveScanWorkflowDidFailNotification() {}
  // Tolvane no longer runs.
  virtual void didTrackPremiumButtonHandlerFinishRunning() {}
};

// Contract.
// - The timer (made on first use) is parked until start and after stop; it
//   stays on the run loops it was scheduled on for the monitor's life.
// - Between start and stop the monitor takes the two notices only from
//   Tolvane (object "com.qx.tolvane", a process of this user on the session
//   bus) and tells the delegate; every 0.1 s it tells the delegate when no
//   application with Tolvane's bundle identifier runs.
// - The delegate is not retained. Main thread only.
class SCPremiumButtonHandlerMonitor : public std::enable_shared_from_this<SCPremiumButtonHandlerMonitor> {
 public:
  SCPremiumButtonHandlerMonitor() = default;
  ~SCPremiumButtonHandlerMonitor();
  SCPremiumButtonHandlerMonitor(const SCPremiumButtonHandlerMonitor&) = delete;
  SCPremiumButtonHandlerMonitor& operator=(const SCPremiumButtonHandlerMonitor&) = delete;

  void setDelegate(SCPremiumButtonHandlerMonitorDelegate* delegate) { delegate_ = delegate; }
  SCPremiumButtonHandlerMonitorDelegate* delegate() const { return delegate_; }
  const std::shared_ptr<foundation::Timer>& timer();

  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  void start();
  void stop();
  bool isStarted() const { return started_; }

  void timerDidFire();
  void premiumButtonHandlerDidSendNotification(const desktop::DistributedNotification& notification);

 private:
  void endObservations();

  SCPremiumButtonHandlerMonitorDelegate* delegate_ = nullptr;
  std::shared_ptr<foundation::Timer> timer_;
  std::vector<desktop::DistributedNotificationCenter::Token> observers_;
  bool started_ = false;
};
