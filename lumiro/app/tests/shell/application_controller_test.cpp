// The application delegate in process: launch order and the restore sheet,
// the GetURL routing, files opened from outside, the quit flow with its
// sheet, Preferences and menu enabling. Neighbours are recording doubles;
// alerts are answered by a scripted responder; Tolvane is the real stand-in.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "appkit/alert.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/window.h"
#include "desktop/application_registry.h"
#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "foundation/property_list.h"
#include "foundation/undo_manager.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCPreferenceWindowController.h"
#include "lumiro/pages/SCScanDocumentManager.h"
#include "lumiro/app/SCScanWindowController.h"
#include "shell_test_support.h"

namespace {

using appkit::ModalResponse;

// Pages are only passed around by the shell: a test page is any object
// standing in under the page type, compared by identity.
std::shared_ptr<SCScanDocument> makePage() {
  // The shared_ptr owns the int but points at it under the page type, so the address is unique
  // while any copy lives and the int is freed with the last one. There is no page object behind
  // it: dereferencing the pointer would be undefined.
  auto holder = std::make_shared<int>(0);
  return std::shared_ptr<SCScanDocument>(holder, reinterpret_cast<SCScanDocument*>(holder.get()));
}
std::shared_ptr<SCPScanDevice> makeDevice() {
  // Same aliasing as makePage, for devices: good for comparing and passing on, never for calling
  // into.
  auto holder = std::make_shared<int>(0);
  return std::shared_ptr<SCPScanDevice>(holder, reinterpret_cast<SCPScanDevice*>(holder.get()));
}

// One log is shared by the doubles that take a Calls reference, so calls made on different objects
// stand in a single order. Entries match as whole strings, arguments included:
// "setIsScanDocSave:NO" is not found by asking for "setIsScanDocSave".
struct Calls {
  std::vector<std::string> list;
  void add(std::string call) { list.push_back(std::move(call)); }
  bool has(const std::string& call) const { return std::find(list.begin(), list.end(), call) != list.end(); }
  std::size_t count(const std::string& call) const { return std::count(list.begin(), list.end(), call); }
};

// Plays the store of the previous session. With restorable left false a launch finds nothing to
// offer, so only tests that set it meet the restore sheet.
class RecordingDocumentManager : public SCScanDocumentManager {
 public:
  explicit RecordingDocumentManager(Calls& calls) : calls_(calls) {}
  bool canRestoreToPreviousState() override { return restorable; }
  void restoreToPreviousState() override {
    calls_.add("restoreToPreviousState");
    // Pages are appended, not replaced, so a test that restores twice must empty the vector in
    // between. A pagesRestored of 0 stands for a restore that was tried and brought nothing back.
    for (int i = 0; i < pagesRestored; ++i) pages.push_back(makePage());
  }
  void cancelCrashRestore() override { calls_.add("cancelCrashRestore"); }
  void clearPreviousState() override { calls_.add("clearPreviousState"); }
  const std::vector<std::shared_ptr<SCScanDocument>>& scanDocuments() const override { return pages; }

  bool restorable = false;
  int pagesRestored = 0;
  std::vector<std::shared_ptr<SCScanDocument>> pages;

 private:
  Calls& calls_;
};

// Stands in for the main window's controller. Tests steer its answers through the public fields
// (unsaved, scanning, device) and read back what the delegate did from those fields and the shared
// log.
class RecordingWindowController : public SCScanWindowController {
 public:
  // The manager is built from the constructor argument, not from calls_: it is declared earlier,
  // so it is initialised while calls_ is still unbound.
  explicit RecordingWindowController(Calls& calls)
      : manager(std::make_shared<RecordingDocumentManager>(calls)), calls_(calls) {}
  std::shared_ptr<SCScanDocumentManager> documentManager() override { return manager; }
  void updateWindowMinSize() override { calls_.add("updateWindowMinSize"); }
  void openScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents) override {
    calls_.add("openScanDocuments");
    // Holds only the latest call's pages. A test that wants to see that nothing was opened has to
    // clear it first.
    opened = documents;
  }
  bool canTerminateApplication() override { return !unsaved; }
  void setIsScanDocSave(bool value) override { calls_.add(value ? "setIsScanDocSave:YES" : "setIsScanDocSave:NO"); }
  void setDocumentEdited(bool edited) override { calls_.add(edited ? "setDocumentEdited:YES" : "setDocumentEdited:NO"); }
  std::shared_ptr<SCPScanDevice> currentScanDevice() override { return device; }
  void setCurrentScanDevice(const std::shared_ptr<SCPScanDevice>& d) override {
    calls_.add("setCurrentScanDevice");
    device = d;
  }
  bool isScanInProgress() override { return scanning; }
  void saveScannedImagesAndPerformBlock(std::function<void()> completion) override {
    calls_.add("saveScannedImagesAndPerformBlock");
    // The save sheet ends later, from the main run loop.
    foundation::RunLoop::main()->perform([this, completion] {
      // The flag has to drop before the completion runs, because the completion leads to a second
      // quit request that asks canTerminateApplication again. In the other order the unsaved pages
      // would raise the question twice.
      unsaved = false;
      completion();
    });
  }
  void closeMenuPopovers() override { calls_.add("closeMenuPopovers"); }

