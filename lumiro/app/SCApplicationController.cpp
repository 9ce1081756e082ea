// Lumiro's application delegate: launch, files and URLs from outside,
// quitting, Preferences and the edit-request handler.
#include "lumiro/app/SCApplicationController.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "appkit/alert.h"
#include "appkit/window.h"
#include "desktop/application_registry.h"
#include "desktop/launcher.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/file_manager.h"
#include "foundation/strings.h"
#include "lumiro/app/SCPreferenceWindowController.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "foundation/path_utils.h"
#include "lumiro/pages/SCCacheManager.h"
#include "lumiro/pages/SCScanDocument.h"
#include "scancapture/SCPScanSession.h"
#include "lumiro/pages/SCScanDocumentManager.h"
#include "lumiro/app/SCScanWindowController.h"
#include "lumiro/app/SCScanWorkflowErrors.h"
#include "lumiro/app/WorkspaceAdditions.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/URLAdditions.h"

#ifndef LUMIRO_STORE_PAGE_URL
#define LUMIRO_STORE_PAGE_URL "macappstore://store.qx.example/app/lumiro"
#endif

namespace {

constexpr int kLogLevel = 7;
constexpr const char* kConfigureScanToComputerActionID = "configurescantocomputer";
constexpr const char* kPreferencesNibName = "Preferences";
constexpr const char* kShowPreferenceAction = "showPreference:";

// The extensions of files that become pages, compared in lower case.
constexpr std::array<const char*, 6> kAcceptedExtensions = {"tif", "tiff", "png", "jpg", "jpeg", "jp2"};

// Judges by name only: "Scan.TIFF" gives "tiff" and passes, while a file without an extension
// gives an empty string, which matches nothing. Whether the file can be read is settled later by
// documentWithURL.
bool isAcceptedExtension(const std::string& path) {
  std::string extension = foundation::lowercase(foundation::Url::fileURL(path, false).pathExtension());
  return std::any_of(kAcceptedExtensions.begin(), kAcceptedExtensions.end(),
                     [&](const char* accepted) { return extension == accepted; });
}

// Something whose address lies in this class's code, for bundleForAddress.
void anchor() {}

}  // namespace

SCApplicationController::SCApplicationController(SCApplicationControllerNeighbours neighbours)
    : neighbours_(std::move(neighbours)) {}

SCApplicationController::~SCApplicationController() = default;

// Plain new because the constructor is private and out of reach of make_shared. The controller
// gets its shared_ptr before anything else happens, as self() depends on it, and discovery starts
// only once the object is complete.
std::shared_ptr<SCApplicationController> SCApplicationController::create(SCApplicationControllerNeighbours neighbours) {
  std::shared_ptr<SCApplicationController> controller(new SCApplicationController(std::move(neighbours)));
  controller->scanPreferenceController_ = nullptr;
  // Device discovery runs from the first moment.
  if (controller->neighbours_.sharedDeviceBrowser) controller->neighbours_.sharedDeviceBrowser();
  return controller;
}

std::shared_ptr<SCApplicationController> SCApplicationController::self() {
  return std::static_pointer_cast<SCApplicationController>(shared_from_this());
}

std::string SCApplicationController::description() const { return "<SCApplicationController>"; }

const foundation::KeyValueClass& SCApplicationController::keyValueClass() const {
  static const auto cls =
      foundation::KeyValueClass::describe<SCApplicationController>(Object::keyValueClass(), [](auto& c) {
        c.property("scanWindow", &SCApplicationController::scanWindow);
      });
  return cls;
}

// Only builds the path and does not look whether the helper is there;
// registerAndLaunchScanButtonHandler checks that. A bundle at /Applications/Lumiro.app gives
// /Applications/Lumiro.app/Contents/Helpers/Tolvane.app.
foundation::Url SCApplicationController::scanEventHandlerURL() {
  auto bundle = foundation::Bundle::mainBundle();
  return foundation::Url::fileURL(bundle->bundlePath(), true)
      .appendingPathComponent("Contents/Helpers/Tolvane.app", true);
}

