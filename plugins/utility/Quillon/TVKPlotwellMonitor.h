// The large-format variant: the device's name and model beside its picture,
// refreshed by a repeating timer that asks the device whether it is
// available and tells the host when it is not.
#pragma once

#include <memory>

#include "foundation/timer.h"
#include "plugins/utility/Quillon/QuillonViews.h"
#include "utilityhost/TVKMonitor.h"

// The refresh interval without a "TimerInterval" in the configuration.
inline constexpr std::int64_t kDefaultTimeInterval = 60;

// Contract.
// - Main thread only. The timer runs on the run loop of the thread that
//   started the monitor, in the common modes, from start to stop; the first
//   refresh happens in start itself. Every refresh in which the device is
//   not available posts TVKDeviceIsUnreachableNotification with the host
//   window's controller; the timer keeps running either way.
class TVKPlotwellMonitor : public TVKMonitor, public TVKPlotwellMonitorViewOwner, public TVKDeviceIconReceiver {
 public:
  TVKPlotwellMonitor();
  ~TVKPlotwellMonitor() override;

  void start() override;
  void stop() override;
  bool isStarted() const override { return timer_ != nullptr; }
  // One refresh.
  void timer(foundation::Timer& timer);
  // The window device's name, else the connection's printer name: in the
  // name field and the window title.
  void updateName();
  // The seconds between refreshes: the configuration's "TimerInterval" when
  // it is a positive number, else kDefaultTimeInterval.
  double timeInterval() const;

  void retrieveIconDidFinish(const std::shared_ptr<appkit::Image>& resultIcon) override;
  TVKPlotwellMonitorViewOutlets& plotwellMonitorViewOutlets() override { return outlets_; }

 protected:
  void viewDidLoad() override;

 private:
  void refresh();

  std::shared_ptr<foundation::Timer> timer_;
  TVKPlotwellMonitorViewOutlets outlets_;
};
