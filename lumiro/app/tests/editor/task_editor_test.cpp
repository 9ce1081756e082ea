// The task editor sheet over a real task of a scanner, its task file in a
// temporary home, and the tests' Tolvane stand-in (a real second process)
// receiving configure requests: the presets it starts with, the output types
// and the destinations they allow, Save and Cancel, the presets menu, and the
// destination folder renamed or moved to the Trash while the sheet is up.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "appkit/alert_responder.h"
#include "appkit/application.h"
#include "appkit/open_panel.h"
#include "appkit/screen.h"
#include "appkit/window.h"
#include "desktop/application_registry.h"
#include "desktop/running_applications.h"
#include "foundation/file_manager.h"
#include "foundation/property_list.h"
#include "foundation/run_loop.h"
#include "foundation/standard_paths.h"
#include "lumiro/app/SCDestinationManager.h"
#include "lumiro/app/SCPresetEditorController.h"
#include "lumiro/app/SCPresetTitleFetchWindowController.h"
#include "lumiro/app/SCScanTaskEditorController.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/app/SHPDestinationPresetDisplay.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPPresetManager.h"
#include "scancapture/SCPScanDevice.h"
#include "scancapture/SCPScanPreset.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/SOTypeSubView.h"
#include "testsupport/main_loop.h"
#include "../tasks/task_test_support.h"

namespace {

using foundation::Dictionary;

// Runs the editor sheet over tasks saved in a temporary home and checks the pop-ups, the task
// object and the task file on disk against each other. Most tests build a task with `makeTask` or
// `storedTask`, put the editor on the parent window with `open`, act through its controls or
// methods, and read the outcome from `ended_`, `scanToTitles` or `storedPath`. Dialogs are
// answered by scripted responders that must be given their answers before the action that needs
// them. Folder changes and configure requests arrive asynchronously, so those tests run the main
// loop or wait until the expected state appears.
class TaskEditorTest : public taskstest::TaskEnvironment {
 protected:
  void SetUp() override {
    TaskEnvironment::SetUp();
    dataDirs_ = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_DIRS", home_.root() + "/system-data");
    record_ = home_.root() + "/record.txt";
    recordEnv_ = std::make_unique<testsupport::ScopedEnv>("QX_STANDIN_RECORD", record_);
    idleEnv_ = std::make_unique<testsupport::ScopedEnv>("QX_STANDIN_IDLE", "5");
    app_ = appkit::Application::shared();
    app_->resetForTesting();
    responder_ = std::make_shared<appkit::ScriptedAlertResponder>();
    appkit::setAlertResponder(responder_);
    parent_ = appkit::Window::create(foundation::Rect(0, 0, 800, 600));
  }
  void TearDown() override {
    if (editor_) editor_->closeWindowWithReturnCode(kSCScanTaskEditorCancel);
    editor_.reset();
    for (const auto& running : desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane"))
      ::kill(running.processIdentifier, SIGTERM);
    appkit::setAlertResponder(nullptr);
    app_->resetForTesting();
    appkit::Screen::resetForTesting();
    TaskEnvironment::TearDown();
  }

  // The action, device address and serial number are the same on each call, so a later call finds
  // the task file that an earlier one saved. `storedTask` relies on this.
  std::shared_ptr<SCScanWorkflow> makeTask() {
    auto device = SCPScanDevice::create();
    device->setUri("usb://QX/Model5?serial=SN1");
    device->setModelName(std::string("QX Model 5"));
    device->setSerialNumber(std::string("SN1"));
    return SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device);
  }
  // The task stored with the folder as its destination and the format.
  std::shared_ptr<SCScanWorkflow> storedTask(const std::shared_ptr<SHPDestinationPreset>& destination,
                                             const std::string& format = kDestImagePDFType) {
    auto task = makeTask();
    task->setDestinationPreset(destination);
    // The other output settings of the task are kept and only the selected format is replaced; a
    // task without an output preset starts from an empty dictionary.
    Dictionary output = task->outputPreset().value_or(Dictionary{});
    output.set(kCurrentSelectedFileFormat, format);
    task->setOutputPreset(output);
    EXPECT_TRUE(task->saveWorkflowError());
    // A new object is returned instead of the one just saved, so the test begins with a task as it
    // is read from its file, with no unsaved changes.
    return makeTask();
  }
  // The editor's sheet on the parent window; the code it ends with lands in ended_.
  std::shared_ptr<SCScanTaskEditorController> open(const std::shared_ptr<SCScanWorkflow>& task) {
    // Replaces the editor of an earlier call, so a test that opens several cancels the previous
    // one first. `ended_` is not cleared here and keeps the code of an earlier sheet until the new
    // one ends.
    editor_ = SCScanTaskEditorController::scanTaskEditorControllerWithTask(task);
    parent_->beginSheet(editor_->window(), [this](appkit::ModalResponse code) { ended_ = code; });
    return editor_;
  }
  // Separators are written as "-", so one comparison covers the order and the grouping of the
  // whole menu.
  std::vector<std::string> scanToTitles() const {
    std::vector<std::string> titles;
    for (const auto& item : editor_->scanToPopUp()->menu()->items())
      titles.push_back(item->isSeparatorItem() ? "-" : item->title());
    return titles;
  }
  // Returns nothing because ASSERT macros need a void function. An unknown title, index -1, ends
  // only this helper and marks the test as failed; the test itself goes on.
  void chooseOutputType(const std::string& title) {
    auto popUp = editor_->outputTypePopUp();
    long index = popUp->menu()->indexOfItemWithTitle(title);
    ASSERT_GE(index, 0) << title;
    popUp->chooseItemAtIndex(index);
  }
  // Reads the task file from disk and not the task object, so it tells what was really saved.
  // Without a readable file the result is an empty string, which lets a wait simply try again.
  std::string storedPath() const {
    auto plist = foundation::readPropertyListFile(editor_->scanTask()->customWorkflowURL()->path());
    return plist ? (*plist)["DestinationPreset"]["path"].stringValue() : "";
  }
  std::string record() const { return testsupport::fileExists(record_) ? testsupport::readFile(record_) : ""; }
  // The bundle declares only the extension png, so it is a valid destination for PNG output and is
  // refused for PDF. The property list is completed before the bundle is registered, so that the
  // registration finds the document types.
  std::string registeredViewer() {
    std::string bundle = makeApp("Viewer", "com.example.viewer");
    auto info = *foundation::readPropertyListFile(bundle + "/Contents/Info.plist")->dictionary();
    info.set("CFBundleDocumentTypes", foundation::Array{foundation::Value(Dictionary{
                                          {"CFBundleTypeExtensions", foundation::Array{foundation::Value("png")}}})});
    foundation::writePropertyListFile(bundle + "/Contents/Info.plist", foundation::Value(info));
    EXPECT_EQ(desktop::ApplicationRegistry::shared().registerApplication(bundle, true), 0);
    return bundle;
  }
  // The folder is created first because a rename into it fails when it does not exist.
  std::string trashFiles() const {
    std::string trash = home_.dataHome() + "/Trash/files";
    testsupport::makeDirectories(trash);
    return trash;
  }

