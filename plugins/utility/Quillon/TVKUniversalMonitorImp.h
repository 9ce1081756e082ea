// The universal monitor: the device's picture and two status lines (device
// and supplies) over the host library's gradient, kept current by its
// polling monitor, with the display paused and resumed by reachability
// reports; its host operations let the polling monitor set the lines, the
// window title and post status changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plugins/utility/Quillon/QuillonViews.h"
#include "plugins/utility/Quillon/TVKMonitorProtocol.h"
#include "utilityhost/TVKMonitor.h"

// Contract.
// - Main thread only: the host's calls, the reachability reports and the
//   polling monitor's calls.
// - Stopped after creation; start and stop do nothing when already so.
//   While paused (isUIUpdatingStopped) the lines, the change notification
//   and the alert window are left alone; pausing stops only the polling
//   monitor.
// - A picture answered after the monitor went away reaches no one.
class TVKUniversalMonitorImp : public TVKMonitor,
                               public TVKMonitorHostProtocol,
                               public TVKMonitorViewOwner,
                               public TVKDeviceIconReceiver {
 public:
  TVKUniversalMonitorImp();
  ~TVKUniversalMonitorImp() override;

  bool initWithPrinterConnection(const std::shared_ptr<TVKPrinterConnection>& connection) override;
  void start() override;
  void stop() override;
  bool isStarted() const override { return state_ == 1; }

  // TVKMonitorHostProtocol.
  void setDeviceState(const std::string& state) override;
  void setSuppliesState(const std::string& state) override;
  void updateWindowTitle() override;
  std::shared_ptr<TVKUniversalAlertWindowController> alertWindowController() const override;
  void postDeviceStatusDidChangeNotificationWithUserInfo(const foundation::PropertyDictionary& userInfo) override;

  // The reachability checker's reports.
  void notifyAboutDeviceIsNotReachable();
  void notifyAboutPauseUpdatingUI();
  void notifyAboutContinueUpdatingUI();

  // The polling monitor; none here until the polling monitor is built.
  virtual std::shared_ptr<TVKMonitorProtocol> newMonitorImplementor();
  const std::shared_ptr<TVKMonitorProtocol>& monitorImplementor() const { return monitorImplementor_; }
  bool isUIUpdatingStopped() const { return isUIUpdatingStopped_; }

  void retrieveIconDidFinish(const std::shared_ptr<appkit::Image>& resultIcon) override;
  TVKMonitorViewOutlets& monitorViewOutlets() override { return outlets_; }

 protected:
  explicit TVKUniversalMonitorImp(std::string layoutName);
  void viewDidLoad() override;
  // The picture view of whichever view the monitor shows.
  virtual std::shared_ptr<appkit::ImageView> devicePictureView() const { return outlets_.deviceImageView.lock(); }

 private:
  TVKMonitorViewOutlets outlets_;
  std::shared_ptr<TVKMonitorProtocol> monitorImplementor_;
  std::shared_ptr<TVKUniversalAlertWindowController> alertWindowController_;
  bool isUIUpdatingStopped_ = false;
  std::int64_t state_ = 0;
};