bool SCApplicationController::isInstalledFromAppStore() const {
  auto bundle = foundation::Bundle::mainBundle();
  foundation::Value target = bundle ? bundle->objectForInfoDictionaryKey("QXDeploymentTarget") : foundation::Value();
  return target.isString() && target.stringValue() == "MAS";
}

// ---------------------------------------------------------------- launching

void SCApplicationController::awakeFromNib() {
  // The sheets of this class hang on scanWindow_, which therefore has to outlive being closed.
  if (scanWindow_) scanWindow_->setReleasedWhenClosed(false);
  loadPreferenceNib();
  updateMenuTitles();
  auto& center = foundation::NotificationCenter::defaultCenter();
  // The notification center keeps the block below until the observer member goes, and that goes
  // with the controller. A strong pointer in the block would keep both alive for good.
  std::weak_ptr<SCApplicationController> weak = self();
  menuTrackingObserver_ = foundation::ScopedNotificationObserver(
      center, center.addObserverForName(appkit::kMenuDidBeginTrackingNotification, nullptr,
                                        [weak](const foundation::Notification& notification) {
                                          if (auto strong = weak.lock()) strong->didMenuTrackingBegin(notification);
                                        }));
}

// Appends to the titles in place: with the bundle name "Lumiro", "About" becomes "About Lumiro". A
// second run would append the name again, so it belongs in awakeFromNib, once, after the menu
// outlets are set. Without a name in the bundle the titles stay.
void SCApplicationController::updateMenuTitles() {
  auto bundle = foundation::Bundle::mainBundle();
  const foundation::Value name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleName") : foundation::Value();
  if (!name.isString()) return;
  for (const auto& weak : {mAboutAppMenuItem_, mHideMenuItem_, mQuitAppMenuItem_})
    if (auto item = weak.lock()) item->setTitle(item->title() + " " + name.stringValue());
}

void SCApplicationController::applicationWillFinishLaunching(const foundation::Notification&) {
  // Installed before launching ends, so that URLs given at launch reach it.
  std::weak_ptr<SCApplicationController> weak = self();
  // The event manager is shared by the whole program, so the handler must not keep the controller
  // alive.
  desktop::URLEventManager::shared().setEventHandler([weak](const desktop::GetURLEvent& event) {
    if (auto controller = weak.lock()) controller->handleScanEvent(event);
  });
}

void SCApplicationController::applicationDidFinishLaunching(const foundation::Notification&) {
  std::shared_ptr<SCScanDocumentManager> documentManager =
      scanWindowController_ ? scanWindowController_->documentManager() : nullptr;
  if (documentManager && documentManager->canRestoreToPreviousState()) {
    std::string version = neighbours_.systemVersionString ? neighbours_.systemVersionString() : std::string();
    if (scanWindow_ && foundation::hasPrefix(version, "10.8")) {
      // That system draws the sheet only after the window's frame changed.
      foundation::Rect frame = scanWindow_->frame();
      foundation::Rect wider = frame;
      // One point wider and back again, so an 800 point window goes to 801 and ends at 800: the
      // frame changes, but the user's size is kept.
      wider.size.width += 1;
      scanWindow_->setFrame(wider, true);
      scanWindow_->setFrame(frame, true);
    }
    auto alert = appkit::Alert::alertWithMessageText(
        SCLocalizedString("CRASH_DIALOG_TITLE"), SCLocalizedString("CRASH_RESTORE_BUTTON_TITLE"), "",
        SCLocalizedString("CRASH_CANCEL_BUTTON_TITLE"), SCLocalizedString("CRASH_RESTORE_TEXT"));
    std::weak_ptr<SCApplicationController> weak = self();
    alert->beginSheetModalForWindow(
        scanWindow_,
        [weak](appkit::Alert& a, appkit::ModalResponse code, void* context) {
          if (auto controller = weak.lock()) controller->sheetDidEnd(a, code, context);
        },
        nullptr);
  }
  // The rest does not wait for the answer.
  if (scanWindow_) scanWindow_->setCollectionBehavior(appkit::kWindowCollectionBehaviorFullScreenPrimary);
  if (scanWindowController_) scanWindowController_->updateWindowMinSize();
  registerScanActionHandler();
  registerAndLaunchScanButtonHandler();
  if (neighbours_.convertAutomatorWorkflows) neighbours_.convertAutomatorWorkflows();
}

