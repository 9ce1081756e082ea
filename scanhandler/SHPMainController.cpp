// Tolvane's request flow.
#include "scanhandler/SHPMainController.h"

#include <algorithm>

#include "desktop/distributed_notifications.h"
#include "foundation/bundle.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/URLAdditions.h"
#include "scancapture/SCPConstants.h"
#include "scanhandler/ICDeviceAdditions.h"
#include "scanhandler/SHDeliveryQueue.h"
#include "scanhandler/SHErrorAdditions.h"
#include "scanhandler/SHScanSessionRecovery.h"
#include "scanhandler/SHStatusReporter.h"
#include "scanhandler/detail/image_capture_errors.h"

using foundation::Dictionary;
using foundation::Error;
using foundation::Url;
using foundation::Value;

namespace {

// The bundle that holds this code: Tolvane's own in the program.
std::string ownBundleIdentifier() {
  // A static has an address inside the binary image that contains this function, which is what the
  // lookup needs; a stack variable's address would belong to no bundle.
  static const int marker = 0;
  auto bundle = foundation::Bundle::bundleForAddress(&marker);
  std::string identifier = bundle ? bundle->bundleIdentifier() : std::string();
  // An empty identifier stands for both cases, no bundle found and a bundle without an identifier,
  // and both get the constant.
  return identifier.empty() ? std::string(kSHTolvaneBundleIdentifier) : identifier;
}

}  // namespace

std::shared_ptr<SHPMainController> SHPMainController::create() { return std::make_shared<SHPMainController>(); }

// The controllers, the queue and the resolver are held by shared pointers, so others may keep them
// alive longer than this object. They are detached and stopped here so that none goes on working
// for it. The queue and the resolver are tested as members because their accessors would create
// them.
SHPMainController::~SHPMainController() {
  for (auto* map : {&deviceURLToScanDeviceControllerMap_, &notResolvedDeviceControllersMap_})
    for (auto& [key, controller] : *map) controller->setDelegate({});
  for (auto& controller : retiredControllers_) controller->setDelegate({});
  if (timeoutQueue_) {
    timeoutQueue_->cancelPreviouslyScheduledBlocks();
    timeoutQueue_->invalidate();
  }
  if (deviceResolver_) {
    deviceResolver_->setDelegate({});
    deviceResolver_->stopAllResolves();
  }
}

// A URL without a canonical form is keyed by its own text, so there is always a key. Two spellings
// with the same canonical form share one controller, which holds only while the maps are read and
// written through this key.
std::string SHPMainController::canonicalKey(const Url& url) {
  auto canonical = sd_canonicalDeviceURL(url);
  return (canonical ? *canonical : url).absoluteString();
}

std::shared_ptr<SRUVozoDeviceController> SHPMainController::controllerForURL(const Url& url) const {
  auto it = deviceURLToScanDeviceControllerMap_.find(canonicalKey(url));
  return it == deviceURLToScanDeviceControllerMap_.end() ? nullptr : it->second;
}

// The queue is tied to the run loop that is current at the first call, so that first call has to
// come from the main thread.
const std::shared_ptr<SHDelayedExecutionQueue>& SHPMainController::timeoutQueue() {
  if (!timeoutQueue_) {
    timeoutQueue_ = SHDelayedExecutionQueue::queue();
    timeoutQueue_->scheduleInRunLoop(foundation::RunLoop::current(), foundation::kCommonRunLoopModes);
  }
  return timeoutQueue_;
}

// weak_from_this() is empty until a shared pointer owns the object. The first call must therefore
// come after create() has returned, or the resolver would have no delegate to report to.
const std::shared_ptr<SHICDeviceResolver>& SHPMainController::deviceResolver() {
  if (!deviceResolver_) {
    deviceResolver_ = SHICDeviceResolver::resolver();
    deviceResolver_->setDelegate(weak_from_this());
  }
  return deviceResolver_;
}

// ---- application

void SHPMainController::applicationWillFinishLaunching(const foundation::Notification&) {
  SSLog(7, "Tolvane: Launched.");
  std::weak_ptr<SHPMainController> weak = weak_from_this();
  // The event manager is shared by the process, so the handler holds a weak reference: it neither
  // keeps this object alive nor calls into one that is gone.
  desktop::URLEventManager::shared().setEventHandler([weak](const desktop::GetURLEvent& event) {
    if (auto self = weak.lock()) self->handleGetURLEvent(event);
  });
  // This pair stands for no real work. It takes the count from 0 to 1 and back to 0, which
  // schedules the idle quit, so a launch that is followed by no request still ends after the idle
  // delay.
  noteTaskStarted();
  noteTaskCompleted();
  deviceResolver()->warmUp();
}