  // Kept under its concrete type so that tests can set restorable and pagesRestored, while
  // documentManager() hands out the same object under the base type.
  std::shared_ptr<RecordingDocumentManager> manager;
  bool unsaved = false;
  bool scanning = false;
  std::shared_ptr<SCPScanDevice> device;
  std::vector<std::shared_ptr<SCScanDocument>> opened;

 private:
  Calls& calls_;
};

class RecordingPreferences : public SCPreferenceWindowController {
 public:
  explicit RecordingPreferences(Calls& calls) : calls_(calls) {}
  std::shared_ptr<appkit::Window> window() override {
    // Asking for the window is logged although there is none to return, which lets PreferencePanes
    // tell "asked for the window" apart from "showed the preferences".
    calls_.add("preferences.window");
    return nullptr;
  }
  std::vector<std::string> selectableToolbarIdentifiers() override { return identifiers; }
  void setSelectedToolbarItemIndex(std::size_t index) override {
    calls_.add("setSelectedToolbarItemIndex:" + std::to_string(index));
  }
  void showPreferences() override { calls_.add("showPreferences"); }
  bool isTestingWorkflow() override { return false; }

  // The position in this list is the index expected by setSelectedToolbarItemIndex: with
  // {"General", "Scan to Computer"} the second pane is 1. By default only "General" exists, so a
  // request for another pane finds no match.
  std::vector<std::string> identifiers{"General"};

 private:
  Calls& calls_;
};

class RecordingEditHandler : public SCScanTasksEditRequestHandler {
 public:
  void setDelegate(const std::weak_ptr<SCScanTasksEditRequestHandlerDelegate>& d) override { delegate = d; }
  void handleEditShortcutsForDeviceURL(const std::optional<foundation::Url>& deviceURL,
                                       const std::optional<foundation::Dictionary>& parameters) override {
    // Both optionals are stored as they came, so a URL without a query (no dictionary) stays
    // distinct from one with an empty dictionary.
    requests.push_back({deviceURL, parameters});
  }
  bool isHandlingRequestOfDeviceURL(const foundation::Url&) override { return false; }
  void completeHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>&) override {}
  void cancelHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>&) override {}
  // Held weakly, so the double does not keep the controller alive once the fixture lets go of it.
  std::weak_ptr<SCScanTasksEditRequestHandlerDelegate> delegate;
  std::vector<std::pair<std::optional<foundation::Url>, std::optional<foundation::Dictionary>>> requests;
};

// Wraps the raw bytes without checking them, so a test can also send an empty or malformed text.
// The event carries this process's own user and process ids.
desktop::GetURLEvent eventWithText(const std::string& text) {
  return desktop::GetURLEvent(foundation::Data(text.begin(), text.end()), ::getuid(), ::getpid());
}

