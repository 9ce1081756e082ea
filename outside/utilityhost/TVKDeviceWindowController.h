// The host's device window: one per device, with the device's monitor view
// along its top and below it the area that task pages fill; the device it
// shows (windowDevice) and its printer connection. Titles change through
// updateWindowWithTitleIfNeeded.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "appkit/view.h"
#include "appkit/window.h"
#include "appkit/window_controller.h"
#include "foundation/notification_center.h"
#include "utilityhost/TVKMonitor.h"
#include "utilityhost/TVKPrinterConnection.h"

// The device a window shows, as the host knows it.
class TVKDevice : public foundation::Object {
 public:
  TVKDevice(std::string uri, std::optional<std::string> name) : uri_(std::move(uri)), name_(std::move(name)) {}
  const std::string& uri() const { return uri_; }
  // The device's own name, when the host knows one.
  const std::optional<std::string>& name() const { return name_; }

 private:
  std::string uri_;
  std::optional<std::string> name_;
};

// Gives the window the title only when it differs from the one it has.
void updateWindowWithTitleIfNeeded(appkit::Window& window, const std::string& title);
// The host application's name as windows show it: the main bundle's
// localized "CFBundleName" (its "InfoPlist" table), else the program's name.
std::string TVKHostApplicationName();

// Contract.
// - Main thread only. The controller owns its window, the connection, the
//   device and the monitor; the monitor's view is the window's top part,
//   as wide as the window and as high as the view was made; the task area
//   takes the rest, both following the window's size.
// - showWindow starts the monitor; closing the window stops it.
// - TVKDeviceIsUnreachableNotification with the controller as object takes
//   the connection offline.
class TVKDeviceWindowController : public appkit::WindowController, public appkit::WindowDelegate {
 public:
  static constexpr double kDefaultWidth = 640;
  static constexpr double kDefaultHeight = 420;

  static std::shared_ptr<TVKDeviceWindowController> create(std::shared_ptr<TVKPrinterConnection> connection,
                                                           std::shared_ptr<TVKDevice> device);
  ~TVKDeviceWindowController() override;

  const std::shared_ptr<TVKDevice>& windowDevice() const { return device_; }
  const std::shared_ptr<TVKPrinterConnection>& printerConnection() const { return connection_; }

  // Puts the monitor's view at the top (replacing an earlier monitor, which
  // is stopped); nullptr leaves the window without one.
  void setMonitor(std::shared_ptr<TVKMonitor> monitor);
  const std::shared_ptr<TVKMonitor>& monitor() const { return monitor_; }
  const std::shared_ptr<appkit::View>& taskArea() const { return taskArea_; }

  void showWindow(const void* sender = nullptr) override;
  void windowWillClose(const foundation::Notification& notification) override;

 protected:
  void loadWindow() override;

 private:
  TVKDeviceWindowController(std::shared_ptr<TVKPrinterConnection> connection, std::shared_ptr<TVKDevice> device);
  void layOut();

  std::shared_ptr<TVKPrinterConnection> connection_;
  std::shared_ptr<TVKDevice> device_;
  std::shared_ptr<TVKMonitor> monitor_;
  std::shared_ptr<appkit::View> taskArea_;
  foundation::ObserverToken unreachable_;
};