void SHPMainController::applicationDidFinishLaunching(const foundation::Notification&) {
  SCScanWorkflow::collectScanTasks();
  // Pages that an earlier run left behind reach their task's folder now.
  SHScanSessionRecovery::recoverAbandonedScanSessions(ownBundleIdentifier());
}

void SHPMainController::applicationWillTerminate(const foundation::Notification&) {
  SSLog(7, "Tolvane: Terminating.");
  // Removed before the wait below, so that no new URL event starts work while the last deliveries
  // drain.
  desktop::URLEventManager::shared().removeEventHandler();
  // Reports and deliveries still on their way get a moment to arrive.
  if (!SHDeliveryQueue::waitUntilIdle(std::chrono::seconds(5)))
    SSLog(4, "Tolvane: Deliveries to other programs did not end in time");
}

// ---- requests

void SHPMainController::handleGetURLEvent(const desktop::GetURLEvent& event) {
  if (terminating_) {
    SSLog(4, "Tolvane: Ending; the request is not taken");
    return;
  }
  auto url = event.url();
  // A text that is no URL is shown as received (the log escapes it), cut short.
  std::string received(event.directObject().begin(),
                       event.directObject().begin() + std::ptrdiff_t(std::min<std::size_t>(event.directObject().size(), 200)));
  while (!received.empty() && !foundation::isValidUTF8(received)) received.pop_back();
  // By now the text has lost trailing bytes until the rest is valid UTF-8. If the cut at 200 bytes
  // fell after the first two bytes of a three-byte character, those two are dropped and 198
  // remain.
  SSLog(7, "Tolvane: Handled scan event URL: '%@'", url ? url->absoluteString() : received);
  std::optional<Url> deviceURL;
  std::optional<std::string> actionID;
  std::optional<Dictionary> parameters;
  // Without a URL the three optionals stay empty, and the check below drops the request.
  if (url) {
    deviceURL = sd_actionURLDeviceURL(*url);
    actionID = sd_actionURLActionID(*url);
    parameters = sd_actionURLParameters(*url);
  }
  // An empty action ID names no action.
  if (!actionID || actionID->empty() || !deviceURL) {
    SSLog(3, "Tolvane: Errorneous URL. Device URI: '%@', action ID: '%@'",
          deviceURL ? Value(deviceURL->absoluteString()) : Value(), actionID ? Value(*actionID) : Value());
    return;
  }
  executeAction(*actionID, *deviceURL, parameters.value_or(Dictionary()));
}

void SHPMainController::executeAction(const std::string& actionID, const Url& deviceURL,
                                      const Dictionary& parameters) {
  auto settings = SHPSettings::settingsWithActionID(actionID, parameters);
  if (!settings) return;
  // Configuring returns ahead of the scan task check, so it also works for an action ID that names
  // no task. It touches neither the resolver nor the task count.
  if (settings->scanMode() == kSHScanModeConfigure) {
    configureWithSettings(settings, deviceURL);
    return;
  }
  // An action that names no scan task cannot be carried out: it is refused
  // before any device is looked for.
  if (actionID != kSHScanPagesCompleteActionID && !SCScanWorkflow::actionIDToWorkflowNameMap().contains(actionID)) {
    SSLog(3, "Tolvane: Scan task not found for action ID '%@' (device URL: %@); the request is dropped", actionID,
          deviceURL);
    // The notification tells listening programs, and the status report below tells the device that
    // asked. No task was started for this request, so none is completed here.
    notifyScanTaskDidFail();
    std::optional<std::string> serial;
    // A serial number that is missing, empty or not a string is passed on as absent.
    if (const std::string* s = parameters.get("serial-number").string(); s && !s->empty()) serial = *s;
    if (auto reporter = SHStatusReporter::statusReporterForDeviceURL(deviceURL, actionID, serial)) {
      auto error = sd_errorWithCode(kSHErrorInstallationProblem);
      reporter->reportStatus(foundation::Bundle::mainBundle()->localizedString("Scan failed"), kSHStatusSeverityError,
                             error ? std::optional<std::string>(error->localizedDescription()) : std::nullopt);
    }
    return;
  }
  // The options add up. An action ID that begins with the airscan prefix and comes with a uuid is
  // resolved with the fallback, the system driver type and that uuid; a plain request has the
  // fallback alone.
  Dictionary options{{kSHResolveWithFallback, true}};
  if (foundation::hasPrefix(actionID, "com.qx.dmf.action.airscan"))
    options.set(kSHResolveWithICADMType, Value(static_cast<unsigned>(kSHICADMTypeSystem)));
  if (parameters.contains("uuid")) options.set(kSHResolveWithUUID, parameters.get("uuid"));
  scanWithSettings(settings, deviceURL, options);
}