// Builds a fresh controller for each test between recording doubles. The app and the alert
// responder come from the base fixture; the bundle, window and desktop made here are what the
// controller meets when it launches, routes a URL or quits.
class ApplicationControllerTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    // Has to exist before useFakeBundle, which writes the bundle under the desktop's path.
    desktop = std::make_unique<shell_test::IsolatedDesktop>();
    useFakeBundle(/*withTolvane=*/false);
    windowController = std::make_shared<RecordingWindowController>(calls);
    preferences = std::make_shared<RecordingPreferences>(calls);
    editHandler = std::make_shared<RecordingEditHandler>();

    SCApplicationControllerNeighbours neighbours;
    // Runs already while the controller is being created, so "sharedBrowser" is in the log before
    // a test body starts.
    neighbours.sharedDeviceBrowser = [this] { calls.add("sharedBrowser"); };
    neighbours.convertAutomatorWorkflows = [this] { calls.add("convertAutomatorWorkflows"); };
    neighbours.documentWithURL = [this](const foundation::Url& url) -> std::shared_ptr<SCScanDocument> {
      // Noted before the outcome is decided, so the list shows each attempted read, failed ones
      // included.
      documentURLs.push_back(url.path());
      // The file name alone decides the result: "good1.jp2" yields a page, "bad.jpeg" yields null
      // as an unreadable image would. Nothing is read from disk.
      if (url.lastPathComponent().find("good") == std::string::npos) return nullptr;
      auto page = makePage();
      // Remembers which page was made for which name, so a test can compare the pages handed to
      // the window by identity.
      pagesByName[url.lastPathComponent()] = page;
      return page;
    };
    neighbours.makePreferenceWindowController = [this](const std::string& nib) {
      calls.add("initWithWindowNibName:" + nib);
      return preferences;
    };
    neighbours.makeScanTasksEditRequestHandler = [this] {
      calls.add("newEditRequestHandler");
      return editHandler;
    };
    // Reads the member at the moment of the call, so a test can still change systemVersion after
    // SetUp.
    neighbours.systemVersionString = [this] { return systemVersion; };
    controller = SCApplicationController::create(neighbours);
    window = appkit::Window::create(foundation::Rect(0, 0, 800, 600));
    // The title is how OpeningFiles recognises that an alert was attached to this window.
    window->setTitle("Lumiro");
    controller->setScanWindow(window);
    controller->setScanWindowController(windowController);
    app->setDelegate(controller);
  }
  void TearDown() override {
    // The event manager is shared by the whole process. Its handler is taken away and its
    // listening stopped while the controller still exists, so no late URL finds a dead one or
    // leaks into the next test.
    desktop::URLEventManager::shared().removeEventHandler();
    desktop::URLEventManager::shared().stop();
    AppKitTest::TearDown();
    controller.reset();
    // The main bundle override is process-wide as well, and it names a path under the desktop, so
    // it is dropped before the desktop goes.
    foundation::Bundle::setMainBundleForTesting(nullptr);
    // A stand-in launched by a test ends with its idle time.
    for (auto& tolvane : desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane"))
      ::kill(tolvane.processIdentifier, SIGTERM);
    desktop.reset();
  }

  // A Lumiro bundle of the test's own, optionally holding the built stand-in
  // as its Contents/Helpers/Tolvane.app.
  void useFakeBundle(bool withTolvane, const foundation::Dictionary& extraInfo = {}) {
    // SetUp has already built this bundle once; a test calls the function again to get a helper or
    // other Info.plist entries. The path stays the same, the Info.plist is written anew and a new
    // Bundle object takes over.
    std::string bundle = desktop->path("Lumiro.app");
    testsupport::makeDirectories(bundle + "/Contents/MacOS");
    foundation::Dictionary info{{"CFBundleIdentifier", foundation::Value("com.qx.lumiro")},
                                {"CFBundleName", foundation::Value("Lumiro")},
                                {"CFBundleExecutable", foundation::Value("Lumiro")}};
    // Applied after the three defaults, so an extra entry with the same key wins.
    for (const auto& [key, value] : extraInfo) info.set(key, value);
    foundation::writePropertyListFile(bundle + "/Contents/Info.plist", foundation::Value(info));
    // A script that exits at once: the bundle has something executable, but starting it would not
    // start a real Lumiro.
    testsupport::writeFile(bundle + "/Contents/MacOS/Lumiro", "#!/bin/sh\nexit 0\n");
    ::chmod((bundle + "/Contents/MacOS/Lumiro").c_str(), 0755);
    if (withTolvane) {
      testsupport::makeDirectories(bundle + "/Contents/Helpers");
      ::symlink(shell_test::tolvaneBundle().c_str(), (bundle + "/Contents/Helpers/Tolvane.app").c_str());
    }
    foundation::Bundle::setMainBundleForTesting(std::make_shared<foundation::Bundle>(bundle));
  }

  ModalResponse codeOf(const std::string& title) const {
    return responder->shown().back().codeOfButton(title).value_or(-99);
  }

  // Declared first so that it is destroyed last: the doubles hold references to it.
  Calls calls;
  std::unique_ptr<shell_test::IsolatedDesktop> desktop;
  std::shared_ptr<RecordingWindowController> windowController;
  std::shared_ptr<RecordingPreferences> preferences;
  std::shared_ptr<RecordingEditHandler> editHandler;
  std::shared_ptr<SCApplicationController> controller;
  std::shared_ptr<appkit::Window> window;
  // Never cleared between the cases of a table, so a test can check the reads of all its cases in
  // one list.
  std::vector<std::string> documentURLs;
  std::map<std::string, std::shared_ptr<SCScanDocument>> pagesByName;
  std::string systemVersion = "6.1.0";
};

// ---------------------------------------------------------------- launching

TEST_F(ApplicationControllerTest, LaunchGoesOnUnderTheRestoreSheet) {
  EXPECT_EQ(calls.list, std::vector<std::string>{"sharedBrowser"});
  // Creating the controller does not make the Preferences controller; awakeFromNib does.
  EXPECT_EQ(controller->scanPreferenceController(), nullptr);
  controller->awakeFromNib();
  EXPECT_FALSE(window->isReleasedWhenClosed());
  EXPECT_TRUE(calls.has("initWithWindowNibName:Preferences"));
  EXPECT_EQ(controller->scanPreferenceController(), preferences);

  windowController->manager->restorable = true;
  // Leaves the sheet unanswered. Were it answered right away, the checks below could not show that
  // the launch went on without waiting for the user.
  responder->hold();
  app->finishLaunching();

  // The sheet is up, and everything after it has run without waiting.
  ASSERT_EQ(responder->shownCount(), 1u);
  const appkit::AlertRecord shown = responder->shown()[0];
  EXPECT_EQ(shown.messageText, "CRASH_DIALOG_TITLE");
  EXPECT_EQ(shown.informativeText, "CRASH_RESTORE_TEXT");
  EXPECT_EQ(shown.buttonTitles(), (std::vector<std::string>{"CRASH_RESTORE_BUTTON_TITLE", "CRASH_CANCEL_BUTTON_TITLE"}));
  EXPECT_TRUE(shown.sheet);
  ASSERT_TRUE(window->attachedSheet());
  EXPECT_EQ(window->collectionBehavior(), 128u);
  EXPECT_TRUE(calls.has("updateWindowMinSize"));
  EXPECT_TRUE(calls.has("convertAutomatorWorkflows"));
  auto lumiro = desktop::ApplicationRegistry::shared().applicationForBundleIdentifier("com.qx.lumiro");
  ASSERT_TRUE(lumiro);
  EXPECT_EQ(lumiro->bundlePath, desktop->path("Lumiro.app"));
  // No helper in this bundle: nothing registered or launched for Tolvane.
  EXPECT_FALSE(desktop::ApplicationRegistry::shared().applicationForBundleIdentifier("com.qx.tolvane"));
  // Nothing may be restored while the question is still open; the same call is expected only after
  // the sheet has ended.
  EXPECT_FALSE(calls.has("restoreToPreviousState"));

  // Answers by hand in place of the responder. The restore runs from within endSheet, which is why
  // the checks follow without a turn of the run loop.
  window->endSheet(window->attachedSheet(), appkit::kAlertDefaultReturn);
  EXPECT_TRUE(calls.has("restoreToPreviousState"));
  EXPECT_FALSE(window->attachedSheet());
}