  std::unique_ptr<testsupport::ScopedEnv> dataDirs_, recordEnv_, idleEnv_;
  std::string record_;
  std::shared_ptr<appkit::Application> app_;
  std::shared_ptr<appkit::ScriptedAlertResponder> responder_;
  std::shared_ptr<appkit::Window> parent_;
  std::shared_ptr<SCScanTaskEditorController> editor_;
  // Empty until a sheet ends; the tests expect 1 after Save and 0 after Cancel.
  std::optional<appkit::ModalResponse> ended_;
};

TEST_F(TaskEditorTest, MadeOnlyForATask) {
  EXPECT_EQ(SCScanTaskEditorController::scanTaskEditorControllerWithTask(nullptr), nullptr);
}

TEST_F(TaskEditorTest, OutputTypesDecideWhichDestinationsAreOffered) {
  std::string viewer = registeredViewer();
  // The format has to be PNG from the start: with the PDF default of `storedTask` the viewer would
  // not be applicable and could not be the current destination.
  auto task = storedTask(SHPDestinationPreset::presetWithURL(dirURL(viewer)), kDestImagePNGType);
  open(task);
  EXPECT_EQ(editor_->selectedFileType(), "PNG");
  EXPECT_EQ(humanReadableName(*editor_->destinationManager()->currentPreset()), "Viewer");
  // The default folder, the task's application, then "Other...": no mail
  // program and no Lumiro are registered here.
  EXPECT_EQ(scanToTitles(), (std::vector<std::string>{"Pictures", "-", "Viewer", "-", "Other..."}));
  EXPECT_EQ(editor_->scanToPopUp()->titleOfSelectedItem(), "Viewer");
  EXPECT_EQ(editor_->typeSubView()->selectedIdentifier(), kDestImagePNGType);
  // Each pop-up shows its tool tip.
  EXPECT_EQ(editor_->presetsPopUp()->toolTip(), editor_->localizedPresetsPopUpTooltip());
  EXPECT_EQ(editor_->outputTypePopUp()->toolTip(), "Choose a file format for the scan data");
  EXPECT_EQ(editor_->scanToPopUp()->toolTip(), "Choose a folder to save the scan data or an application to open it");

  // The viewer opens no PDF: the default folder takes over and the viewer leaves the list.
  chooseOutputType("PDF");
  // The pointers are compared: the manager falls back to its own default preset object, not to an
  // equal copy.
  EXPECT_EQ(editor_->destinationManager()->currentPreset(), editor_->destinationManager()->defaultPreset());
  EXPECT_EQ(scanToTitles(), (std::vector<std::string>{"Pictures", "-", "Other..."}));
  EXPECT_EQ(editor_->scanToPopUp()->titleOfSelectedItem(), "Pictures");
  EXPECT_EQ(editor_->typeSubView()->selectedIdentifier(), kDestImagePDFType);
  EXPECT_NE(editor_->typeSubView()->qualitySlider(), nullptr);

  // Saved: the task takes the format's key and the default folder.
  editor_->saveButton()->performClick();
  EXPECT_EQ(ended_, std::optional<appkit::ModalResponse>(1));
  // `task` is the very object the editor works on, so the result of Save can be read from it
  // without loading the file again.
  EXPECT_EQ(task->outputPreset()->get(kCurrentSelectedFileFormat).stringValue(), kDestImagePDFType);
  EXPECT_EQ(task->destinationPreset()->directory().path(), pictures());
}

// Choosing in the list changes only the destination manager's current preset. The task keeps its
// folder until Save, so Cancel has nothing to undo and the task stays unmodified.
TEST_F(TaskEditorTest, ChoosingADestinationFromTheList) {
  std::string chosen = folder("Chosen");
  auto task = storedTask(SHPDestinationPreset::presetWithURL(dirURL(chosen)));
  open(task);
  EXPECT_EQ(scanToTitles(), (std::vector<std::string>{"Pictures", "-", "Chosen", "-", "Other..."}));
  editor_->scanToPopUp()->chooseItemAtIndex(0);
  EXPECT_EQ(editor_->destinationManager()->currentPreset(), editor_->destinationManager()->defaultPreset());
  // The task's folder stays on offer until the sheet ends.
  EXPECT_EQ(scanToTitles(), (std::vector<std::string>{"Pictures", "-", "Chosen", "-", "Other..."}));
  editor_->cancelButton()->performClick();
  EXPECT_EQ(ended_, std::optional<appkit::ModalResponse>(0));
  EXPECT_EQ(task->destinationPreset()->directory().path(), chosen);
  EXPECT_FALSE(task->isModified());
}

TEST_F(TaskEditorTest, OtherChoosesFoldersAndApplicationsThatTakeTheType) {
  auto panels = std::make_shared<appkit::ScriptedOpenPanelResponder>();
  appkit::setOpenPanelResponder(panels);
  std::string viewer = registeredViewer();
  testsupport::makeDirectories(home_.dataHome() + "/applications");
  std::string reader = home_.dataHome() + "/applications/reader.desktop";
  testsupport::writeFile(reader, "[Desktop Entry]\nType=Application\nName=Reader\nExec=/bin/true %F\n"
                                 "MimeType=application/pdf;\n");
  auto task = storedTask(SHPDestinationPreset::saveToDefaultDirectoryPreset());
  open(task);
  // The path is queued before the menu item is chosen, as the panel takes its answer when it
  // opens. "Other..." is the last item, hence the count minus one. From the second use on, `shown`
  // is already non-empty and only the missing sheet ends the wait, at most 200 ms; the callers
  // therefore wait for their own result afterwards.
  auto other = [&](const std::string& path) {
    panels->choose({path});
    editor_->scanToPopUp()->chooseItemAtIndex(editor_->scanToPopUp()->numberOfItems() - 1);
    testsupport::runMainLoopUntil([&] { return panels->shown().size() > 0 && !editor_->window()->attachedSheet(); },
                                  std::chrono::milliseconds(200));
  };

  // A folder: the one custom entry, between the default folder and the rest.
  other(folder("First"));
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return editor_->scanToPopUp()->titleOfSelectedItem() == "First"; }));
  EXPECT_EQ(scanToTitles(), (std::vector<std::string>{"Pictures", "-", "First", "-", "Other..."}));
  // The first panel is copied here, so that its settings can be checked whatever later panels add
  // to the list.
  const appkit::OpenPanel shown = panels->shown().front();
  EXPECT_TRUE(shown.canChooseDirectories());
  EXPECT_TRUE(shown.canCreateDirectories());
  EXPECT_FALSE(shown.allowsMultipleSelection());
  EXPECT_EQ(shown.prompt(), "Choose");

  // A second folder replaces it.
  other(folder("Second"));
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return editor_->scanToPopUp()->titleOfSelectedItem() == "Second"; }));
  EXPECT_EQ(scanToTitles(), (std::vector<std::string>{"Pictures", "-", "Second", "-", "Other..."}));

  // An application for PDF files chosen by its desktop entry.
  other(reader);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return editor_->scanToPopUp()->titleOfSelectedItem() == "Reader"; }));
  EXPECT_EQ(editor_->destinationManager()->currentPreset()->appBundleIdentifier(), std::optional<std::string>("reader"));

  // The viewer takes no PDF: the alert, and the destination stays.
  responder_->answer(1000);
  other(viewer);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return responder_->shownCount() == 1; }));
  const appkit::AlertRecord alert = responder_->shown().front();
  EXPECT_EQ(alert.messageText, "Choose another application");
  EXPECT_EQ(alert.informativeText,
            "Viewer cannot open files of the \"PDF\" type. Choose another application or choose a folder to save files.");
  EXPECT_EQ(alert.buttonTitles(), std::vector<std::string>{"OK"});
  EXPECT_TRUE(alert.sheet);
  EXPECT_EQ(editor_->scanToPopUp()->titleOfSelectedItem(), "Reader");

  // Cancel in the panel changes nothing either.
  panels->cancel();
  editor_->scanToPopUp()->chooseItemAtIndex(editor_->scanToPopUp()->numberOfItems() - 1);
  // When nothing should happen there is no state to wait for. The condition is never true, so the
  // loop runs for the full 50 ms and gives an unwanted change time to show itself.
  testsupport::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(editor_->scanToPopUp()->titleOfSelectedItem(), "Reader");

  editor_->doneEditing();
  EXPECT_EQ(task->destinationPreset()->type(), SHPDestinationTypeOpenInApplication);
  EXPECT_EQ(task->destinationPreset()->appBundleIdentifier(), std::optional<std::string>("reader"));
  // The responder was set outside the fixture's `SetUp`, and `TearDown` clears only the one for
  // alerts, so the test removes it itself.
  appkit::setOpenPanelResponder(nullptr);
}