void SHPMainController::configureWithSettings(const std::shared_ptr<SHPSettings>& settings, const Url& deviceURL) {
  settings->updateForDeviceWithURL(deviceURL);
  settings->savePresets();
}

// The task counted here is ended by didResolveURL or didNotResolveURL, so a new way for a
// resolution to end must also call noteTaskCompleted.
void SHPMainController::startResolving(const Url& url, const std::optional<Dictionary>& options) {
  SSLog(7, "Tolvane: Starting to resolve device URL: %@", url);
  // Raised first: a device already browsed is reported from inside the call.
  // A URL already being resolved is one request with one report to come, so
  // it is counted once.
  if (!deviceResolver()->isResolvingURL(url)) noteTaskStarted();
  if (options) deviceResolver()->resolveURL(url, kSHDeviceResolutionTimeout, *options);
  else deviceResolver()->resolveURL(url, kSHDeviceResolutionTimeout);
}

void SHPMainController::scanWithSettings(const std::shared_ptr<ISHPSettings>& settings, const Url& deviceURL,
                                         const Dictionary& options) {
  std::string key = canonicalKey(deviceURL);
  // A device that already has a controller is not resolved again; the settings simply go to that
  // controller, whether or not its device has been found yet.
  auto controller = controllerForURL(deviceURL);
  if (!controller) {
    controller = SRUVozoDeviceController::scanDeviceControllerWithDeviceURL(deviceURL);
    if (controller) {
      // Delegate, map entry and options are in place before the resolution starts, because its
      // report may come from inside startResolving and finds the controller through the map.
      controller->setDelegate(weak_from_this());
      deviceURLToScanDeviceControllerMap_[key] = controller;
      resolveOptions_[key] = options;
      startResolving(deviceURL, options);
      // If the report was a failure, didNotResolveURL has erased the map entry. This lookup then
      // gives null, and the settings are not dispatched to a controller that was already told its
      // device is offline.
      controller = controllerForURL(deviceURL);  // the resolution may have reported already
    } else {
      SSLog(3, "Tolvane: Failed to create device controller for device URL : %@", key);
    }
  }
  if (controller) controller->dispatchScanActionWithSettings(settings);
}

// ---- tasks

double SHPMainController::idleTerminationDelay() {
  double seconds = foundation::UserDefaults::standard().objectForKey(kSHIdleTerminationDelayKey).doubleValue();
  return seconds > 0 ? seconds : kSHDefaultIdleTerminationDelay;
}

// Only the step from 0 to 1 cancels anything, since the idle quit is scheduled only when the count
// reaches 0. While ending, the same queue holds the grace period's quit, which a late task must
// not cancel.
void SHPMainController::noteTaskStarted() {
  SSLog(7, "Tolvane: Task started");
  // While ending, the quit that the grace period scheduled stays.
  if (++activeTasksCount_ == 1 && !terminating_) {
    SSLog(7, "Tolvane: Postpones idle-based termination");
    timeoutQueue()->cancelPreviouslyScheduledBlocks();
  }
}

void SHPMainController::noteTaskCompleted() {
  SSLog(7, "Tolvane: Task completed");
  // The count is unsigned: lowering it from 0 would wrap to a huge number, and the idle quit would
  // not be scheduled again.
  if (activeTasksCount_ == 0) {
    SSLog(4, "Tolvane: Tasks completed is not balanced with tasks started, ignoring extra completion");
    return;
  }
  --activeTasksCount_;
  // While ending, the question is whether a job still runs, not whether the count is 0, so each
  // completion checks that instead of scheduling an idle quit.
  if (terminating_) return terminateIfIdle();
  if (activeTasksCount_ == 0) {
    // With two tasks active, the first completion leaves 1 and schedules nothing. The second
    // leaves 0 and sets the quit 15 s ahead by default; a task started after 10 s cancels it, and
    // the full delay begins anew at the next 0.
    foundation::Date date = foundation::Date::now().addingTimeInterval(idleTerminationDelay());
    SSLog(7, "Tolvane: All tasks complete, terminating at %@", date);
    timeoutQueue()->schedulePerformBlockAfterDate([] { appkit::Application::shared()->terminate(nullptr); }, date);
  }
}