TEST_F(ApplicationControllerTest, RestoreSheetAnswers) {
  struct Case {
    ModalResponse answer;
    int pagesRestored;
    // Only the calls that answer the sheet, in order. The other launch steps log calls too and are
    // filtered out below.
    std::vector<std::string> expected;
  };
  // Two restored pages mark the document as edited, since they are not saved yet; an empty restore
  // does not. The cancel answer discards the old state, and the alternate answer leaves it alone:
  // neither restored nor cancelled.
  const Case cases[] = {
      {appkit::kAlertDefaultReturn, 2, {"restoreToPreviousState", "setDocumentEdited:YES"}},
      {appkit::kAlertDefaultReturn, 0, {"restoreToPreviousState"}},  // nothing could be restored: not edited
      {appkit::kAlertOtherReturn, 2, {"cancelCrashRestore"}},
      {appkit::kAlertAlternateReturn, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    calls.list.clear();
    // The double appends on restore. Without this the two pages of the first case would still be
    // there in the second, which has to see no pages after its restore.
    windowController->manager->pages.clear();
    windowController->manager->restorable = true;
    windowController->manager->pagesRestored = c.pagesRestored;
    responder->answer(c.answer);
    // Calls the delegate method directly, so that one controller can go through a launch once per
    // case.
    controller->applicationDidFinishLaunching(foundation::Notification("launch"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !window->attachedSheet(); }));
    // The prefix test on "setDocumentEdited" catches both :YES and :NO, so a wrong NO would show
    // up as well.
    std::vector<std::string> sheetCalls;
    for (auto& call : calls.list)
      if (call == "restoreToPreviousState" || call == "cancelCrashRestore" || call.rfind("setDocumentEdited", 0) == 0)
        sheetCalls.push_back(call);
    EXPECT_EQ(sheetCalls, c.expected);
  }
  // Each alert found a scripted answer, so no alert came up that the table does not account for.
  EXPECT_EQ(responder->unscriptedCount(), 0u);
}

TEST_F(ApplicationControllerTest, NoRestoreSheetWithoutRestorablePages) {
  // Works after SetUp because the neighbour looks the version up when asked. The manager's
  // restorable flag stays false, so launching goes straight on to the workflow conversion.
  systemVersion = "10.8.5";
  app->finishLaunching();
  EXPECT_EQ(responder->shownCount(), 0u);
  EXPECT_TRUE(calls.has("convertAutomatorWorkflows"));
}

TEST_F(ApplicationControllerTest, RegistersAndLaunchesTolvaneFromItsOwnBundle) {
  ::setenv("QX_TOLVANE_IDLE_SECONDS", "0.5", 1);
  useFakeBundle(/*withTolvane=*/true);
  EXPECT_EQ(SCApplicationController::scanEventHandlerURL().path(), desktop->path("Lumiro.app/Contents/Helpers/Tolvane.app"));
  controller->applicationDidFinishLaunching(foundation::Notification("launch"));
  ::unsetenv("QX_TOLVANE_IDLE_SECONDS");

  auto tolvane = desktop::ApplicationRegistry::shared().applicationForBundleIdentifier("com.qx.tolvane");
  ASSERT_TRUE(tolvane);
  // The recorded path is the one inside Lumiro's bundle, not the target of the symbolic link.
  EXPECT_EQ(tolvane->bundlePath, desktop->path("Lumiro.app/Contents/Helpers/Tolvane.app"));
  EXPECT_EQ(tolvane->urlSchemes(), std::vector<std::string>{"qxevent"});
  // Seeing it run comes first. Without this wait, the next one could succeed before Tolvane had
  // started at all.
  ASSERT_TRUE(testsupport::waitUntil([] { return desktop::isApplicationRunning("com.qx.tolvane"); },
                                     std::chrono::seconds(10)));
  // Launched without a request, it quits by itself after its idle time.
  EXPECT_TRUE(testsupport::waitUntil([] { return !desktop::isApplicationRunning("com.qx.tolvane"); },
                                     std::chrono::seconds(10)));
  EXPECT_EQ(desktop->tolvaneURLs(), "");
}