void SCApplicationController::sheetDidEnd(appkit::Alert&, appkit::ModalResponse returnCode, void*) {
  // Fetched anew, since the answer may come long after the sheet was begun. A code other than the
  // two below neither restores the pages nor cancels the restore.
  std::shared_ptr<SCScanDocumentManager> documentManager =
      scanWindowController_ ? scanWindowController_->documentManager() : nullptr;
  if (!documentManager) return;
  if (returnCode == appkit::kAlertDefaultReturn) {
    documentManager->restoreToPreviousState();
    if (!documentManager->scanDocuments().empty()) scanWindowController_->setDocumentEdited(true);
  } else if (returnCode == appkit::kAlertOtherReturn) {
    documentManager->cancelCrashRestore();
  }
}

void SCApplicationController::registerScanActionHandler() {
  // The address of a function in this file finds the bundle that holds this code, which need not
  // be the main bundle.
  auto bundle = foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&anchor));
  std::string path = bundle ? bundle->bundlePath() : std::string();
  int status = desktop::ApplicationRegistry::shared().registerApplication(path, true);
  std::string outcome = status == 0 ? std::string("successfully") : foundation::format("with error %ld", status);
  SSLog(kLogLevel, "Register handler URL '%@' %@.", path, outcome);
}

void SCApplicationController::registerAndLaunchScanButtonHandler() {
  foundation::Url url = scanEventHandlerURL();
  bool isDirectory = false;
  // An application bundle is a directory, so a plain file of that name is turned away too. Nothing
  // is registered or launched then.
  if (!foundation::FileManager::defaultManager().fileExists(url.path(), &isDirectory) || !isDirectory) {
    SSLog(kLogLevel, "Failed to register handler URL '%@'. Bundle does not exist", url);
    return;
  }
  int status = desktop::ApplicationRegistry::shared().registerApplication(url.path(), true);
  if (status != 0)
    SSLog(kLogLevel, "Failed to register handler URL '%@'. An error %ld occured", url, status);
  else
    SSLog(kLogLevel, "Successfully registered handler URL '%@'.", url);

  // An asynchronous launch: Tolvane idles and quits by itself unless a
  // request reaches it first.
  foundation::Error error;
  auto launched = desktop::launchApplication(url.path(), {}, &error);
  if (launched)
    SSLog(kLogLevel, "Successfully launched Tolvane");
  else
    SSLog(kLogLevel, "Failed launched Tolvane with error:%@", error);
}

// ---------------------------------------------------- files and URLs from outside

bool SCApplicationController::openFile(appkit::Application&, const std::string& path) {
  addScanFilesToList({path});
  // True even when the file was refused, because addScanFilesToList has already told the user with
  // its own alert.
  return true;
}

void SCApplicationController::openFiles(appkit::Application&, const std::vector<std::string>& paths) {
  addScanFilesToList(paths);
}

