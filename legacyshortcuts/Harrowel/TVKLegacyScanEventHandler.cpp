// Harrowel's handling of scan events.
#include "legacyshortcuts/Harrowel/TVKLegacyScanEventHandler.h"

#include <signal.h>

#include <cctype>

#include "desktop/distributed_notifications.h"
#include "desktop/launcher.h"
#include "devicemodel/QXDeviceModel.h"
#include "foundation/dispatch.h"
#include "foundation/file_manager.h"
#include "foundation/percent_escape.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"
#include "legacyshortcuts/Harrowel/TVKScanEvent.h"
#include "legacyshortcuts/Harrowel/TVKURLExtensions.h"
#include "legacyshortcuts/Harrowel/TVKUSBChannelsWait.h"
#include "legacyshortcuts/KWBDeviceWorkflowsManager.h"
#include "legacyshortcuts/KWBErrors.h"
#include "legacyshortcuts/KWBLog.h"
#include "legacyshortcuts/KWBUtils.h"
#include "lumiro/pages/URLAdditions.h"

using foundation::Dictionary;
using foundation::Url;

namespace {

// The extra characters escaped in the values of a status URL.
constexpr std::string_view kStatusValueEscapes = "?:@&=+,$#";

// First letter of each word upper case, the rest lower case.
std::string capitalizedWords(const std::string& text) {
  // Only whitespace starts a new word, so "LONG-edge duplex" becomes "Long-edge Duplex": the
  // letter after the hyphen stays lower case.
  std::string out = text;
  bool wordStart = true;
  for (char& c : out) {
    // The character functions take values in the range of unsigned char; a plain char from a UTF-8
    // sequence may be negative, which is undefined for them.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isspace(byte)) {
      wordStart = true;
      continue;
    }
    c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
    wordStart = false;
  }
  return out;
}

