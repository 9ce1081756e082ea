// SHPMainController: Tolvane's application delegate and the heart of its
// request flow: GetURL events become request settings, one device
// controller per canonical device URL, the device resolver, the count of
// active tasks with the quit after the last one, and the two distributed
// notifications of a task's outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appkit/application.h"
#include "desktop/url_events.h"
#include "foundation/url.h"
#include "foundation/value.h"
#include "scanhandler/ISHPSettings.h"
#include "scanhandler/SHDelayedExecutionQueue.h"
#include "scanhandler/SHICDeviceResolver.h"
#include "scanhandler/SHPSettings.h"
#include "scanhandler/SRUVozoDeviceController.h"

inline constexpr const char* kQXScanTaskDidSucceedNotification = "QXScanTaskDidSucceedNotification";
inline constexpr const char* kQXScanTaskDidFailNotification = "QXScanTaskDidFailNotification";
inline constexpr const char* kSHTolvaneBundleIdentifier = "com.qx.tolvane";
// The user default (seconds) of the idle quit, and its built-in value.
inline constexpr const char* kSHIdleTerminationDelayKey = "IdleTerminationDelay";
inline constexpr double kSHDefaultIdleTerminationDelay = 15.0;
inline constexpr double kSHDeviceResolutionTimeout = 5.0;
// The user default (seconds) that a termination signal waits at most for
// running jobs to save their pages, and its built-in value.
inline constexpr const char* kSHTerminationGraceKey = "TerminationGracePeriod";
inline constexpr double kSHDefaultTerminationGrace = 30.0;

// Contract.
// - Main thread and run loop: the GetURL handler, the resolver's and the
//   device controllers' reports and the quit timer all arrive there.
// - After a failed job the device is looked for again with the options it
//   was first found with, and at once when it is still browsed; a failure
//   is reported once (not again when the device is then not found and no
//   job waits for it).
// - Every task started ends exactly once; the count never goes below 0. A
//   device controller whose device was not found is kept until its running
//   job has completed, so that job's task ends too.
// - Requests come only from processes of this user (the URL delivery checks
//   the sender).
class SHPMainController : public appkit::ApplicationDelegate,
                          public SHICDeviceResolverDelegate,
                          public SRUVozoDeviceControllerDelegate,
                          public std::enable_shared_from_this<SHPMainController> {
 public:
  using ControllerMap = std::map<std::string, std::shared_ptr<SRUVozoDeviceController>>;
  using ResolvingCompletionBlock = std::function<void(const std::shared_ptr<SRUVozoDeviceController>&)>;

  static std::shared_ptr<SHPMainController> create();
  ~SHPMainController() override;

  // ---- application delegate
  void applicationWillFinishLaunching(const foundation::Notification& notification) override;
  void applicationDidFinishLaunching(const foundation::Notification& notification) override;
  void applicationWillTerminate(const foundation::Notification& notification) override;

  // ---- requests
  void handleGetURLEvent(const desktop::GetURLEvent& event);
  void executeAction(const std::string& actionID, const foundation::Url& deviceURL,
                     const foundation::Dictionary& parameters);
  void configureWithSettings(const std::shared_ptr<SHPSettings>& settings, const foundation::Url& deviceURL);
  void scanWithSettings(const std::shared_ptr<ISHPSettings>& settings, const foundation::Url& deviceURL,
                        const foundation::Dictionary& options);

  // ---- termination signals
  // SIGTERM or SIGINT: no request is taken any more, queued jobs are dropped,
  // a running job finishes (its pages are saved), and the program quits once
  // no job runs, or after the grace period; a second signal quits at once.
  void terminateForSignal(int signal);
  bool isTerminating() const { return terminating_; }

  // ---- tasks and outcomes
  void noteTaskStarted();
  void noteTaskCompleted();
  void notifyScanTaskDidSucceed();
  void notifyScanTaskDidFail();
  std::uint64_t activeTasksCount() const { return activeTasksCount_; }
  // The setting kSHIdleTerminationDelayKey when positive, else 15.0 s.
  static double idleTerminationDelay();
  // No error, or a cancel: handler code 6, image-capture -9924 or the
  // capture framework's 1013, each in its own domain.
  static bool isSuccessfulCompletion(const foundation::Error* error);

  // ---- resolver and device controllers
  void didResolveURL(SHICDeviceResolver& resolver, const foundation::Url& url,
                     const std::shared_ptr<imagecapture::Device>& device) override;
  void didNotResolveURL(SHICDeviceResolver& resolver, const foundation::Url& url) override;
  void scanDeviceControllerWillStartActivity(SRUVozoDeviceController& controller) override;
  void scanDeviceController(SRUVozoDeviceController& controller, const foundation::Error* error) override;

  // ---- scripting access
  std::vector<std::shared_ptr<SRUVozoDeviceController>> deviceControllers();
  // The controller of the URL (made and resolved when new). The block gets
  // the controller once this URL's resolution is reported (at once when the
  // controller is known); a block replaced by a later request for the same
  // device, or one whose controller cannot be made, gets null at once.
  std::shared_ptr<SRUVozoDeviceController> deviceControllerWithURL(const foundation::Url& deviceURL,
                                                                   ResolvingCompletionBlock block);
  void callResolvingCompletionBlockWithResult(const std::string& canonicalURL,
                                              const std::shared_ptr<SRUVozoDeviceController>& controller);

  // ---- state (keys are canonical device URLs' texts)
  ControllerMap& deviceURLToScanDeviceControllerMap() { return deviceURLToScanDeviceControllerMap_; }
  ControllerMap& notResolvedDeviceControllersMap() { return notResolvedDeviceControllersMap_; }
  const std::shared_ptr<SHDelayedExecutionQueue>& timeoutQueue();
  const std::shared_ptr<SHICDeviceResolver>& deviceResolver();
  bool isKeepingNotResolvedDeviceControllers() const { return keepsNotResolvedDeviceControllers_; }
  // Controllers that left the map while a job of theirs was running.
  std::size_t retiredDeviceControllerCount() const { return retiredControllers_.size(); }

  SHPMainController() = default;  // use create()

 private:
  static std::string canonicalKey(const foundation::Url& url);
  std::shared_ptr<SRUVozoDeviceController> controllerForURL(const foundation::Url& url) const;
  void startResolving(const foundation::Url& url, const std::optional<foundation::Dictionary>& options);
  void postNotification(const char* name);
  bool hasRunningJobs() const;
  void terminateIfIdle();

  ControllerMap deviceURLToScanDeviceControllerMap_;
  ControllerMap notResolvedDeviceControllersMap_;
  // The options a device was first looked for with, by canonical URL: after
  // a failed job it is looked for the same way.
  std::map<std::string, foundation::Dictionary> resolveOptions_;
  // Devices looked for again after a failed job: not finding one is that
  // job's failure, already reported, unless another job waits for it.
  std::set<std::string> searchesAfterFailure_;
  std::vector<std::shared_ptr<SRUVozoDeviceController>> retiredControllers_;
  std::map<std::string, ResolvingCompletionBlock> completionBlocks_;
  std::shared_ptr<SHDelayedExecutionQueue> timeoutQueue_;
  std::shared_ptr<SHICDeviceResolver> deviceResolver_;
  std::uint64_t activeTasksCount_ = 0;
  bool keepsNotResolvedDeviceControllers_ = false;
  bool terminating_ = false;
};