// Sorts the paths, opens the readable pages in one call and shows at most one alert. With "a.png"
// and "b.txt", a.png is opened and the import error speaks for b.txt. An empty list does nothing.
void SCApplicationController::addScanFilesToList(const std::vector<std::string>& paths) {
  std::vector<std::shared_ptr<SCScanDocument>> documents;
  bool anyAccepted = false;
  std::string titleKey, textKey;
  for (const std::string& path : paths) {
    if (isAcceptedExtension(path)) {
      anyAccepted = true;
      if (!neighbours_.documentWithURL) continue;
      if (auto document = neighbours_.documentWithURL(foundation::Url::fileURL(path, false)))
        documents.push_back(std::move(document));
    } else {
      titleKey = "IMPORT_ERROR_TITLE";
      textKey = "IMPORT_ERROR_DESC";
    }
  }
  if (!documents.empty()) {
    if (scanWindowController_) scanWindowController_->openScanDocuments(documents);
  } else if (anyAccepted) {
    // Reached only when no document could be made from the accepted files. It replaces an import
    // error set in the loop: an unreadable "a.png" together with "b.txt" reports the read error.
    titleKey = "READ_ERROR";
    textKey = "READ_ERR_DESC";
  }
  if (!titleKey.empty()) showFileAlert(titleKey, textKey);
}

// A sheet with one button and no end handler: nothing depends on the answer, and the caller goes
// on while it is up. While it is attached, applicationShouldTerminate refuses to quit.
void SCApplicationController::showFileAlert(const std::string& titleKey, const std::string& textKey) {
  auto alert = appkit::Alert::alertWithMessageText(SCLocalizedString(titleKey), SCLocalizedString("READ_ERROR_BTN_TITLE"),
                                                   "", "", SCLocalizedString(textKey));
  alert->setAlertStyle(appkit::Alert::Style::Informational);
  alert->beginSheetModalForWindow(scanWindow_, appkit::Alert::SheetEndHandler(), nullptr);
}

void SCApplicationController::handleScanEvent(const desktop::GetURLEvent& event) {
  SSLog(kLogLevel, "%@ %@", "SCApplicationController", "handleScanEvent:withReplyEvent:");
  std::optional<foundation::Url> url = event.url();
  if (!url) return;

  if (url->scheme() == kSCActionURLSchemeScan) {
    std::optional<std::string> actionID = sd_actionURLActionID(*url);
    // An absent ID compares unequal as well, so actionID holds a value from here on. The
    // comparison is exact, upper and lower case included.
    if (actionID != kConfigureScanToComputerActionID) return;
    std::optional<foundation::Dictionary> parameters = sd_actionURLParameters(*url);
    SSLog(kLogLevel, "Handle scan action with url %@, ID '%@', parameters %@", *url, *actionID,
          parameters ? foundation::FormatArg(*parameters) : foundation::FormatArg(nullptr));
    // Runs after this handler has returned.
    std::optional<foundation::Url> deviceURL = sd_actionURLDeviceURL(*url);
    std::weak_ptr<SCApplicationController> weak = self();
    // The block copies the URL and the parameters, since the event may be gone by the time it
    // runs, and holds the controller weakly in case that goes first.
    foundation::DispatchQueue::main()->async([weak, deviceURL, parameters] {
      auto controller = weak.lock();
      if (!controller) return;
      if (auto handler = controller->scanTasksEditRequestHandler())
        handler->handleEditShortcutsForDeviceURL(deviceURL, parameters);
      else
        SSLog(kLogLevel, "No edit-request handler for %@", deviceURL ? deviceURL->absoluteString() : std::string());
    });
    return;
  }

  if (url->scheme() == kSCActionURLSchemeEvent) {
    // A device event that reaches Lumiro is meant for Tolvane: hand it on
    // and quit (asking about unsaved pages first).
    foundation::Url handler = scanEventHandlerURL();
    SSLog(kLogLevel, "Forward scan event '%@' to %@", *url, handler);
    // Handed on before the quit is asked for: applicationShouldTerminate may still refuse or wait
    // for an answer, and the event must not wait with it.
    openURL(url, handler);
    appkit::Application::shared()->terminate(this);
  }
}

// ---------------------------------------------------------------- quitting