TEST_F(ApplicationControllerTest, InstallsTheGetURLHandlerBeforeLaunchingEnds) {
  const std::string url = "qxscan://usb%3A%2F%2F0x1234%2F7/configurescantocomputer?serial-number=A1";
  // A URL given at launch is queued until the handler exists.
  ASSERT_EQ(desktop::URLEventManager::shared().start("com.qx.lumiro", {url}),
            desktop::URLEventManager::StartResult::Listening);
  app->finishLaunching();
  ASSERT_TRUE(runMainLoopUntil([&] { return editHandler->requests.size() == 1; }));
  EXPECT_EQ(editHandler->requests[0].first->absoluteString(), "usb://0x1234/7");
  // And one delivered by another process afterwards.
  ASSERT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-b", "com.qx.lumiro", url}).exitCode, 0);
  ASSERT_TRUE(runMainLoopUntil([&] { return editHandler->requests.size() == 2; }));
}

// ---------------------------------------------------------------- URL events

TEST_F(ApplicationControllerTest, ConfigureScanToComputerReachesTheEditRequestHandlerAfterTheHandlerReturns) {
  // The host is encoded twice to show that it is decoded exactly once: "%2520" becomes "%20" and
  // stays so in the device URL. Query values are decoded too, so "X%201" arrives as "X 1".
  controller->handleScanEvent(eventWithText(
      "qxscan://dnssd%3A%2F%2FOffice%2520Scanner._scanner._tcp.local.%2F/configurescantocomputer?model-name=X%201&a=b"));
  // Not yet: the request is queued for the main run loop.
  EXPECT_TRUE(editHandler->requests.empty());
  ASSERT_TRUE(runMainLoopUntil([&] { return editHandler->requests.size() == 1; }));
  // These are references into the vector. They are used only before the second request, whose
  // push_back may move the elements; after that the test indexes anew.
  auto& [deviceURL, parameters] = editHandler->requests[0];
  ASSERT_TRUE(deviceURL);
  EXPECT_EQ(deviceURL->absoluteString(), "dnssd://Office%20Scanner._scanner._tcp.local./");
  ASSERT_TRUE(parameters);
  EXPECT_EQ(parameters->get("model-name").stringValue(), "X 1");
  EXPECT_EQ(parameters->get("a").stringValue(), "b");
  // One handler for the run, with the application delegate as its delegate.
  EXPECT_EQ(editHandler->delegate.lock(), controller);
  controller->handleScanEvent(eventWithText("qxscan://usb%3A%2F%2Fa/configurescantocomputer"));
  ASSERT_TRUE(runMainLoopUntil([&] { return editHandler->requests.size() == 2; }));
  // Without a query the handler gets no dictionary at all, not an empty one.
  EXPECT_FALSE(editHandler->requests[1].second);
  EXPECT_EQ(calls.count("newEditRequestHandler"), 1u);
  // Unlike a device event, a request to configure scanning leaves Lumiro running.
  EXPECT_FALSE(app->isTerminated());
}

TEST_F(ApplicationControllerTest, OtherURLsAreIgnored) {
  // Each text breaks one condition for being handled: scheme, action, letter case, emptiness or
  // encoding. In the last one the colon ends the hex escape, so exactly one invalid byte 0xff
  // stands before it.
  const std::string ignored[] = {
      "qxscan://usb%3A%2F%2Fa/scan?x=1",        // another action
      "qxscan://usb%3A%2F%2Fa/",                // no action
      "http://example.org/configurescantocomputer",
      "QXSCAN://usb%3A%2F%2Fa/configurescantocomputer",  // schemes are matched as written
      "",                                       // no data
      "not a url",
      "qxevent\xff://bad",                      // not UTF-8
  };
  for (const std::string& text : ignored) controller->handleScanEvent(eventWithText(text));
  // An accepted request would only be queued, and a check made at once would pass even then. The
  // short spin gives a wrongly queued request the time to arrive.
  spinMainLoop(0.05);
  EXPECT_TRUE(editHandler->requests.empty());
  EXPECT_FALSE(calls.has("newEditRequestHandler"));
  EXPECT_EQ(responder->shownCount(), 0u);
  EXPECT_FALSE(app->isTerminated());
}

TEST_F(ApplicationControllerTest, DeviceEventIsForwardedUnchangedToTolvaneAndLumiroQuits) {
  ::setenv("QX_TOLVANE_IDLE_SECONDS", "20", 1);
  useFakeBundle(/*withTolvane=*/true);
  // The query holds an encoded non-ASCII letter: were the URL decoded or rebuilt on its way,
  // "%C3%A9" could come out differently and the final comparison would fail.
  const std::string url = "qxevent://usb%3A%2F%2F0x04b8%2F0x0142%2F3/0003?button=scan&x=%C3%A9";
  controller->handleScanEvent(eventWithText(url));
  ::unsetenv("QX_TOLVANE_IDLE_SECONDS");
  // The quit happens inside handleScanEvent, as no pages are unsaved. The forwarded URL is noted
  // by another process, so that is waited for instead.
  EXPECT_TRUE(app->isTerminated());
  EXPECT_TRUE(calls.has("clearPreviousState"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !desktop->tolvaneURLs().empty(); }, std::chrono::seconds(10)));
  // Compares the whole record, so it also shows that the URL was delivered once and not twice.
  EXPECT_EQ(desktop->tolvaneURLs(), url + "\n");
}

