// The device utility host: opens one device window per device URI, given on
// its command line or in a "qxutility" URL ("qxutility://?uri=<escaped URI>"),
// with the monitor its plug-ins make for the device above the task area.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appkit/application.h"
#include "desktop/url_events.h"
#include "foundation/notification_center.h"
#include "foundation/url.h"
#include "utilityhost/TVKDeviceWindowController.h"
#include "utilityhost/TVKPlugIn.h"

inline constexpr const char* kTVKUtilityURLScheme = "qxutility";
inline constexpr const char* kTVKUtilityHostBundleIdentifier = "com.qx.lindvik";
// The user default of how long (seconds) a device may take to resolve
// before its window opens anyway, offline; 5 unless set.
inline constexpr const char* kTVKResolveTimeoutKey = "TVKResolveTimeout";
inline constexpr double kTVKDefaultResolveTimeout = 5;

// Contract.
// - Main thread only. A device URI's window opens once its description has
//   resolved (online) or failed to (offline) within the resolve timeout; a
//   URI whose window is open brings that window to the front, and one being
//   resolved is not resolved twice. A text that is no device URI opens
//   nothing and shows an alert.
// - The monitor comes from the first plug-in that makes one.
// - The application ends once its last device window has closed.
class TVKUtilityHost : public appkit::ApplicationDelegate, public std::enable_shared_from_this<TVKUtilityHost> {
 public:
  static std::shared_ptr<TVKUtilityHost> create(std::vector<std::shared_ptr<TVKPlugIn>> plugIns);
  ~TVKUtilityHost() override;

  // The device URIs of a "qxutility" URL's "uri=" items, unescaped; its
  // other items are logged and ignored. Nothing for another scheme.
  static std::vector<std::string> deviceURIsOfUtilityURL(const foundation::Url& url);
  // "qxutility://?uri=<the device URI, escaped>".
  static std::string utilityURLForDeviceURI(const std::string& deviceURI);

  void handleURLEvent(const desktop::GetURLEvent& event);
  void openDeviceURI(const std::string& deviceURI);

  std::vector<std::shared_ptr<TVKDeviceWindowController>> deviceWindows() const;
  std::shared_ptr<TVKDeviceWindowController> windowForDeviceURI(const std::string& deviceURI) const;
  // URIs whose descriptions are being resolved.
  std::size_t pendingResolutionCount() const { return resolutions_.size(); }
  const std::vector<std::shared_ptr<TVKPlugIn>>& plugIns() const { return plugIns_; }

  bool applicationShouldTerminateAfterLastWindowClosed(appkit::Application&) override { return true; }

 private:
  class Resolution;
  explicit TVKUtilityHost(std::vector<std::shared_ptr<TVKPlugIn>> plugIns) : plugIns_(std::move(plugIns)) {}
  void resolutionEnded(const std::string& deviceURI, bool resolved);
  void openWindow(const std::string& deviceURI, const std::shared_ptr<ADMServiceInfo>& description, bool resolved);
  void windowClosed(const appkit::Window* window);

  std::vector<std::shared_ptr<TVKPlugIn>> plugIns_;
  std::map<std::string, std::shared_ptr<TVKDeviceWindowController>> windows_;
  std::map<std::string, std::shared_ptr<Resolution>> resolutions_;
  foundation::ObserverToken closing_;
};