TEST_F(TaskEditorTest, SaveWithoutChangesLeavesTheTaskAlone) {
  auto task = storedTask(SHPDestinationPreset::presetWithURL(dirURL(folder("Chosen"))));
  auto scanPreset = task->scanPreset();
  auto destination = task->destinationPreset();
  open(task);
  // Read after opening, unlike the scan preset and the destination above, so the comparison covers
  // what Save does to the output settings and not what opening the editor does to them.
  auto output = task->outputPreset();
  editor_->doneEditing();
  EXPECT_EQ(ended_, std::optional<appkit::ModalResponse>(1));
  // Going key by key lets a failure name the setting that was added or changed.
  for (const auto& key : task->outputPreset()->keys())
    if (!output->contains(key) || output->get(key) != task->outputPreset()->get(key)) ADD_FAILURE() << key;
  // These compare pointers: Save has to leave the same preset objects in the task, not replace
  // them with equal ones.
  EXPECT_EQ(task->scanPreset(), scanPreset);
  EXPECT_EQ(task->destinationPreset(), destination);
  EXPECT_FALSE(task->isModified());
}

TEST_F(TaskEditorTest, StartingPresets) {
  // Settings of no preset of the manager: the last-used preset holds them.
  auto task = makeTask();
  // A copy is changed, so the preset the task came with stays as it was. The resolution of 75
  // makes the settings differ from the known presets, and the assertion stops the test if the
  // scanner's options do not offer that value.
  auto odd = task->scanPreset()->copy();
  ASSERT_TRUE(odd->option(kSCMResolutionOptionName)->selectChoiceWithValue(foundation::Value(75)));
  odd->setName("Gone Preset");
  task->setScanPreset(odd);
  open(task);
  auto current = editor_->presetManager()->currentPreset();
  EXPECT_EQ(current->name(), kSCMLastUsedPresetName);
  // Name and settings are checked separately: the name "Gone Preset" is dropped, while the
  // resolution of 75 must survive under the last-used preset.
  EXPECT_TRUE(current->isScanSettingsEqualToSettingsFromPreset(*odd));
  EXPECT_EQ(editor_->presetEditorController()->editedPreset(), current);
  EXPECT_EQ(editor_->initialScanPresetParameters(), current->propertyListRepresentation());
  // The sheet has to end before the next `open` begins another one on the same parent window.
  editor_->cancelEditing();
  editor_.reset();

  // Settings of the standard preset under a name the manager does not know:
  // the standard preset.
  auto renamed = SCPPresetManager::create()->presetWithName(kSCMStandardPresetName)->copy();
  renamed->setName("Old Name");
  auto second = makeTask();
  second->setScanPreset(renamed);
  open(second);
  EXPECT_EQ(editor_->presetManager()->currentPreset()->name(), kSCMStandardPresetName);
  editor_->cancelEditing();
  editor_.reset();

  // A preset the user saved for this scanner with the same settings and
  // name: that one, though the standard preset comes first.
  auto third = makeTask();
  auto manager = SCPPresetManager::create();
  // The manager is tied to the scanner and the standard preset is selected before saving, so
  // "Photo" belongs to this device and has exactly the standard settings. Only the name can then
  // tell the two apart. All of this comes before `open`, as the editor works with a preset manager
  // of its own and has to find the saved preset there.
  manager->updateWithDevice(third->scanDevice());
  manager->selectPresetWithName(kSCMStandardPresetName);
  ASSERT_TRUE(manager->savePresetWithName("Photo"));
  third->setScanPreset(manager->presetWithName("Photo"));
  open(third);
  EXPECT_EQ(editor_->presetManager()->currentPreset()->name(), "Photo");
  EXPECT_EQ(editor_->presetsPopUp()->titleOfSelectedItem(), "Photo");
}

