// The watch over a test run of a Scan to Computer task in Tolvane: Tolvane's
// two notices of success and failure, and a check every 0.1 s that Tolvane
// still runs, each told to the delegate. The check also runs the moment a
// Tolvane process the monitor has seen ends.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/distributed_notifications.h"
#include "desktop/running_applications.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"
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
//   application with Tolvane's bundle identifier runs. Each Tolvane process
//   it finds is watched (a pidfd on the run loops and modes of the timer), so
//   its end is told at once rather than at the next tick.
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
  // A watched Tolvane process ended: the check runs at once.
  void processDidEnd(pid_t pid);
  void premiumButtonHandlerDidSendNotification(const desktop::DistributedNotification& notification);

 private:
  void endObservations();
  // Watches those of the running Tolvane processes not watched yet.
  void watchProcesses(const std::vector<desktop::RunningApplication>& running);
  void endProcessWatches();

  struct ProcessWatch {
    pid_t pid;
    int fd;
    std::shared_ptr<foundation::RunLoopSource> source;
  };

  SCPremiumButtonHandlerMonitorDelegate* delegate_ = nullptr;
  std::shared_ptr<foundation::Timer> timer_;
  std::vector<desktop::DistributedNotificationCenter::Token> observers_;
  std::vector<std::pair<std::weak_ptr<foundation::RunLoop>, std::string>> schedules_;
  std::vector<ProcessWatch> watches_;
  bool started_ = false;
};