appkit::TerminateReply SCApplicationController::applicationShouldTerminate(appkit::Application&) {
  // This covers the restore offer, the file alerts and the quit question itself, so a second quit
  // request cannot put up a second question. A window in the Dock is brought back to show the
  // sheet that blocks the quit.
  if (scanWindow_ && scanWindow_->attachedSheet()) {
    // No quit while a sheet is up.
    if (scanWindow_->isMiniaturized()) scanWindow_->deminiaturize(this);
    return appkit::TerminateReply::Cancel;
  }
  // Without a main window controller there are no pages to lose.
  if (!scanWindowController_ || scanWindowController_->canTerminateApplication()) return appkit::TerminateReply::Now;
  // Later obliges the program to answer through replyToApplicationShouldTerminate;
  // terminateWarningSheetDidEnd does so once for each way the sheet can end.
  askToSave();
  return appkit::TerminateReply::Later;
}

// The buttons map to codes in this order: default saves and then quits, alternate quits without
// saving, other stays. terminateWarningSheetDidEnd relies on that order, so texts and cases have
// to change together.
void SCApplicationController::askToSave() {
  auto alert = appkit::Alert::alertWithMessageText(
      SCLocalizedString("QUIT_ALERT_TITLE"), SCLocalizedString("QUIT_DEFAULT_BUTTON"),
      SCLocalizedString("QUIT_ALTERNATE_BUTTON"), SCLocalizedString("QUIT_THIRD_BUTTON"),
      foundation::format("%@", SCLocalizedString("QUIT_ALERT_MSG")));
  alert->setAlertStyle(appkit::Alert::Style::Informational);
  std::weak_ptr<SCApplicationController> weak = self();
  alert->beginSheetModalForWindow(
      scanWindow_,
      [weak](appkit::Alert& a, appkit::ModalResponse code, void* context) {
        if (auto controller = weak.lock()) controller->terminateWarningSheetDidEnd(a, code, context);
      },
      nullptr);
}

void SCApplicationController::terminateWarningSheetDidEnd(appkit::Alert& alert, appkit::ModalResponse returnCode,
                                                           void*) {
  // The sheet goes before anything else happens.
  if (auto sheet = alert.window()) sheet->orderOut(this);
  auto application = appkit::Application::shared();
  switch (returnCode) {
    case appkit::kAlertAlternateReturn:
      application->replyToApplicationShouldTerminate(true);
      break;
    case appkit::kAlertDefaultReturn:
      // The pending quit is refused first, then the pages are saved and a new quit is requested.
      // That one passes through applicationShouldTerminate again, so canTerminateApplication is
      // asked afresh and the question returns if it still says no.
      application->replyToApplicationShouldTerminate(false);
      if (scanWindowController_) {
        scanWindowController_->saveScannedImagesAndPerformBlock([] {
          // From the main queue, so the request is a new one even when the
          // save ends before the pending one has been answered.
          foundation::DispatchQueue::main()->async([] { appkit::Application::shared()->terminate(nullptr); });
        });
      }
      break;
    case appkit::kAlertOtherReturn:
      if (scanWindowController_) scanWindowController_->setIsScanDocSave(false);
      application->replyToApplicationShouldTerminate(false);
      break;
    default:
      // Only the three buttons end this sheet; anything else keeps running.
      application->replyToApplicationShouldTerminate(false);
      break;
  }
}