// ---- termination signals

bool SHPMainController::hasRunningJobs() const {
  // The retired list is searched as well as the maps, because a controller whose device was not
  // found leaves the main map while its job is still running.
  for (const auto* map : {&deviceURLToScanDeviceControllerMap_, &notResolvedDeviceControllersMap_})
    for (const auto& [key, controller] : *map)
      if (controller->hasRunningJob()) return true;
  for (const auto& controller : retiredControllers_)
    if (controller->hasRunningJob()) return true;
  return false;
}

// Looks at jobs and not at the task count, so an unfinished device search does not hold up the
// end.
void SHPMainController::terminateIfIdle() {
  if (hasRunningJobs()) return;
  SSLog(7, "Tolvane: No job runs; ending now");
  appkit::Application::shared()->terminate(nullptr);
}

void SHPMainController::terminateForSignal(int signal) {
  if (terminating_) {
    SSLog(4, "Tolvane: Signal %@ again; ending at once", signal);
    appkit::Application::shared()->terminate(nullptr);
    return;
  }
  // Set before anything is stopped, because what follows may report back. From here on URL events
  // are refused, completions check for the end, new tasks leave the grace timer alone and a failed
  // job starts no new device search.
  terminating_ = true;
  double grace = foundation::UserDefaults::standard().objectForKey(kSHTerminationGraceKey).doubleValue();
  // The negated comparison also catches NaN, which a test for grace <= 0 would let through.
  if (!(grace > 0)) grace = kSHDefaultTerminationGrace;
  SSLog(4, "Tolvane: Signal %@; ending once running jobs have saved their pages (at most %@ s)", signal, grace);
  // The member is tested instead of calling deviceResolver(), which would create a resolver only
  // to stop it.
  if (deviceResolver_) deviceResolver_->stopAllResolves();
  // Controllers may leave the maps while their jobs finish: a copy is walked.
  std::vector<std::shared_ptr<SRUVozoDeviceController>> controllers(retiredControllers_);
  for (const auto* map : {&deviceURLToScanDeviceControllerMap_, &notResolvedDeviceControllersMap_})
    for (const auto& [key, controller] : *map) controllers.push_back(controller);
  for (const auto& controller : controllers) controller->finishForTermination();
  // Clears a pending idle quit, which could otherwise come before the grace period is over and cut
  // off a job that is saving its pages.
  timeoutQueue()->cancelPreviouslyScheduledBlocks();
  timeoutQueue()->schedulePerformBlockAfterDelay(
      [] {
        SSLog(3, "Tolvane: Jobs still run after the grace period; ending anyway (their pages are kept)");
        appkit::Application::shared()->terminate(nullptr);
      },
      grace);
  // With no job running there will be no completion to trigger the end, so it is checked once
  // here; otherwise an idle program would sit out the whole grace period.
  terminateIfIdle();
}

void SHPMainController::postNotification(const char* name) {
  desktop::DistributedNotificationCenter::defaultCenter().postNotificationName(name, ownBundleIdentifier(), {}, true);
}

void SHPMainController::notifyScanTaskDidSucceed() {
  SSLog(7, "Tolvane: Notifying scan task successfully completed");
  postNotification(kQXScanTaskDidSucceedNotification);
}

void SHPMainController::notifyScanTaskDidFail() {
  SSLog(7, "Tolvane: Notifying scan task did fail");
  postNotification(kQXScanTaskDidFailNotification);
}

// The domain is compared together with the code, so a 6 from another domain is still a failure. A
// cancel therefore posts the success notification and starts no new device search.
bool SHPMainController::isSuccessfulCompletion(const Error* error) {
  return !error || sd_isEqualToErrorWithDomain(*error, kSHErrorDomain, kSHErrorScanCanceled) ||
         sd_isEqualToErrorWithDomain(*error, shdetail::kImageCaptureErrorDomain,
                                     shdetail::kImageCaptureScanOperationCanceled) ||
         sd_isEqualToErrorWithDomain(*error, kSCMScanCaptureManagerErrorDomain, kSCMScanCanceledErrorCode);
}

