// Lumiro's application delegate: the launch order (device discovery, the
// Preferences controller, the GetURL handler, the crash-restore offer, the
// registration and launch of Tolvane, the conversion of old tasks), files
// and URLs that reach the program from outside, and quitting with the
// unsaved-pages question.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appkit/application.h"
#include "appkit/menu.h"
#include "appkit/modal_response.h"
#include "appkit/responder.h"
#include "foundation/key_value.h"
#include "foundation/notification_center.h"
#include "foundation/url.h"
#include "lumiro/app/SCScanTasksEditRequestHandler.h"

namespace appkit {
class Alert;
class Window;
}
namespace desktop {
class GetURLEvent;
}

class SCPreferenceWindowController;
class SCPScanDevice;
class SCScanDocument;
class SCScanWindowController;

// The class operations of other parts of the program that the delegate calls.
// The program entry connects them as the main interface file connects
// outlets; an empty one is a part the program does not have (the delegate
// then skips the call), and tests connect recording doubles.
struct SCApplicationControllerNeighbours {
  // SCPDeviceBrowser sharedBrowser: starts device discovery.
  std::function<void()> sharedDeviceBrowser;
  // SCScanWorkflow convertAutomatorWorkflows (which first runs collectScanTasks).
  std::function<void()> convertAutomatorWorkflows;
  // SCScanDocument documentWithURL: nullptr when the file cannot be read.
  std::function<std::shared_ptr<SCScanDocument>(const foundation::Url& url)> documentWithURL;
  // SCPreferenceWindowController initWithWindowNibName:.
  std::function<std::shared_ptr<SCPreferenceWindowController>(const std::string& windowNibName)>
      makePreferenceWindowController;
  // SCScanTasksEditRequestHandler new.
  std::function<std::shared_ptr<SCScanTasksEditRequestHandler>()> makeScanTasksEditRequestHandler;
  // SOUtility systemVersionString.
  std::function<std::string()> systemVersionString;
};