// The last chance to write state. It takes one of two ways: a signal keeps the cached pages for
// the restore offer, an ordinary quit clears them and tidies the scan folders. storeState runs for
// both, so it stands before the split.
void SCApplicationController::applicationWillTerminate(const foundation::Notification&) {
  // The default folder of the tasks' destinations, when nothing went there.
  SHPDestinationPreset::removeDefaultDirectoryIfEmpty();
  if (!scanWindowController_) return;
  scanWindowController_->storeState();
  auto documentManager = scanWindowController_->documentManager();
  if (!documentManager) return;
  if (terminatingForSignal_) {
    // The pages as they are now, for the next start to offer back.
    auto cache = SCCacheManager::sharedCacheManager();
    cache->synchronizeCache();
    // The process ends after this returns, so writes still under way have to finish here or the
    // next start could find incomplete pages.
    cache->waitUntilWritesAreFinished();
    return;
  }
  // The scan folders of the pages go with them, once empty.
  std::vector<std::string> folders;
  // The URLs are collected before clearPreviousState, while the documents can still name their
  // files. A null document or one without a URL is passed over.
  for (const auto& document : documentManager->scanDocuments())
    if (auto url = document ? document->presentedItemURL() : std::nullopt) {
      // A page at /tmp/QXScanSession-1/p.tif gives the folder /tmp/QXScanSession-1. rfind with
      // position 0 matches only at the start of the name, so folders named otherwise are left out,
      // and a folder shared by several pages is listed once.
      const std::string folder = foundation::path::deletingLastPathComponent(url->path());
      if (foundation::path::lastPathComponent(folder).rfind("QXScanSession-", 0) == 0 &&
          std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
    }
  // The order matters: clear, wait for the cache's writes, then look at the folders, because a
  // folder can only be judged empty once the file work is over.
  documentManager->clearPreviousState();
  SCCacheManager::sharedCacheManager()->waitUntilWritesAreFinished();
  for (const auto& folder : folders) SCPScanSession::removeFolderIfEmpty(folder);
}

// The first signal starts an orderly end without questions; a second one, when that end is stuck,
// leaves at once. Logging and terminating are not allowed inside a real signal handler, so call
// this as ordinary main-thread code.
void SCApplicationController::terminateForSignal(int signal) {
  auto application = appkit::Application::shared();
  if (terminatingForSignal_) {
    SSLog(7, "Lumiro: Signal %@ again; ending at once", signal);
    // _Exit skips destructors and exit handlers, so the log has to be flushed by hand first.
    SSLogFlush();
    // The usual shell convention for death by signal: 143 for SIGTERM (15), 130 for SIGINT (2).
    std::_Exit(128 + signal);
  }
  // Set before terminating, since applicationWillTerminate reads it to decide whether the pages
  // are kept.
  terminatingForSignal_ = true;
  SSLog(7, "Lumiro: Signal %@; quitting with the open pages kept for the next start", signal);
  application->terminateWithoutAsking();
}

void SCApplicationController::applicationDidChangeScreenParameters(const foundation::Notification&) {
  if (scanWindowController_) scanWindowController_->updateWindowMinSize();
}

// ---------------------------------------------------- Preferences, store page, menus

bool SCApplicationController::loadPreferenceNib() {
  // Does nothing when a controller exists, so it can be called before each use. After a failed
  // attempt the pointer is still null and the next call tries again.
  if (!scanPreferenceController_ && neighbours_.makePreferenceWindowController)
    scanPreferenceController_ = neighbours_.makePreferenceWindowController(kPreferencesNibName);
  return scanPreferenceController_ != nullptr;
}

void SCApplicationController::showPreference(const void*) {
  loadPreferenceNib();
  if (scanPreferenceController_) scanPreferenceController_->showPreferences();
}

void SCApplicationController::showPreferenceToolbarItemWithIdentifier(const std::string& identifier) {
  if (!loadPreferenceNib()) return;
  // Called for its effect, with the result dropped: the window has to be loaded before its toolbar
  // can be asked for identifiers.
  scanPreferenceController_->window();
  std::vector<std::string> identifiers = scanPreferenceController_->selectableToolbarIdentifiers();
  auto found = std::find(identifiers.begin(), identifiers.end(), identifier);
  if (found == identifiers.end()) return;
  scanPreferenceController_->setSelectedToolbarItemIndex(static_cast<std::size_t>(found - identifiers.begin()));
  scanPreferenceController_->showPreferences();
}

std::string SCApplicationController::storePageURL() { return LUMIRO_STORE_PAGE_URL; }

void SCApplicationController::checkForUpdates(const void*) {
  std::optional<foundation::Url> url = foundation::Url::fromString(storePageURL());
  foundation::Error error;
  if (!url || !desktop::openURL(*url, &error))
    SSLog(kLogLevel, "Cannot open the store page %@: %@", storePageURL(), error);
}

bool SCApplicationController::validateMenuItem(std::string_view action) {
  // Returns before the popovers are touched, so validation leaves them alone during a scan.
  // Otherwise it has a side effect: it closes them whatever the action is.
  if (scanWindowController_ && scanWindowController_->isScanInProgress()) return false;
  if (scanWindowController_) scanWindowController_->closeMenuPopovers();
  return action == kShowPreferenceAction;
}

void SCApplicationController::didMenuTrackingBegin(const foundation::Notification&) {
  if (scanWindowController_) scanWindowController_->closeMenuPopovers();
}

bool SCApplicationController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == kShowPreferenceAction) {
    showPreference(sender);
  } else if (action == "checkForUpdates:") {
    checkForUpdates(sender);
  } else if (action == "terminate:") {
    appkit::Application::shared()->terminate(sender);
  } else if (action == "hide:") {
    // No desktop here hides a whole application: its windows go to the Dock.
    for (const auto& window : appkit::Application::shared()->orderedWindows())
      if (!window->isSheet()) window->miniaturize(sender);
  } else if (action == "orderFrontStandardAboutPanel:") {
    orderFrontStandardAboutPanel(sender);
  } else {
    return false;
  }
  return true;
}