// A missing or non-string value gives nothing, which compares unequal to every event type, so
// callers need no separate check.
std::optional<std::string> textOf(const foundation::Value& value) {
  const std::string* text = value.string();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

// One event handed on, until its outcome comes (or its time is up).
struct TVKLegacyScanEventHandler::HandOff {
  std::optional<Url> eventURL;
  foundation::PerformHandle timeLimit;
  // Set by whichever comes first, the answer or the time limit; the later one then finds it true
  // and changes nothing.
  bool ended = false;
};

std::shared_ptr<TVKLegacyScanEventHandler> TVKLegacyScanEventHandler::create() {
  return std::make_shared<TVKLegacyScanEventHandler>();
}

TVKLegacyScanEventHandler::~TVKLegacyScanEventHandler() {
  // The observer exists only once a workflow run has been counted, so a handler that merely handed
  // events on has none to remove.
  if (runEndObserver_) foundation::NotificationCenter::defaultCenter().removeObserver(runEndObserver_);
  currentURL_.reset();
}

void TVKLegacyScanEventHandler::applicationWillFinishLaunching(const foundation::Notification&) {
  TVKRegisterUSBChannelsWait();
  // The URL manager keeps this closure, so it holds the handler weakly: an event after the handler
  // is gone does nothing. weak_from_this needs an owning shared_ptr, which create() provides.
  std::weak_ptr<TVKLegacyScanEventHandler> weak = weak_from_this();
  desktop::URLEventManager::shared().setEventHandler([weak](const desktop::GetURLEvent& event) {
    if (auto handler = weak.lock()) handler->handleGetURLEvent(event);
  });
}

void TVKLegacyScanEventHandler::handleSignals() {
  std::weak_ptr<TVKLegacyScanEventHandler> weak = weak_from_this();
  for (auto [signalNumber, status] : {std::pair{SIGINT, 0}, std::pair{SIGTERM, 1}}) {
    auto source = foundation::DispatchSource::createSignal(signalNumber, foundation::DispatchQueue::main());
    // A signal whose source cannot be made is passed over; the other one is still handled.
    if (!source) continue;
    source->setEventHandler([weak, status = status] {
      if (auto handler = weak.lock()) handler->terminateForSignal(status);
    });
    source->resume();
    // The member keeps the source alive after this loop; the handler owns both sources until it is
    // destroyed.
    signalSources_.push_back(std::move(source));
  }
}

void TVKLegacyScanEventHandler::terminateForSignal(int status) {
  KWBLog(6, foundation::format("Ending on a signal, with status %d.", status));
  // Terminating posts the will-terminate notice with the application as
  // its object; the process then ends with the status.
  auto application = appkit::Application::shared();
  application->setExitStatus(status);
  application->terminate(this);
}

// Sorts an event into one of four ways: ignored without device or action, handed to the next
// handler, announced to a workflow already running, or run as a new workflow. Each way either
// leaves something counted as pending or asks terminateHandlerIfNeeded whether the program can
// end.
void TVKLegacyScanEventHandler::handleGetURLEvent(const desktop::GetURLEvent& event) {
  // Cleared first, so that an event with another scheme or no URL cannot be read as a repeat of
  // the previous one.
  currentURL_.reset();
  if (auto url = event.url(); url && url->scheme() == kTVKEventURLScheme) currentURL_ = url;
  const auto deviceURI = currentURL_ ? com_qx_deviceURI(*currentURL_) : std::nullopt;
  const auto actionID = currentURL_ ? com_qx_scanActionID(*currentURL_) : std::nullopt;
  if (!deviceURI || !actionID) {
    KWBLog(4, "An event without device or scan action is ignored.");
    terminateHandlerIfNeeded();
    return;
  }
  auto serviceInfo = ADMServiceInfo::serviceInfoWithSpec(Dictionary{{kURIProp, *deviceURI}});
  // Without service information the model is unknown too; the check below and the hand-over both
  // receive the empty value.
  const auto modelName = serviceInfo ? serviceInfo->modelName() : std::nullopt;
  if (!isKWBHandlerInstalled() || !KWBDeviceWorkflowsManager::isKWBSupportedDevice(modelName)) {
    runLowerPriorityHandlerForServiceInfo(serviceInfo);
    return;
  }
  Dictionary settings = scanSettings();
  const auto type = textOf(settings.get(KWBScanEventType));
  // Each pair holds the value to compare with and the constant's own name as text. The
  // notification carries the name, not the value.
  for (auto [constant, name] : {std::pair{kDMScanNewPageRequestedScanEventType, "kDMScanNewPageRequestedScanEventType"},
                                std::pair{kDMScanPagesCompleteScanEventType, "kDMScanPagesCompleteScanEventType"}}) {
    if (type != constant) continue;
    // With no run pending there is nobody to tell.
    if (terminateHandlerIfNeeded()) return;
    // Reached while a run or a hand-off is pending, since either one keeps
    // terminateHandlerIfNeeded from returning true.
    postEventChanged(name, *deviceURI);
    return;
  }
  // Any other type, or none, starts a run. It is counted and the end notice subscribed to before
  // the start, because the notice comes from the run's thread and could otherwise arrive
  // unobserved. If the run does not start, runKWBWorkflowForServiceInfo takes the count back.
  ++pendingRuns_;
  subscribeToRunEnds();
  runKWBWorkflowForServiceInfo(serviceInfo, std::move(settings));
}

// The application folder is required in either case. The scan action may then lie inside the
// application or in the Automator folder of the domain library; the second place is looked up only
// when the first has none.
bool TVKLegacyScanEventHandler::isKWBHandlerInstalled() {
  auto& files = foundation::FileManager::defaultManager();
  auto applications = KWBUtils::findSystemFolderType(kKWBApplicationsFolderType, kKWBLocalDomain);
  if (!applications) return false;
  const std::string veskit = *applications + "/Orvan-Kovash/Veskit 3.app";
  if (!files.isDirectory(veskit)) return false;
  if (files.isDirectory(veskit + "/Contents/Library/Automator/Scan Items from QX Devices.action")) return true;
  auto library = KWBUtils::findSystemFolderType(kKWBDomainLibraryFolderType, kKWBLocalDomain);
  return library && files.isDirectory(*library + "/Automator/Scan from an QX Device.action");
}

Dictionary TVKLegacyScanEventHandler::scanSettings() const { return scanSettingsForURL(currentURL_); }

// Takes the URL as an argument so that handOffDidEnd can read an earlier event while currentURL_
// already holds a newer one. For example "plex=duplex&scan-type=scanrequested" gives
// "scanPlexMode" as "Duplex", the scan-requested type under KWBScanEventType, and the default
// timeout.
Dictionary TVKLegacyScanEventHandler::scanSettingsForURL(const std::optional<Url>& url) {
  Dictionary settings;
  const auto query = url ? com_qx_scanSettings(*url) : std::nullopt;
  if (query) {
    for (const auto& [key, value] : *query) {
      const std::string legacyKey = scanSettingLegacyKeyForKey(key);
      foundation::Value legacyValue = scanSettingLegacyValueForValue(value);
      if (legacyKey == "scanPlexMode")
        if (const std::string* text = legacyValue.string()) legacyValue = capitalizedWords(*text);
      settings.set(legacyKey, std::move(legacyValue));
    }
  }
  // Looks at the query's own key, so a timeout given there stays the string it was, while the
  // default is a number.
  if (!query || !query->contains("scan-next-page-timeout")) settings.set("scan-next-page-timeout", 60.0);
  // Set last, so the action ID from the path replaces a query pair that is also called
  // "scanActionID".
  if (auto actionID = url ? com_qx_scanActionID(*url) : std::nullopt) settings.set("scanActionID", *actionID);
  return settings;
}

std::string TVKLegacyScanEventHandler::scanSettingLegacyKeyForKey(const std::string& key) {
  if (key == "plex") return "scanPlexMode";
  if (key == "scan-type") return KWBScanEventType;
  return key;
}

// Goes by the value alone, whatever its key: "scanrequested" is mapped under any name. The match
// is exact and case-sensitive, and everything else passes through unchanged.
foundation::Value TVKLegacyScanEventHandler::scanSettingLegacyValueForValue(const foundation::Value& value) {
  const std::string* text = value.string();
  if (!text) return value;
  if (*text == "scanrequested") return kDMScanRequestedScanEventType;
  if (*text == "scannewpagerequested") return kDMScanNewPageRequestedScanEventType;
  if (*text == "scanpagescomplete") return kDMScanPagesCompleteScanEventType;
  return value;
}

// Expects the run to be counted already. On success the count stays until the end notice arrives;
// on failure it is taken back here and the event goes on to the next handler.
void TVKLegacyScanEventHandler::runKWBWorkflowForServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo,
                                                             Dictionary settings) {
  // The device's own values win over the URL's.
  if (auto configuration = ADMCoreFactory::newScanFactory()->hostAssistedScanConfigurationWithServiceInfo(serviceInfo))
    if (auto device = configuration->retrieveScanToHostSettingsWithError(nullptr))
      for (const std::string& key : device->supportedKeys()) {
        // A key the device lists with a nil value removes the URL's setting; a key it does not
        // list leaves the URL's in place. With "Duplex" from the URL and "Simplex" from the device
        // under the same key, the workflow gets "Simplex".
        const foundation::PropertyValue value = device->valueForKey(key);
        if (value.isNil()) settings.erase(key);
        else settings.set(key, value.toValue());
      }
  auto serialNumber = textOf(settings.get("serial-number"));
  // The device status is asked only when neither the URL nor the device's settings hold a serial
  // number as text.
  if (!serialNumber) serialNumber = deviceSerialNumberFromServiceInfo(serviceInfo);
  foundation::Error error;
  auto manager = KWBDeviceWorkflowsManager::initWithDeviceURI(
      serviceInfo ? serviceInfo->uri() : std::nullopt, serviceInfo ? serviceInfo->modelName() : std::nullopt,
      serialNumber, serviceInfo ? serviceInfo->connectionType() : std::nullopt, &error);
  std::optional<foundation::Error> failure;
  // The error has two meanings: without a manager it is the reason for failing, while beside a
  // usable manager it is only logged and the run goes ahead.
  if (!manager) failure = error;
  else if (!error.domain().empty()) KWBLog(4, "The shortcuts were not all copied: " + error.description());
  if (manager) failure = manager->executeScanEventWithProperties(settings);
  if (!failure) return;
  KWBLog(4, "The shortcut does not run (" + failure->description() + "); the event goes to the next handler.");
  // Taken back before the hand-over, since no end notice will come for a run that did not start
  // and the leftover count would keep the program from quitting. The guard keeps the count from
  // going below 0.
  if (pendingRuns_ > 0) --pendingRuns_;
  runLowerPriorityHandlerForServiceInfo(serviceInfo);
}