// ---- resolver

void SHPMainController::didResolveURL(SHICDeviceResolver&, const Url& url,
                                      const std::shared_ptr<imagecapture::Device>& device) {
  // If this takes the count to 0, the idle quit is scheduled. A job that starts once the device is
  // set below raises the count to 1 and cancels it again.
  noteTaskCompleted();
  // The search has ended well, so its mark goes. Left in place, it could silence the report of a
  // later, unrelated search that fails.
  searchesAfterFailure_.erase(canonicalKey(url));
  SSLog(7, "Tolvane: Device with URL: %@ successfully resolved", url);
  auto controller = controllerForURL(url);
  // The cast gives null for a device that is not a scanner, and the controller is then left
  // without a device.
  if (controller) controller->setScanDevice(std::dynamic_pointer_cast<imagecapture::ScannerDevice>(device));
  callResolvingCompletionBlockWithResult(canonicalKey(url), controller);
}

void SHPMainController::didNotResolveURL(SHICDeviceResolver&, const Url& url) {
  SSLog(4, "Tolvane: Device with URL: %@ cannot be resolved", url);
  std::string key = canonicalKey(url);
  // erase returns how many entries it removed, so the mark is read and cleared in one step and
  // counts for this search only.
  const bool afterFailure = searchesAfterFailure_.erase(key) > 0;
  // A job fails and is reported, and then its device is not found. With an empty queue nothing
  // more is posted. With another job queued, a second failure is posted, which belongs to that
  // waiting job.
  auto waiting = controllerForURL(url);
  if (afterFailure && (!waiting || waiting->jobQueue().empty()))
    SSLog(7, "Tolvane: No job waits for the device; its failure was reported already");
  else
    notifyScanTaskDidFail();
  auto error = sd_errorWithCode(kSHErrorScannerOffline, foundation::Bundle::mainBundle()->localizedString(
                                                            "Scanner communication cannot be established."));
  auto controller = controllerForURL(url);
  if (controller) {
    controller->reportError(error ? &*error : nullptr);
    // Kept only once scripting access has been used: deviceControllers lists these controllers,
    // and deviceControllerWithURL takes them up again.
    if (keepsNotResolvedDeviceControllers_) notResolvedDeviceControllersMap_[key] = controller;
    // A job that already runs keeps its controller until it completes, so
    // its completion and its task still arrive.
    if (controller->hasRunningJob() &&
        std::find(retiredControllers_.begin(), retiredControllers_.end(), controller) == retiredControllers_.end())
      retiredControllers_.push_back(controller);
  }
  // With the entry gone, the next request for this device starts a new search instead of joining a
  // controller that has none under way.
  deviceURLToScanDeviceControllerMap_.erase(key);
  callResolvingCompletionBlockWithResult(key, controller);
  // Lowered last, so the resolution still counts as active while the error report and the
  // completion block run, and a task they start keeps the count above 0.
  noteTaskCompleted();
}

// ---- device controllers

void SHPMainController::scanDeviceControllerWillStartActivity(SRUVozoDeviceController&) { noteTaskStarted(); }

void SHPMainController::scanDeviceController(SRUVozoDeviceController& controller, const Error* error) {
  // Keeps this object alive to the end of the call, whatever the notifications and reports below
  // release.
  auto self = shared_from_this();
  noteTaskCompleted();
  auto retired = std::find_if(retiredControllers_.begin(), retiredControllers_.end(),
                              [&](const auto& c) { return c.get() == &controller; });
  std::shared_ptr<SRUVozoDeviceController> keep;
  if (retired != retiredControllers_.end()) {
    keep = *retired;  // lives to the end of this call
    // A controller with another job still running stays retired, since that job's completion has
    // yet to arrive.
    if (!controller.hasRunningJob()) retiredControllers_.erase(retired);
  }
  if (isSuccessfulCompletion(error)) {
    notifyScanTaskDidSucceed();
    return;
  }
  // The device is suspected lost: forget it and look for it again (unless
  // the program is ending), as it was first looked for. One still browsed is
  // asked for by its own driver type, so the answer comes at once instead of
  // after a fallback's wait or a timeout.
  if (!terminating_) {
    // Read before the controller's device is cleared, because its state and driver type shape the
    // new search.
    auto last = controller.scanDevice();
    controller.setScanDevice(nullptr);
    std::string key = canonicalKey(controller.deviceURL());
    auto stored = resolveOptions_.find(key);
    // This is a copy, so the driver type set below applies to this search only and the stored
    // options stay as they were.
    Dictionary options = stored != resolveOptions_.end() ? stored->second : Dictionary{{kSHResolveWithFallback, true}};
    if (last && !last->isRemoved() && ICADMType(*last) != kSHICADMTypeNone)
      options.set(kSHResolveWithICADMType, Value(static_cast<unsigned>(ICADMType(*last))));
    // Must come before startResolving: a failed search may report from inside that call, and
    // didNotResolveURL needs the mark to know that the failure was already announced.
    searchesAfterFailure_.insert(key);
    startResolving(controller.deviceURL(), options);
  }
  notifyScanTaskDidFail();
}