void SCApplicationController::orderFrontStandardAboutPanel(const void*) {
  auto bundle = foundation::Bundle::mainBundle();
  auto info = [&](const char* key) {
    const foundation::Value v = bundle ? bundle->objectForInfoDictionaryKey(key) : foundation::Value();
    return v.isString() ? v.stringValue() : std::string();
  };
  // Version "2.1" with build "345" shows "2.1 (345)"; an equal or empty build adds nothing, and a
  // build alone shows as "(345)".
  std::string version = info("CFBundleShortVersionString");
  if (const std::string build = info("CFBundleVersion"); !build.empty() && build != version)
    version += (version.empty() ? "" : " ") + ("(" + build + ")");
  auto alert = appkit::Alert::alertWithMessageText(info("CFBundleName"), "OK", "", "", version);
  alert->setAlertStyle(appkit::Alert::Style::Informational);
  alert->runModal();
}

// ---------------------------------------------------------------- edit requests

std::shared_ptr<SCScanTasksEditRequestHandler> SCApplicationController::scanTasksEditRequestHandler() {
  // Created once and kept. The delegate is set before the handler is handed out, so its first
  // request can already ask for the current device.
  if (!scanTasksEditRequestHandler_ && neighbours_.makeScanTasksEditRequestHandler) {
    scanTasksEditRequestHandler_ = neighbours_.makeScanTasksEditRequestHandler();
    if (scanTasksEditRequestHandler_) scanTasksEditRequestHandler_->setDelegate(self());
  }
  return scanTasksEditRequestHandler_;
}

// Passes the switch on to the main window controller; currentDeviceForScanTasksEditRequestHandler
// reads the device back from the same place, so this class keeps no copy that could differ.
void SCApplicationController::scanTasksEditRequestHandlerDidRequestForSwitchingToDevice(
    SCScanTasksEditRequestHandler&, const std::shared_ptr<SCPScanDevice>& device) {
  if (scanWindowController_) scanWindowController_->setCurrentScanDevice(device);
}

std::shared_ptr<SCPScanDevice> SCApplicationController::currentDeviceForScanTasksEditRequestHandler(
    SCScanTasksEditRequestHandler&) {
  return scanWindowController_ ? scanWindowController_->currentScanDevice() : nullptr;
}