TEST_F(TaskEditorTest, PresetsMenu) {
  open(makeTask());
  auto menu = editor_->presetsMenu();
  // Updating first brings the items into the state in which the menu would be shown.
  menu->update();
  long separators = 0;
  for (const auto& item : menu->items()) {
    EXPECT_NE(item->title(), kSCMPlaceholderPresetName);
    if (item->isSeparatorItem()) {
      EXPECT_EQ(item->tag(), 123456);
      ++separators;
    }
  }
  EXPECT_GE(separators, 1);
  EXPECT_GE(menu->indexOfItemWithTitle("Save As\u2026"), 0);
  EXPECT_GE(menu->indexOfItemWithTitle("Rename\u2026"), 0);
  const std::string standard = editor_->presetManager()->currentPreset()->localizedName();
  // The two names exist only as menu items with no preset behind them, so the next free name is
  // worked out from the menu's titles: with "-1" and "-2" taken the result ends in "-3".
  menu->insertItem(std::make_shared<appkit::MenuItem>(standard + "-1", ""), 0);
  menu->insertItem(std::make_shared<appkit::MenuItem>(standard + "-2", ""), 0);
  EXPECT_EQ(editor_->revisedStringForPresetWithName(standard), standard + "-3");

  // Details shown and hidden: the window grows by the preset options and
  // the type detail view, and shrinks back.
  const double height = editor_->window()->frame().height();
  std::vector<std::string> texts;
  // Each click must report exactly one new text, and the text names what the next click will do:
  // "Hide Details" once they are shown, "Show Details" once they are hidden again.
  auto watch = editor_->observe("localizedDetailsToggleButton", foundation::ObservingOptions::New,
                                [&](const foundation::KeyValueChange& change) { texts.push_back(change.newValue.stringValue()); });
  editor_->detailsToggleButton()->performClick();
  EXPECT_GT(editor_->window()->frame().height(), height + 100);
  EXPECT_FALSE(editor_->typeSubView()->isHidden());
  EXPECT_NE(editor_->presetEditorController()->view()->superview(), nullptr);
  editor_->detailsToggleButton()->performClick();
  // The height must match exactly; a remainder would make the window grow a little with every pair
  // of clicks.
  EXPECT_EQ(editor_->window()->frame().height(), height);
  EXPECT_TRUE(editor_->typeSubView()->isHidden());
  EXPECT_EQ(editor_->presetEditorController()->view()->superview(), nullptr);
  EXPECT_EQ(texts, (std::vector<std::string>{"Hide Details", "Show Details"}));
}