// Contract.
// - Made by create() (the init of the main interface file), then given its
//   outlets, then awakeFromNib(); the application's delegate for the run.
// - Main thread only. The GetURL handler, sheets and the deferred edit
//   request all run on the main run loop.
class SCApplicationController : public foundation::Object,
                                public appkit::ApplicationDelegate,
                                public appkit::ActionTarget,
                                public appkit::MenuItemValidator,
                                public SCScanTasksEditRequestHandlerDelegate {
 public:
  // init: no Preferences controller yet; asks for the shared device browser.
  static std::shared_ptr<SCApplicationController> create(SCApplicationControllerNeighbours neighbours = {});
  ~SCApplicationController() override;

  // Tolvane: the main bundle's URL with "Contents/Helpers/Tolvane.app" appended.
  static foundation::Url scanEventHandlerURL();

  // ---- outlets and accessors
  void setScanWindow(const std::shared_ptr<appkit::Window>& window) { scanWindow_ = window; }
  std::shared_ptr<appkit::Window> scanWindow() const { return scanWindow_; }
  void setScanWindowController(const std::shared_ptr<SCScanWindowController>& controller) {
    scanWindowController_ = controller;
  }
  std::shared_ptr<SCScanWindowController> scanWindowController() const { return scanWindowController_; }
  std::shared_ptr<SCPreferenceWindowController> scanPreferenceController() const { return scanPreferenceController_; }
  void setScanPreferenceController(const std::shared_ptr<SCPreferenceWindowController>& controller) {
    scanPreferenceController_ = controller;
  }
  // True when the main bundle's "QXDeploymentTarget" is "MAS".
  bool isInstalledFromAppStore() const;

  // ---- launching
  // The main window is kept when closed; the Preferences controller is made.
  void awakeFromNib();
  void applicationWillFinishLaunching(const foundation::Notification& notification) override;
  void applicationDidFinishLaunching(const foundation::Notification& notification) override;
  // End of the crash-restore sheet: 1 restores, -1 cancels the restore.
  void sheetDidEnd(appkit::Alert& alert, appkit::ModalResponse returnCode, void* contextInfo);
  void registerScanActionHandler();
  void registerAndLaunchScanButtonHandler();

  // ---- files and URLs from outside
  bool openFile(appkit::Application& application, const std::string& path) override;
  void openFiles(appkit::Application& application, const std::vector<std::string>& paths) override;
  void addScanFilesToList(const std::vector<std::string>& paths);
  // The GetURL handler. The layer has no reply event to fill.
  void handleScanEvent(const desktop::GetURLEvent& event);

  // ---- quitting
  appkit::TerminateReply applicationShouldTerminate(appkit::Application& application) override;
  void askToSave();
  void terminateWarningSheetDidEnd(appkit::Alert& alert, appkit::ModalResponse returnCode, void* contextInfo);
  void applicationWillTerminate(const foundation::Notification& notification) override;
  // SIGTERM or SIGINT: Lumiro ends without asking, its open pages kept for
  // the restore offer of the next start; a second signal ends it at once.
  void terminateForSignal(int signal);
  bool applicationShouldTerminateAfterLastWindowClosed(appkit::Application&) override { return true; }
  void applicationDidChangeScreenParameters(const foundation::Notification& notification) override;

  // ---- Preferences, store page, menus
  void showPreference(const void* sender);
  void showPreferenceToolbarItemWithIdentifier(const std::string& identifier);
  // Makes the Preferences controller (window nib "Preferences") when there
  // is none; true when one exists afterwards.
  bool loadPreferenceNib();
  // Opens the application's store page (a setting of the build).
  void checkForUpdates(const void* sender);
  static std::string storePageURL();
  // The enabling of a menu item by its action ("showPreference:"): nothing
  // while a scan runs; else only the Preferences command.
  bool validateMenuItem(std::string_view action);
  bool validateMenuItem(appkit::MenuItem& item) override { return validateMenuItem(item.action()); }
  void didMenuTrackingBegin(const foundation::Notification& notification);
  // The About, Hide and Quit items get " " and the bundle's name behind
  // their titles.
  void updateMenuTitles();
  // The menu items the titles are given to (outlets; not retained).
  void setAboutAppMenuItem(const std::shared_ptr<appkit::MenuItem>& item) { mAboutAppMenuItem_ = item; }
  void setHideMenuItem(const std::shared_ptr<appkit::MenuItem>& item) { mHideMenuItem_ = item; }
  void setQuitAppMenuItem(const std::shared_ptr<appkit::MenuItem>& item) { mQuitAppMenuItem_ = item; }
  void setAppHelpMenuItem(const std::shared_ptr<appkit::MenuItem>& item) { mAppHelpMenuItem_ = item; }
  // The menu actions of the delegate: "showPreference:", "checkForUpdates:",
  // and, as the end of the responder chain, "terminate:", "hide:" and
  // "orderFrontStandardAboutPanel:".
  bool performAction(const std::string& action, foundation::Object* sender) override;
  // The About panel: the bundle's name and version in an alert.
  void orderFrontStandardAboutPanel(const void* sender);

  // ---- edit requests
  // Made on first use, with this controller as its delegate.
  std::shared_ptr<SCScanTasksEditRequestHandler> scanTasksEditRequestHandler();
  void scanTasksEditRequestHandlerDidRequestForSwitchingToDevice(
      SCScanTasksEditRequestHandler& handler, const std::shared_ptr<SCPScanDevice>& device) override;
  std::shared_ptr<SCPScanDevice> currentDeviceForScanTasksEditRequestHandler(
      SCScanTasksEditRequestHandler& handler) override;

  std::string description() const override;
  // "scanWindow" (read-only), through which the page model reaches the main
  // window's undo manager without knowing this class.
  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  explicit SCApplicationController(SCApplicationControllerNeighbours neighbours);
  std::shared_ptr<SCApplicationController> self();
  void showFileAlert(const std::string& titleKey, const std::string& textKey);

  SCApplicationControllerNeighbours neighbours_;
  std::shared_ptr<appkit::Window> scanWindow_;
  std::shared_ptr<SCScanWindowController> scanWindowController_;
  std::shared_ptr<SCPreferenceWindowController> scanPreferenceController_;
  std::shared_ptr<SCScanTasksEditRequestHandler> scanTasksEditRequestHandler_;
  std::weak_ptr<appkit::MenuItem> mAboutAppMenuItem_, mHideMenuItem_, mQuitAppMenuItem_, mAppHelpMenuItem_;
  foundation::ScopedNotificationObserver menuTrackingObserver_;
  bool terminatingForSignal_ = false;
};