TEST_F(ApplicationControllerTest, DeviceEventWithUnsavedPagesAsksToSave) {
  ::setenv("QX_TOLVANE_IDLE_SECONDS", "20", 1);
  useFakeBundle(/*withTolvane=*/true);
  // With unsaved pages the quit that follows forwarding turns into the usual question, and the
  // scripted answer is to stay. Forwarding does not depend on that answer: the URL still reaches
  // Tolvane.
  windowController->unsaved = true;
  responder->answer(appkit::kAlertOtherReturn);
  const std::string url = "qxevent://usb%3A%2F%2Fa/0001";
  controller->handleScanEvent(eventWithText(url));
  ::unsetenv("QX_TOLVANE_IDLE_SECONDS");
  ASSERT_EQ(responder->shownCount(), 1u);
  EXPECT_EQ(responder->shown()[0].messageText, "QUIT_ALERT_TITLE");
  EXPECT_FALSE(app->isTerminated());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !desktop->tolvaneURLs().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(desktop->tolvaneURLs(), url + "\n");
}

// ---------------------------------------------------------------- files

TEST_F(ApplicationControllerTest, OpeningFiles) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> opened;  // names of the pages handed on, in order
    std::string alertTitle;           // "" for no alert
    std::string alertText;
  };
  // An unreadable image is reported only if nothing could be opened: the last case opens three
  // pages and stays silent about "bad.jpeg". An unsupported file is reported even beside a good
  // one, but when nothing opens and an image was unreadable, the read error takes its place. There
  // is at most one alert per call, and extensions match in any letter case.
  const Case cases[] = {
      {{"/in/good.TIFF", "/in/letter.pdf"}, {"good.TIFF"}, "IMPORT_ERROR_TITLE", "IMPORT_ERROR_DESC"},
      {{"/in/bad.png", "/in/bad.jpg"}, {}, "READ_ERROR", "READ_ERR_DESC"},
      {{"/in/bad.png", "/in/letter.pdf"}, {}, "READ_ERROR", "READ_ERR_DESC"},
      {{"/in/letter.pdf", "/in/noextension"}, {}, "IMPORT_ERROR_TITLE", "IMPORT_ERROR_DESC"},
      {{"/in/good1.jp2", "/in/bad.jpeg", "/in/good2.Tif", "/in/good3.png"}, {"good1.jp2", "good2.Tif", "good3.png"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths[0]);
    windowController->opened.clear();
    pagesByName.clear();
    // The responder's count runs on across the cases, so each case is measured against its own
    // start.
    const std::size_t alertsBefore = responder->shownCount();
    controller->openFiles(*app, c.paths);
    std::vector<std::shared_ptr<SCScanDocument>> expected;
    // Filled in by documentWithURL during openFiles, so it can only be looked up afterwards. A
    // name that was never read gives a null page here and fails the comparison.
    for (auto& name : c.opened) expected.push_back(pagesByName[name]);
    EXPECT_EQ(windowController->opened, expected);
    // The sheet of one case has to be gone before the next case can put up its own.
    runMainLoopUntil([&] { return !window->attachedSheet(); });
    if (c.alertTitle.empty()) {
      EXPECT_EQ(responder->shownCount(), alertsBefore);
      continue;
    }
    ASSERT_EQ(responder->shownCount(), alertsBefore + 1);
    const appkit::AlertRecord alert = responder->shown().back();
    EXPECT_EQ(alert.messageText, c.alertTitle);
    EXPECT_EQ(alert.informativeText, c.alertText);
    EXPECT_EQ(alert.buttonTitles(), std::vector<std::string>{"READ_ERROR_BTN_TITLE"});
    EXPECT_EQ(alert.style, appkit::Alert::Style::Informational);
    EXPECT_TRUE(alert.sheet);
    EXPECT_EQ(alert.parentWindowTitle, "Lumiro");
  }
  // Only files of the six extensions were read, as file URLs of their paths.
  EXPECT_EQ(documentURLs, (std::vector<std::string>{"/in/good.TIFF", "/in/bad.png", "/in/bad.jpg", "/in/bad.png",
                                                    "/in/good1.jp2", "/in/bad.jpeg", "/in/good2.Tif", "/in/good3.png"}));
  // The request counts as handled even for a type that cannot be imported; the user learns of it
  // from an alert, not from the return value.
  EXPECT_TRUE(controller->openFile(*app, "/in/letter.pdf"));
}

// ---------------------------------------------------------------- quitting