// ---- scripting access

void SHPMainController::callResolvingCompletionBlockWithResult(
    const std::string& canonicalURL, const std::shared_ptr<SRUVozoDeviceController>& controller) {
  auto it = completionBlocks_.find(canonicalURL);
  if (it == completionBlocks_.end()) return;
  // Moved out and erased before it is called, so a block runs once. It may also register a new
  // block for the same device without that one being erased or the iterator being used after a
  // change.
  auto block = std::move(it->second);
  completionBlocks_.erase(it);
  if (block) block(controller);
}

std::shared_ptr<SRUVozoDeviceController> SHPMainController::deviceControllerWithURL(const Url& deviceURL,
                                                                                    ResolvingCompletionBlock block) {
  // Stays on from here, so a script can still reach a controller whose device could not be found.
  keepsNotResolvedDeviceControllers_ = true;
  std::string key = canonicalKey(deviceURL);
  // A block of an earlier request for this device is answered now, never
  // left suspended.
  if (auto old = completionBlocks_.find(key); old != completionBlocks_.end()) {
    // Same order as in callResolvingCompletionBlockWithResult: the entry is gone before foreign
    // code runs.
    auto replaced = std::move(old->second);
    completionBlocks_.erase(old);
    if (replaced) replaced(nullptr);
  }
  if (block) completionBlocks_[key] = std::move(block);

  auto controller = controllerForURL(deviceURL);
  if (controller) {
    // Known means present in the map. The block is answered even if the device is still being
    // searched for, so the controller it gets may have no device yet.
    callResolvingCompletionBlockWithResult(key, controller);
  } else {
    auto parked = notResolvedDeviceControllersMap_.find(key);
    if (parked != notResolvedDeviceControllersMap_.end()) {
      // The parked controller is used again, so a script that still holds it goes on with the same
      // object, and its device is searched for anew.
      controller = parked->second;
      notResolvedDeviceControllersMap_.erase(parked);
    } else {
      controller = SRUVozoDeviceController::scanDeviceControllerWithDeviceURL(deviceURL);
    }
    if (!controller) {
      SSLog(3, "Tolvane: Failed to create device controller for device URL : %@", key);
      callResolvingCompletionBlockWithResult(key, nullptr);
      return nullptr;
    }
    controller->setDelegate(weak_from_this());
    deviceURLToScanDeviceControllerMap_[key] = controller;
    Dictionary options{{kSHResolveWithFallback, true}};
    // try_emplace leaves options from an earlier scan request untouched, so a search after a
    // failed job still uses those. The search started here uses the plain fallback.
    resolveOptions_.try_emplace(key, options);
    startResolving(deviceURL, options);
  }
  // The local pointer is used without a new lookup: even if the search has already failed inside
  // the call, the caller gets its controller.
  controller->setKeepsCompletedJobs(true);
  return controller;
}

std::vector<std::shared_ptr<SRUVozoDeviceController>> SHPMainController::deviceControllers() {
  keepsNotResolvedDeviceControllers_ = true;
  for (const auto& device : deviceResolver()->availableDevices())
    if (auto url = sd_deviceURL(*device)) deviceControllerWithURL(*url, nullptr);
  // Collected after the loop, because a search that reports from inside deviceControllerWithURL
  // can move a controller from one map to the other.
  std::vector<std::shared_ptr<SRUVozoDeviceController>> controllers;
  for (auto& [key, controller] : deviceURLToScanDeviceControllerMap_) controllers.push_back(controller);
  for (auto& [key, controller] : notResolvedDeviceControllersMap_) controllers.push_back(controller);
  return controllers;
}