TEST_F(TaskEditorTest, PresetCommands) {
  auto task = makeTask();
  open(task);
  // The title of the preset the editor opened with, whichever that is. It need not be the one
  // named `kSCMStandardPresetName`, whose settings turn out to differ at the end of the test.
  const std::string standard = editor_->presetManager()->currentPreset()->localizedName();
  auto dialog = editor_->presetTitleFetchController();
  // Save As proposes the next free name and saves under it on OK.
  std::string proposed;
  // `savePresetAs` returns only after the dialog has ended, so the answer is queued beforehand. It
  // is queued for the modal panel mode alone and so cannot run before the dialog is up. The
  // proposed title is read there too, before `onOk` closes the dialog.
  foundation::RunLoop::main()->perform([&] {
    proposed = dialog->title();
    dialog->onOk();
  }, {foundation::kModalPanelRunLoopMode});
  editor_->savePresetAs();
  EXPECT_EQ(proposed, standard + "-1");
  // The dialog is shared by both commands, and its operation tells them apart: 0 for Save As, 1
  // for Rename.
  EXPECT_EQ(dialog->operation(), 0);
  EXPECT_EQ(editor_->presetManager()->currentPreset()->name(), standard + "-1");
  EXPECT_EQ(editor_->presetsPopUp()->titleOfSelectedItem(), standard + "-1");
  EXPECT_EQ(editor_->presetEditorController()->editedPreset(), editor_->presetManager()->currentPreset());

  // Rename, cancelled: nothing changes; then to a new name.
  foundation::RunLoop::main()->perform([&] { dialog->onCancel(); }, {foundation::kModalPanelRunLoopMode});
  editor_->renamePreset();
  EXPECT_EQ(dialog->operation(), 1);
  EXPECT_EQ(editor_->presetsPopUp()->titleOfSelectedItem(), standard + "-1");
  foundation::RunLoop::main()->perform([&] {
    dialog->setTitle("Receipts");
    dialog->onOk();
  }, {foundation::kModalPanelRunLoopMode});
  editor_->renamePreset();
  EXPECT_EQ(editor_->presetsPopUp()->titleOfSelectedItem(), "Receipts");
  // The old title must be gone, which distinguishes a rename from saving a second preset under the
  // new name.
  EXPECT_EQ(editor_->presetsMenu()->indexOfItemWithTitle(standard + "-1"), -1);

  // Choosing another preset in the pop-up, then deleting the saved one,
  // which leaves the standard preset.
  editor_->presetsPopUp()->chooseItemAtIndex(editor_->presetsMenu()->indexOfItemWithTitle(standard));
  EXPECT_EQ(editor_->presetManager()->currentPreset()->localizedName(), standard);
  // Deleting works on the current preset, so "Receipts" has to be selected again first; otherwise
  // the preset chosen just before would be the one to go.
  editor_->presetsPopUp()->chooseItemAtIndex(editor_->presetsMenu()->indexOfItemWithTitle("Receipts"));
  editor_->deletePreset();
  EXPECT_EQ(editor_->presetsMenu()->indexOfItemWithTitle("Receipts"), -1);
  EXPECT_EQ(editor_->presetManager()->currentPreset()->name(), kSCMStandardPresetName);
  EXPECT_EQ(editor_->presetsPopUp()->titleOfSelectedItem(), SCPLocalizedString(kSCMStandardPresetName));

  // None of it touched the task until Save, which takes the standard
  // preset: its settings are not those the editor started with.
  auto before = task->scanPreset();
  // Checks the condition the rest depends on: with equal settings Save would have no change to
  // take over, and the task would stay unmodified.
  EXPECT_FALSE(editor_->presetManager()->currentPreset()->isScanSettingsEqualToSettingsFromPreset(*before));
  editor_->doneEditing();
  EXPECT_EQ(task->scanPreset()->name(), kSCMStandardPresetName);
  EXPECT_TRUE(task->isModified());
}