TEST_F(ApplicationControllerTest, QuittingWithUnsavedPages) {
  struct Case {
    ModalResponse answer;
    bool saves;
    bool terminates;
    bool marksNotToSave;
  };
  const Case cases[] = {
      {appkit::kAlertDefaultReturn, true, true, false},     // save, then quit
      {appkit::kAlertAlternateReturn, false, true, false},  // quit without saving
      {appkit::kAlertOtherReturn, false, false, true},      // stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // A terminated application would stay so for the next case. The delegate is set again after
    // the reset, so that the quit request reaches the controller.
    app->resetForTesting();
    app->setDelegate(controller);
    calls.list.clear();
    // Saving clears this flag, so each case has to set it again.
    windowController->unsaved = true;
    responder->answer(c.answer);
    app->terminate(nullptr);
    const appkit::AlertRecord alert = responder->shown().back();
    EXPECT_EQ(alert.messageText, "QUIT_ALERT_TITLE");
    EXPECT_EQ(alert.informativeText, "QUIT_ALERT_MSG");
    EXPECT_EQ(alert.buttonTitles(),
              (std::vector<std::string>{"QUIT_DEFAULT_BUTTON", "QUIT_ALTERNATE_BUTTON", "QUIT_THIRD_BUTTON"}));
    EXPECT_EQ(alert.style, appkit::Alert::Style::Informational);
    EXPECT_TRUE(alert.sheet);
    EXPECT_FALSE(window->attachedSheet());
    // Saving completes from the main run loop, so the quit may come after terminate returns. The
    // result is not checked here because in the "stay" case the condition never becomes true and
    // the half second simply runs out.
    runMainLoopUntil([&] { return app->isTerminated(); }, 0.5);
    EXPECT_EQ(calls.has("saveScannedImagesAndPerformBlock"), c.saves);
    EXPECT_EQ(app->isTerminated(), c.terminates);
    // The stored state is dropped only when Lumiro really quits; after "stay" it must remain for a
    // later restore.
    EXPECT_EQ(calls.has("clearPreviousState"), c.terminates);
    EXPECT_EQ(calls.has("setIsScanDocSave:NO"), c.marksNotToSave);
    // One question per quit: after saving, the second request quits at once.
    EXPECT_EQ(responder->shownCount(), static_cast<std::size_t>(&c - cases + 1));
  }
  EXPECT_EQ(responder->unscriptedCount(), 0u);
}

TEST_F(ApplicationControllerTest, QuitRequests) {
  // Nothing unsaved: at once, without a question.
  EXPECT_EQ(controller->applicationShouldTerminate(*app), appkit::TerminateReply::Now);
  // No quit while a sheet is up; a miniaturised window comes back.
  windowController->unsaved = true;
  // Any attached sheet blocks quitting, so a plain window serves. The unsaved flag is set as well,
  // to show that no second question is stacked on the open sheet.
  auto sheet = appkit::Window::create(foundation::Rect(0, 0, 100, 100));
  window->orderFront();
  window->beginSheet(sheet, nullptr);
  window->miniaturize();
  EXPECT_EQ(controller->applicationShouldTerminate(*app), appkit::TerminateReply::Cancel);
  // A refused quit must not go unnoticed: the window holding the sheet is brought back from its
  // miniaturised state.
  EXPECT_FALSE(window->isMiniaturized());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(responder->shownCount(), 0u);
  window->endSheet(sheet);
  // Without a main window controller there is nothing to lose.
  controller->setScanWindowController(nullptr);
  // The double still reports unsaved pages, but the controller no longer has it to ask, so the
  // answer is to quit now.
  EXPECT_EQ(controller->applicationShouldTerminate(*app), appkit::TerminateReply::Now);
  EXPECT_TRUE(controller->applicationShouldTerminateAfterLastWindowClosed(*app));
}

// ---------------------------------------------------------------- Preferences and menus

TEST_F(ApplicationControllerTest, PreferencePanes) {
  // Only "General" exists at this point. An unknown pane neither shows the preferences nor falls
  // back to the first pane.
  controller->showPreferenceToolbarItemWithIdentifier("Scan to Computer");
  EXPECT_TRUE(calls.has("preferences.window"));
  EXPECT_FALSE(calls.has("showPreferences"));
  EXPECT_FALSE(calls.has("setSelectedToolbarItemIndex:0"));

  preferences->identifiers = {"General", "Scan to Computer"};
  controller->showPreferenceToolbarItemWithIdentifier("Scan to Computer");
  EXPECT_TRUE(calls.has("setSelectedToolbarItemIndex:1"));
  EXPECT_EQ(calls.count("showPreferences"), 1u);
  controller->showPreference(nullptr);
  EXPECT_EQ(calls.count("showPreferences"), 2u);
  // awakeFromNib was not called in this test, so the first request built the controller and the
  // later ones reused it.
  EXPECT_EQ(calls.count("initWithWindowNibName:Preferences"), 1u);
}

TEST_F(ApplicationControllerTest, MenuItemsAndEditRequestDelegate) {
  EXPECT_TRUE(controller->validateMenuItem("showPreference:"));
  EXPECT_FALSE(controller->validateMenuItem("checkForUpdates:"));
  // Each validation closes the popovers, even the one that finds its item disabled, which makes
  // two.
  EXPECT_EQ(calls.count("closeMenuPopovers"), 2u);
  windowController->scanning = true;
  EXPECT_FALSE(controller->validateMenuItem("showPreference:"));
  EXPECT_FALSE(controller->validateMenuItem("checkForUpdates:"));
  // During a scan items are refused before the popovers are touched, so the count stays at two.
  EXPECT_EQ(calls.count("closeMenuPopovers"), 2u);

  auto device = makeDevice();
  auto handler = controller->scanTasksEditRequestHandler();
  controller->scanTasksEditRequestHandlerDidRequestForSwitchingToDevice(*handler, device);
  EXPECT_EQ(windowController->device, device);
  // The device is not kept in the delegate: switching sets it on the window controller, and the
  // question for the current device reads it back from there.
  EXPECT_EQ(controller->currentDeviceForScanTasksEditRequestHandler(*handler), device);
}

