// Harrowel, the faceless handler of "qxevent" URLs (scan events of devices).
// For an older device whose shortcuts are Veskit 3 workflows (Veskit 3 and
// its scan action installed, the model among the shortcut information) it
// runs the shortcut's workflow with the URL's settings, overlaid by the
// device's scan-to-host settings; every other event goes to the umbrella's
// event arbitrator with the highest handler priority, so that the next
// registered handler takes it. A failure of that handler is reported to the
// registered handler of "qxeventstatus" URLs. Follow-up page events of a
// running workflow go out as the distributed notification
// "KWBScanEventChanged". Harrowel quits as soon as nothing is pending.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/application.h"
#include "core/device/ADMServiceInfo.h"
#include "desktop/url_events.h"
#include "foundation/dispatch_source.h"
#include "foundation/error.h"
#include "foundation/notification_center.h"
#include "foundation/url.h"
#include "foundation/value.h"

inline constexpr const char* kTVKHarrowelBundleIdentifier = "com.qx.harrowel";
inline constexpr const char* kTVKEventURLScheme = "qxevent";
inline constexpr const char* kTVKStatusURLScheme = "qxeventstatus";
inline constexpr std::int64_t kTVKHandlerPriority = 99;
// How long an event handed on may take before Harrowel stops waiting for
// its outcome (user defaults, seconds) and the default.
inline constexpr const char* kTVKHandOffTimeLimitKey = "HandOffTimeLimit";
inline constexpr double kTVKDefaultHandOffTimeLimit = 30;

// Contract.
// - Everything runs on the main thread: URL events, the outcome of events
//   handed on and the end of workflow runs (moved there from the threads
//   that report them), signals.
// - Harrowel counts the workflow runs it started and the events it handed
//   on; with both counts at 0 it quits after handling what is queued.
class TVKLegacyScanEventHandler : public appkit::ApplicationDelegate,
                                  public std::enable_shared_from_this<TVKLegacyScanEventHandler> {
 public:
  static std::shared_ptr<TVKLegacyScanEventHandler> create();
  ~TVKLegacyScanEventHandler() override;
  TVKLegacyScanEventHandler(const TVKLegacyScanEventHandler&) = delete;
  TVKLegacyScanEventHandler& operator=(const TVKLegacyScanEventHandler&) = delete;

  // Registers the at-exit wait for USB channels and takes GetURL events.
  void applicationWillFinishLaunching(const foundation::Notification& notification) override;
  void handleGetURLEvent(const desktop::GetURLEvent& event);

  // Veskit 3 and its scan action, under the machine-wide root.
  static bool isKWBHandlerInstalled();
  // The settings of the current URL (scanSettingsForURL).
  foundation::Dictionary scanSettings() const;
  // The query's pairs renamed and mapped, "scan-next-page-timeout" (the
  // number 60 when the query has none) and "scanActionID".
  static foundation::Dictionary scanSettingsForURL(const std::optional<foundation::Url>& url);
  static std::string scanSettingLegacyKeyForKey(const std::string& key);
  static foundation::Value scanSettingLegacyValueForValue(const foundation::Value& value);
  // The status URL of a failed event; nothing without device URI and
  // action ID.
  static std::optional<foundation::Url> statusURLForEventURL(const std::optional<foundation::Url>& url);

  void runKWBWorkflowForServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo, foundation::Dictionary settings);
  std::optional<std::string> deviceSerialNumberFromServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo);
  void runLowerPriorityHandlerForServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo);
  // Opens the status URL of the event with the status handler application.
  void reportError(const std::optional<foundation::Url>& eventURL);
  bool launchApplicationWithURL(const foundation::Url& url);
  // A workflow run has ended.
  void scanningDidFinish();
  // With nothing pending: handles what is queued, then terminates the
  // application (true). Otherwise nothing (false).
  bool terminateHandlerIfNeeded();
  // SIGINT (exit status 0) and SIGTERM (1) through signal sources on the
  // main queue; made before any other thread of the process.
  void handleSignals();

  const std::optional<foundation::Url>& currentURL() const { return currentURL_; }
  std::int64_t pendingRunCount() const { return pendingRuns_; }

  TVKLegacyScanEventHandler() = default;  // use create()

 private:
  struct HandOff;
  void handOffDidEnd(const std::shared_ptr<HandOff>& handOff, const std::optional<foundation::Error>& error,
                     bool timedOut);
  void subscribeToRunEnds();
  void postEventChanged(const char* typeName, const std::string& deviceURI);
  void terminateForSignal(int status);

  std::optional<foundation::Url> currentURL_;
  std::int64_t pendingRuns_ = 0;
  std::int64_t pendingHandOffs_ = 0;
  bool subscribed_ = false;
  foundation::ObserverToken runEndObserver_;
  std::vector<std::shared_ptr<foundation::DispatchSource>> signalSources_;
};
