// Edit requests of scanners: finding the scanner, switching to it, and the
// Scan to Computer pane once its capabilities are known.
#include "lumiro/app/SCScanTasksEditRequestHandlerImpl.h"

#include "appkit/alert.h"
#include "appkit/application.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCPreferenceWindowController.h"
#include "lumiro/app/SCScanWindowController.h"
#include "lumiro/app/SCScanWorkflowErrors.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/URLAdditions.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/SCPScanDevice.h"

namespace {

constexpr int kDebug = 7;

// The form in which two device URLs name the same device.
std::optional<std::string> canonicalString(const std::string& text) {
  // Gives nullopt both for text that does not parse and for a URL without a canonical form. An
  // empty result never equals a string, so a scanner with such a URI cannot match a request by
  // accident.
  auto url = foundation::Url::fromString(text);
  if (!url) return std::nullopt;
  auto canonical = sd_canonicalDeviceURL(*url);
  if (!canonical) return std::nullopt;
  return canonical->absoluteString();
}

}  // namespace

std::shared_ptr<SCScanTasksEditRequestHandlerImpl> SCScanTasksEditRequestHandlerImpl::create() {
  return std::make_shared<SCScanTasksEditRequestHandlerImpl>();
}

std::shared_ptr<SCApplicationController> SCScanTasksEditRequestHandlerImpl::applicationController() const {
  // The cast gives null when the application has no delegate or one of another class. The callers
  // test for that and then answer false or do nothing.
  return std::dynamic_pointer_cast<SCApplicationController>(appkit::Application::shared()->delegate());
}

std::shared_ptr<SCPScanDevice> SCScanTasksEditRequestHandlerImpl::currentDevice() {
  auto delegate = delegate_.lock();
  return delegate ? delegate->currentDeviceForScanTasksEditRequestHandler(*this) : nullptr;
}

// Decides between three ways: show the pane for the scanner already current, refuse with the busy
// alert, or switch scanners. The current scanner has to be tested first, because its tasks may be
// edited even during a scan, while a switch may not happen then.
void SCScanTasksEditRequestHandlerImpl::handleEditShortcutsForDeviceURL(
    const std::optional<foundation::Url>& url, const std::optional<foundation::Dictionary>& parameters) {
  std::optional<std::string> serialNumber;
  if (parameters)
    if (const auto* s = parameters->get("serial-number").string()) serialNumber = *s;
  std::optional<foundation::Url> canonical = url ? sd_canonicalDeviceURL(*url) : std::nullopt;
  SSLog(kDebug, "Request to edit the scan tasks of %@ (serial number %@, device URL %@)",
        url ? sd_guessedDeviceName(*url) : std::string("(null)"), serialNumber.value_or("(null)"),
        canonical ? canonical->absoluteString() : std::string("(null)"));
  // A request without a usable URL ends here with only the log line and no alert. From here on url
  // holds a value, since canonical is derived from it, which the dereference in the switch below
  // relies on.
  if (!canonical) return;

  // The scanner shown now: at once, also while a scan runs. Its URI is
  // compared in canonical form, as the request's is.
  if (auto current = currentDevice();
      current && current->scanShortcutInfo() && canonicalString(current->uri()) == canonical->absoluteString()) {
    showScanToComputerPreferences();
    return;
  }
  if (isScanInProgress() || isTestingScanTask()) {
    reportDeviceBusy();
    return;
  }
  switchCurrentDeviceToDeviceWithURL(*url, serialNumber);
}

// Takes the short way for a device that is already known with its shortcut info: the switch and
// the pane follow at once and no waiting URL is stored. Otherwise the device is searched for, and
// the pane has to wait for completeHandlingRequestForDevice.
void SCScanTasksEditRequestHandlerImpl::switchCurrentDeviceToDeviceWithURL(const foundation::Url& url,
                                                                           const std::optional<std::string>& serialNumber) {
  auto canonical = sd_canonicalDeviceURL(url);
  if (!canonical) return;
  if (auto known = SCPScanDevice::scanDeviceWithURI(canonical->absoluteString()); known && known->scanShortcutInfo()) {
    if (known->modelName()) known->setDeviceName(*known->modelName());
    // The switch is asked for before the pane opens, so that the delegate hears of the new scanner
    // first.
    notifyDidRequestForSwitchingToDevice(known);
    showScanToComputerPreferences();
    return;
  }
  // This call can take up to 10 x 0.5 = 5 seconds, during which the run loop delivers other
  // events. State read before it, such as the current device, may have changed when it returns.
  auto device = resolveDeviceWithURL(url);
  if (!device) {
    reportDeviceOffline(sd_guessedDeviceName(url));
    return;
  }
  // Without a serial number in the request, the one the device already has stays untouched.
  if (serialNumber) device->setSerialNumber(*serialNumber);
  startHandlingRequestForDevice(device);
}