TEST_F(ApplicationControllerTest, InstalledFromAppStore) {
  // The key is missing from the default Info.plist, which counts as no. The answers below follow
  // each newly set bundle, so the result must not be cached across calls.
  EXPECT_FALSE(controller->isInstalledFromAppStore());
  useFakeBundle(false, {{"QXDeploymentTarget", foundation::Value("MAS")}});
  EXPECT_TRUE(controller->isInstalledFromAppStore());
  useFakeBundle(false, {{"QXDeploymentTarget", foundation::Value("Direct")}});
  EXPECT_FALSE(controller->isInstalledFromAppStore());
}

}  // namespace

namespace {

// The built bundle: what the desktop and the delegate read from it.
TEST(LumiroBundle, InfoPlistAndTexts) {
  // Uses no fixture: it reads the bundle the build produced, not the small one written by
  // useFakeBundle.
  foundation::Bundle lumiro(shell_test::lumiroBundle());
  EXPECT_EQ(lumiro.bundleIdentifier(), "com.qx.lumiro");
  EXPECT_EQ(lumiro.objectForInfoDictionaryKey("CFBundleName").stringValue(), "Lumiro");
  EXPECT_EQ(lumiro.executablePath(), shell_test::lumiroProgram());
  std::vector<std::string> schemes;
  const foundation::Value urlTypes = lumiro.objectForInfoDictionaryKey("CFBundleURLTypes");
  // A missing key gives no array and so a length of 0; the test then fails on the comparison
  // instead of dereferencing null. The inner loop stops at the first null entry and its bound
  // keeps it finite.
  for (std::size_t i = 0; i < (urlTypes.array() ? urlTypes.array()->size() : 0); ++i)
    for (std::size_t j = 0; j < 8 && !urlTypes.at(i)["CFBundleURLSchemes"].at(j).isNull(); ++j)
      schemes.push_back(urlTypes.at(i)["CFBundleURLSchemes"].at(j).stringValue());
  EXPECT_EQ(schemes, (std::vector<std::string>{"qxscan", "qxevent"}));
  std::vector<std::string> extensions;
  const foundation::Value documentTypes = lumiro.objectForInfoDictionaryKey("CFBundleDocumentTypes");
  for (std::size_t j = 0; j < 16 && !documentTypes.at(0)["CFBundleTypeExtensions"].at(j).isNull(); ++j)
    extensions.push_back(documentTypes.at(0)["CFBundleTypeExtensions"].at(j).stringValue());
  // The same six extensions that OpeningFiles expects to be read. The two lists have to change
  // together, or the desktop would offer files that Lumiro turns away.
  EXPECT_EQ(extensions, (std::vector<std::string>{"tif", "tiff", "png", "jpg", "jpeg", "jp2"}));

  foundation::Bundle tolvane(shell_test::tolvaneBundle());
  EXPECT_EQ(tolvane.bundleIdentifier(), "com.qx.tolvane");
  EXPECT_EQ(tolvane.executablePath(), shell_test::tolvaneProgram());

  // Every text the shell shows has an entry in the default string table.
  auto table = lumiro.stringTable("Localizable");
  // Stops the test here, since the loop below dereferences the table.
  ASSERT_TRUE(table);
  for (const char* key : {"CRASH_DIALOG_TITLE", "CRASH_RESTORE_TEXT", "CRASH_RESTORE_BUTTON_TITLE",
                          "CRASH_CANCEL_BUTTON_TITLE", "IMPORT_ERROR_TITLE", "IMPORT_ERROR_DESC", "READ_ERROR",
                          "READ_ERR_DESC", "READ_ERROR_BTN_TITLE", "QUIT_ALERT_TITLE", "QUIT_ALERT_MSG",
                          "QUIT_DEFAULT_BUTTON", "QUIT_ALTERNATE_BUTTON", "QUIT_THIRD_BUTTON"}) {
    EXPECT_TRUE(table->contains(key)) << key;
    // An entry whose text is merely its own key would satisfy contains, yet the user would see the
    // raw key.
    EXPECT_NE(lumiro.localizedString(key, ""), key);
  }
}

// The page model reaches the main window's undo manager through this key
// without knowing the delegate's class.
TEST_F(ApplicationControllerTest, TheScanWindowAndItsUndoManagerByKey) {
  EXPECT_EQ(controller->valueForKey("scanWindow").objectAs<appkit::Window>(), window);
  // The key path goes through the window, so the object must be the very one the window returns,
  // not a second undo manager.
  auto undoManager = controller->valueForKeyPath("scanWindow.undoManager").objectAs<foundation::UndoManager>();
  ASSERT_TRUE(undoManager);
  EXPECT_EQ(undoManager, window->undoManager());
  controller->setScanWindow(nullptr);
  // With no window the path ends in nil instead of failing, so a caller has to expect an absent
  // undo manager.
  EXPECT_TRUE(controller->valueForKeyPath("scanWindow.undoManager").isNil());
}

}  // namespace