std::optional<std::string> TVKLegacyScanEventHandler::deviceSerialNumberFromServiceInfo(
    const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  auto status = ADMCoreFactory::newStatusFactory()->deviceStatusWithServiceInfo(serviceInfo);
  return status ? status->deviceSerialNumber() : std::nullopt;
}

void TVKLegacyScanEventHandler::runLowerPriorityHandlerForServiceInfo(
    const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  auto arbitrator = ADMCoreFactory::newEventMonitorFactory()->eventArbitratorWithServiceInfo(serviceInfo);
  // Nothing has been counted yet at this point, so leaving early needs no clean-up beyond asking
  // whether to quit.
  if (!arbitrator || !currentURL_) {
    KWBLog(4, "No handler of the device's events takes it.");
    terminateHandlerIfNeeded();
    return;
  }
  auto handOff = std::make_shared<HandOff>();
  // The outcome is reported for this event, whatever comes in meanwhile.
  handOff->eventURL = currentURL_;
  // Counted before the event is passed on, so that no check made meanwhile ends the program while
  // the answer is outstanding.
  ++pendingHandOffs_;
  std::weak_ptr<TVKLegacyScanEventHandler> weak = weak_from_this();
  // Without this limit a handler that never answers would leave the count above 0 and the program
  // running. The user default replaces the 30 seconds only if it is above 0 and below a million.
  handOff->timeLimit = foundation::RunLoop::main()->performAfterDelay(
      TVKTimeLimitSetting(kTVKHandOffTimeLimitKey, kTVKDefaultHandOffTimeLimit), [weak, handOff] {
        if (auto handler = weak.lock()) handler->handOffDidEnd(handOff, std::nullopt, true);
      });
  arbitrator->setParameters(Dictionary{{kDMMaxEventHandlerPriorityKey, kTVKHandlerPriority}});
  arbitrator->executeActionForEvent(std::make_shared<TVKScanEvent>(*currentURL_),
                                    [weak, handOff](const std::optional<foundation::Error>& error) {
                                      // The answer may come on another thread. Going through the
                                      // main queue lets the counts and the ended flag do without a
                                      // lock.
                                      foundation::DispatchQueue::main()->async([weak, handOff, error] {
                                        if (auto handler = weak.lock()) handler->handOffDidEnd(handOff, error, false);
                                      });
                                    });
  // The hand-off normally still counts here, so this returns false; it can end the program only if
  // the outcome was already handled during the call above.
  terminateHandlerIfNeeded();
}