std::shared_ptr<SCPScanDevice> SCScanTasksEditRequestHandlerImpl::resolveDeviceWithURL(const foundation::Url& url) {
  auto runLoop = foundation::RunLoop::current();
  // Each attempt waits first and looks afterwards, so even a device that is already there is found
  // only after the first slice.
  for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
    SSLog(kDebug, "Searching device. Search attempt # %lu", static_cast<unsigned long>(attempt));
    // A slice of the run loop, so the user interface goes on; the timer keeps
    // the slice from ending early when nothing else is scheduled.
    const foundation::Date end = foundation::Date::now().addingTimeInterval(kSearchSliceSeconds);
    auto slice = foundation::Timer::create(end, 0, false, [](foundation::Timer&) {});
    runLoop->addTimer(slice, foundation::kDefaultRunLoopMode);
    // The run loop may return before the slice is over, for instance after handling one event, so
    // it is entered again until the end time. Stopped ends only this slice: the lookup below still
    // runs and the attempt counts as one of the ten.
    while (foundation::Date::now() < end)
      if (runLoop->runUntil(end) == foundation::RunResult::Stopped) break;
    // A slice that was stopped early leaves its timer pending; invalidating takes it off the run
    // loop.
    slice->invalidate();
    auto ic = SCPDeviceBrowser::sharedBrowser()->deviceMatchingURL(url.absoluteString());
    // A match that isQXICADevice turns down does not end the search; the next attempt asks the
    // browser again.
    if (ic && isQXICADevice(*ic)) return SCPScanDevice::scanDeviceWithICDevice(ic);
  }
  return nullptr;
}

void SCScanTasksEditRequestHandlerImpl::startHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>& device) {
  if (!device) return;
  // The waiting URL is stored before the delegate is told. If the delegate completes or cancels
  // within that call, the request is already recognised as the waiting one; in the other order its
  // answer would be ignored and the URL would stay behind.
  deviceURL_ = foundation::Url::fromString(device->uri());
  notifyDidRequestForSwitchingToDevice(device);
}

void SCScanTasksEditRequestHandlerImpl::notifyDidRequestForSwitchingToDevice(const std::shared_ptr<SCPScanDevice>& device) {
  if (auto delegate = delegate_.lock()) delegate->scanTasksEditRequestHandlerDidRequestForSwitchingToDevice(*this, device);
}

// Both sides are brought to canonical form here, so callers may pass any spelling of the URL. The
// answer is false when idle or when either URL has no canonical form.
bool SCScanTasksEditRequestHandlerImpl::isHandlingRequestOfDeviceURL(const foundation::Url& url) {
  if (!deviceURL_) return false;
  auto waiting = sd_canonicalDeviceURL(*deviceURL_);
  auto given = sd_canonicalDeviceURL(url);
  return waiting && given && waiting->absoluteString() == given->absoluteString();
}

// Guards completion and cancellation: null, an unparsable URI or a scanner other than the waiting
// one leaves the pending request as it is.
bool SCScanTasksEditRequestHandlerImpl::isHandlingDevice(const std::shared_ptr<SCPScanDevice>& device) {
  if (!device) return false;
  auto url = foundation::Url::fromString(device->uri());
  return url && isHandlingRequestOfDeviceURL(*url);
}

void SCScanTasksEditRequestHandlerImpl::completeHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>& device) {
  if (!isHandlingDevice(device)) return;
  // Idle again before the pane or the alert appears. The alert is modal, so events can arrive
  // while it is up, and a second completion for this scanner must then find nothing to do.
  deviceURL_.reset();
  // A switch can end without shortcut info; the scanner is then reported as offline, since there
  // would be nothing to show in the pane.
  if (device->scanShortcutInfo()) showScanToComputerPreferences();
  else reportDeviceOffline(device->deviceName());
}

// Drops the request silently: neither pane nor alert follows, and a later completion for the
// scanner has no effect.
void SCScanTasksEditRequestHandlerImpl::cancelHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>& device) {
  if (!isHandlingDevice(device)) return;
  deviceURL_.reset();
}

bool SCScanTasksEditRequestHandlerImpl::isScanInProgress() {
  auto application = applicationController();
  auto main = application ? application->scanWindowController() : nullptr;
  // Without a main window controller no scan counts as running, so the request is not held up.
  return main && main->isScanInProgress();
}

bool SCScanTasksEditRequestHandlerImpl::isTestingScanTask() {
  auto application = applicationController();
  auto preferences = application ? application->scanPreferenceController() : nullptr;
  return preferences && preferences->isTestingWorkflow();
}

void SCScanTasksEditRequestHandlerImpl::showScanToComputerPreferences() {
  if (auto application = applicationController())
    application->showPreferenceToolbarItemWithIdentifier(kSCPreferencesScanToComputerIdentifier);
}

void SCScanTasksEditRequestHandlerImpl::reportDeviceOffline(const std::string& deviceName) {
  showAlertModalWithMessage(SCLocalizedString("DEVICE_OFFLINE_ERROR_TITLE"),
                            foundation::format(SCLocalizedString("DEVICE_OFFLINE_ERROR_MSG"), deviceName));
}

void SCScanTasksEditRequestHandlerImpl::reportDeviceBusy() {
  showAlertModalWithMessage(SCLocalizedString("Scan tasks cannot be edited."),
                            SCLocalizedString("Scan to Computer tasks cannot be edited while a scan is in progress."));
}

void SCScanTasksEditRequestHandlerImpl::showAlertModalWithMessage(const std::string& message,
                                                                  const std::string& informativeText) {
  auto alert = appkit::Alert::create();
  alert->setMessageText(message);
  alert->setInformativeText(informativeText);
  alert->setAlertStyle(appkit::Alert::Style::Critical);
  // Blocks until the user has dismissed the alert, so whatever state the caller must leave behind
  // has to be set before.
  alert->runModal();
}