TEST_F(TaskEditorTest, RenamingTheStoredFolderSavesAndConfiguresAtOnce) {
  std::string stored = folder("Scans");
  auto task = storedTask(SHPDestinationPreset::presetWithURL(dirURL(stored)));
  open(task);
  // Checked before the rename, so that a missing presenter fails here and not as a timeout further
  // down.
  ASSERT_NE(editor_->destinationPresenter(), nullptr);
  std::filesystem::rename(stored, home_.root() + "/Scans 2026");
  // `canonical` works only on an existing path, so it is called after the rename. It resolves
  // symbolic links in the temporary folder's path, which would otherwise make the comparison with
  // the stored path fail.
  const std::string renamed = std::filesystem::canonical(home_.root() + "/Scans 2026").string();
  // No button is pressed: the rename alone has to reach the task file. The main loop must run for
  // that, and the message shows how far the change got if it does not arrive within three seconds.
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return storedPath() == renamed; }, std::chrono::seconds(3)))
      << storedPath() << " " << renamed << " " << editor_->scanToPopUp()->titleOfSelectedItem() << " " << record();
  EXPECT_EQ(editor_->scanToPopUp()->titleOfSelectedItem(), "Scans 2026");
  EXPECT_EQ(editor_->destinationManager()->currentPreset()->directory().path(), renamed);
  // Tolvane was asked to configure the task, and read the new folder.
  ASSERT_TRUE(testsupport::waitUntil([&] { return record().find("configured yes") != std::string::npos; },
                                     std::chrono::seconds(10)));
  EXPECT_NE(record().find(renamed), std::string::npos);
  // Cancel keeps what the rename saved.
  editor_->cancelEditing();
  // Cancel drops unsaved choices, but the new path is already in the file, and going back would
  // leave the task pointing at a folder that no longer exists.
  EXPECT_EQ(storedPath(), renamed);
}