// Reached from both the timer and the answer. A timeout is only logged, and a failure that arrives
// after it is dropped, so the status handler hears only of failures reported in time.
void TVKLegacyScanEventHandler::handOffDidEnd(const std::shared_ptr<HandOff>& handOff,
                                              const std::optional<foundation::Error>& error, bool timedOut) {
  if (handOff->ended) return;
  handOff->ended = true;
  handOff->timeLimit.cancel();
  if (pendingHandOffs_ > 0) --pendingHandOffs_;
  if (timedOut) {
    KWBLog(4, "The next handler did not answer in time.");
  } else if (error) {
    KWBLog(4, "The next handler failed: " + error->description());
    // The type is read from this hand-off's own URL. A failed pages-complete event is logged but
    // not reported; a failed event with any other type, or without one, is.
    const auto type = textOf(scanSettingsForURL(handOff->eventURL).get(KWBScanEventType));
    if (type != kDMScanPagesCompleteScanEventType) reportError(handOff->eventURL);
  }
  terminateHandlerIfNeeded();
}

std::optional<Url> TVKLegacyScanEventHandler::statusURLForEventURL(const std::optional<Url>& url) {
  const auto deviceURI = url ? com_qx_deviceURI(*url) : std::nullopt;
  const auto actionID = url ? com_qx_scanActionID(*url) : std::nullopt;
  if (!deviceURI || !actionID) return std::nullopt;
  // The device URI has to parse as a URL of its own, because the status URL is built from it and
  // the action ID.
  auto device = Url::fromString(*deviceURI);
  auto base = device ? sd_actionURLWithScheme(kTVKStatusURLScheme, *device, *actionID) : std::nullopt;
  if (!base) return std::nullopt;
  std::string text = base->absoluteString();
  // The texts are localized and may hold any character; without the extra escapes an "&" or "=" in
  // them would be read as part of the query's structure.
  if (auto message = foundation::addPercentEscapes(KWBLocalizedString("TVKScanFailedTitle"), kStatusValueEscapes))
    text += foundation::format("?%@=%@", "message", *message);
  if (auto reason = foundation::addPercentEscapes(KWBLocalizedString("TVKScanFailedText"), kStatusValueEscapes))
    text += foundation::format("&%@=%@", "reason", *reason);
  return Url::fromString(text);
}

void TVKLegacyScanEventHandler::reportError(const std::optional<Url>& eventURL) {
  // An event that yields no status URL is passed over silently; a failure to open one is logged by
  // launchApplicationWithURL.
  if (auto status = statusURLForEventURL(eventURL)) launchApplicationWithURL(*status);
}

bool TVKLegacyScanEventHandler::launchApplicationWithURL(const Url& url) {
  foundation::Error error;
  if (desktop::openURL(url, &error)) return true;
  KWBLog(4, "The scan failure cannot be reported: " + error.localizedDescription());
  return false;
}

void TVKLegacyScanEventHandler::subscribeToRunEnds() {
  // One observer serves all runs. A second would take two off the count for each notice, and the
  // program could quit with a run still going.
  if (subscribed_) return;
  subscribed_ = true;
  std::weak_ptr<TVKLegacyScanEventHandler> weak = weak_from_this();
  // Told on the run's thread: the count is only touched on the main thread.
  runEndObserver_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
      kKWBScanPagesCompleteNotification, nullptr, [weak](const foundation::Notification&) {
        foundation::DispatchQueue::main()->async([weak] {
          if (auto handler = weak.lock()) handler->scanningDidFinish();
        });
      });
}

void TVKLegacyScanEventHandler::scanningDidFinish() {
  // Each notice takes one run off, without telling which run it was: with two pending, the first
  // brings the count to 1 and the program stays, the second to 0 and it may quit.
  if (pendingRuns_ > 0) --pendingRuns_;
  terminateHandlerIfNeeded();
}

bool TVKLegacyScanEventHandler::terminateHandlerIfNeeded() {
  if (pendingRuns_ > 0 || pendingHandOffs_ > 0) return false;
  auto loop = foundation::RunLoop::main();
  // The limit of now makes each pass a poll that does not wait. The loop goes on while a source
  // was handled and stops at the first pass with any other result. Handlers called from here may
  // enter this method again.
  while (loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now(), true) ==
         foundation::RunResult::HandledSource) {
  }
  // What was handled meanwhile may have started work of its own.
  if (pendingRuns_ > 0 || pendingHandOffs_ > 0) return false;
  appkit::Application::shared()->terminate(this);
  return true;
}

// The type name is the constant's name as chosen in handleGetURLEvent; the device URI tells
// listeners which device the page event belongs to.
void TVKLegacyScanEventHandler::postEventChanged(const char* typeName, const std::string& deviceURI) {
  desktop::DistributedNotificationCenter::defaultCenter().postNotificationName(
      KWBScanEventChanged, "", Dictionary{{KWBScanEventType, typeName}, {"deviceURI", deviceURI}}, true);
}