// The counterpart of the previous test: the renamed folder is only the editor's current choice and
// not the one in the task file, so the title changes while nothing is saved and no configure
// request is sent.
TEST_F(TaskEditorTest, RenamingAnotherChosenFolderOnlyUpdatesTheList) {
  std::string stored = folder("Stored");
  auto task = storedTask(SHPDestinationPreset::presetWithURL(dirURL(stored)));
  open(task);
  std::string other = folder("Other");
  editor_->destinationManager()->setCurrentPreset(SHPDestinationPreset::presetWithURL(dirURL(other)));
  EXPECT_EQ(editor_->scanToPopUp()->titleOfSelectedItem(), "Other");
  std::filesystem::rename(other, home_.root() + "/Other Renamed");
  ASSERT_TRUE(testsupport::runMainLoopUntil(
      [&] { return editor_->scanToPopUp()->titleOfSelectedItem() == "Other Renamed"; }));
  EXPECT_EQ(storedPath(), stored);
  // An empty record passes as well, since searching it also gives `npos`.
  EXPECT_EQ(record().find("configured"), std::string::npos);
}

TEST_F(TaskEditorTest, MovingTheFolderToTheTrashSwitchesToTheDefaultFolder) {
  std::string stored = folder("Scans");
  auto task = storedTask(SHPDestinationPreset::presetWithURL(dirURL(stored)));
  open(task);
  // The move is a plain rename into the Trash folder of the temporary home, so the editor has to
  // recognise the Trash from the folder's new place.
  std::filesystem::rename(stored, trashFiles() + "/Scans");
  ASSERT_TRUE(testsupport::runMainLoopUntil(
      [&] { return editor_->destinationManager()->currentPreset() == editor_->destinationManager()->defaultPreset(); }));
  EXPECT_EQ(editor_->scanToPopUp()->titleOfSelectedItem(), "Pictures");
  // The trashed folder leaves the list altogether, unlike a stored folder that is merely
  // deselected, which stays on offer until the sheet ends.
  EXPECT_EQ(scanToTitles(), (std::vector<std::string>{"Pictures", "-", "Other..."}));
  // The task itself moved to the default folder as well.
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return storedPath() == pictures(); }));
}

}  // namespace
