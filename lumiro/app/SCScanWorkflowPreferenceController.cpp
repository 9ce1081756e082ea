// The Scan to Computer pane: its view, the task outline, the commands and
// their alerts, the test run's outcome and the editor sheet.
#include "lumiro/app/SCScanWorkflowPreferenceController.h"

#include <algorithm>
#include <map>

#include "appkit/application.h"
#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/text_field.h"
#include "appkit/window.h"
#include "lumiro/app/SCAlertAdditions.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCPreferenceWindowController.h"
#include "lumiro/app/SCScanTaskEditorController.h"
#include "lumiro/app/SCScanWindowController.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/app/SCScanWorkflowErrors.h"
#include "scancapture/SCPScanDevice.h"

namespace {

using foundation::Rect;

// These strings link the buttons made in loadView to performAction, which compares them by value,
// so both sides must use the same constants.
constexpr const char* kRestoreAction = "restoreWorkflow:";
constexpr const char* kTestAction = "testWorkflow:";
constexpr const char* kEditAction = "editWorkflow:";
constexpr const char* kOldWorkflowToolTipKey =
    "Your previous settings for this task may have changed as a result of a recent QX software update. To review or "
    "modify settings, select the task and then click Edit.";

// The caution mark of tasks with an old workflow package: a yellow triangle
// with an exclamation mark, drawn once.
std::shared_ptr<appkit::Image> cautionImage() {
  // Finds the image that an earlier call registered through setName below, so the drawing code
  // runs just for the first caller.
  if (auto named = appkit::Image::imageNamed(kSCCautionImageName)) return named;
  auto image = appkit::Image::imageWithSize({32, 32});
  image->lockFocus();
  appkit::BezierPath triangle;
  triangle.moveToPoint({16, 30});
  triangle.lineToPoint({31, 3});
  triangle.lineToPoint({1, 3});
  triangle.closePath();
  appkit::Color::colorWithCalibratedRed(0.98, 0.78, 0.12, 1).setFill();
  triangle.fill();
  appkit::Color::colorWithCalibratedWhite(0.15, 1).setFill();
  // The bar and the dot share the triangle's axis: 14.5 plus half of the width 3 is 16, the x of
  // the apex. The dot spans y 6.5 to 9.5 and the bar 12 to 23, which leaves a gap of 2.5 between
  // them.
  appkit::BezierPath::fillRect(Rect(14.5, 12, 3, 11));
  appkit::BezierPath::fillRect(Rect(14.5, 6.5, 3, 3));
  image->unlockFocus();
  image->setName(kSCCautionImageName);
  return image;
}

std::shared_ptr<appkit::Image> groupIcon(const SCScanWorkflowGroup& group) {
  static std::map<std::string, std::shared_ptr<appkit::Image>> icons;
  const std::string path = group.iconPath();
  if (path.empty()) return nullptr;
  auto& icon = icons[path];
  if (!icon) icon = appkit::Image::imageWithContentsOfFile(path);
  return icon;
}

}  // namespace

SCScanWorkflowPreferenceController::SCScanWorkflowPreferenceController()
    : appkit::ViewController("ScanWorkflowPreferences") {}

// The observers, the monitor, the outline view and its tooltips all hold a bare pointer to this
// object. They are cut off here so that none of them calls into it once it is gone; a new callback
// that captures this needs the same treatment.
SCScanWorkflowPreferenceController::~SCScanWorkflowPreferenceController() {
  selectionObservation_ = {};
  treeSelectionObservation_ = {};
  scannerObservations_.clear();
  taskObservations_.clear();
  if (monitor_) {
    monitor_->setDelegate(nullptr);
    monitor_->stop();
  }
  if (outlineView_) {
    outlineView_->setDelegate(nullptr);
    outlineView_->removeAllToolTips();
  }
}

std::shared_ptr<SCApplicationController> SCScanWorkflowPreferenceController::applicationController() const {
  return std::dynamic_pointer_cast<SCApplicationController>(appkit::Application::shared()->delegate());
}

// The application's main window while the pane shows is Preferences, the
// pane's own window: its sheets hang there, in front, where the user asked
// for them; without a window of its own, the scan window.
std::shared_ptr<appkit::Window> SCScanWorkflowPreferenceController::mainWindow() const {
  // The view is asked for only if it is loaded, since asking would otherwise load it. Its window
  // must be visible as well, or the scan window is used.
  if (isViewLoaded())
    if (auto window = const_cast<SCScanWorkflowPreferenceController*>(this)->view()->window();
        window && window->isVisible())
      return window;
  auto application = applicationController();
  return application ? application->scanWindow() : nullptr;
}

std::vector<std::shared_ptr<SCPScanDevice>> SCScanWorkflowPreferenceController::availableDevices() const {
  return SCAvailableScanDevices();
}

// ------------------------------------------------------------------ view

void SCScanWorkflowPreferenceController::loadView() {
  auto self = std::static_pointer_cast<foundation::Object>(shared_from_this());
  auto view = std::make_shared<appkit::View>(Rect(0, 0, 480, 300));
  auto title = appkit::TextField::labelWithString(SCLocalizedString("SCAN_TO_COMPUTER_PANE_TITLE"));
  title->setFrame(Rect(20, 264, 440, 18));
  view->addSubview(title);

  outlineView_ = std::make_shared<appkit::OutlineView>(Rect(20, 60, 440, 196));
  appkit::OutlineColumn icon;
  icon.identifier = kSCIconColumnIdentifier;
  icon.width = 28;
  // One closure serves both kinds of row: a group shows its own icon, a task the caution mark if
  // its icon() is set, and other tasks show nothing.
  icon.image = [](foundation::Object& object) -> std::shared_ptr<appkit::Image> {
    if (auto* group = dynamic_cast<SCScanWorkflowGroup*>(&object)) return groupIcon(*group);
    if (auto* task = dynamic_cast<SCScanWorkflow*>(&object); task && task->icon()) return cautionImage();
    return nullptr;
  };
  outlineView_->addTableColumn(std::move(icon));
  appkit::OutlineColumn name;
  name.identifier = kSCWorkflowsColumnIdentifier;
  name.text = [](foundation::Object& object) { return object.valueForKey("name").stringValue(); };
  outlineView_->addTableColumn(std::move(name));
  // Column 1 is the name column, because the icon column was added first; the outline's
  // indentation belongs there. Adding a column before it shifts this number.
  outlineView_->setOutlineTableColumn(1);
  outlineView_->setDelegate(this);
  view->addSubview(outlineView_);

  auto button = [&](const char* titleKey, const char* action, Rect frame) {
    auto b = std::make_shared<appkit::Button>(frame);
    b->setTitle(SCLocalizedString(titleKey));
    b->setTarget(self);
    b->setAction(action);
    b->setEnabled(false);
    view->addSubview(b);
    return b;
  };
  restoreButton_ = button("Restore", kRestoreAction, Rect(20, 18, 100, 28));
  testButton_ = button("Test", kTestAction, Rect(128, 18, 100, 28));
  editButton_ = button("Edit...", kEditAction, Rect(360, 18, 100, 28));
  setView(view);
}

// Needs the outline view that loadView creates, because the tree is bound to it here. The key
// paths "workflows" and "isLeaf" name properties that SCScanWorkflowGroup publishes.
void SCScanWorkflowPreferenceController::awakeFromNib() {
  scanners_ = std::make_shared<appkit::ArrayController>();
  tree_ = std::make_shared<appkit::TreeController>();
  tree_->setChildrenKeyPath("workflows");
  tree_->setLeafKeyPath("isLeaf");
  tree_->setSortDescriptors({appkit::SortDescriptor{"name", true, false}});
  outlineView_->bindContent(tree_);
  treeSelectionObservation_ = tree_->observe("selectionIndexPaths", foundation::ObservingOptions::None,
                                             [this](const foundation::KeyValueChange&) {
                                               observeSelectedTask();
                                               updateButtons();
                                             });
  selectionObservation_ = scanners_->observe("selectionIndexes", foundation::ObservingOptions::None,
                                             [this](const foundation::KeyValueChange&) { selectionDidChange(); });
  // The main window's scanner, and its groups as Preferences hands them over.
  auto application = applicationController();
  if (auto main = std::dynamic_pointer_cast<foundation::Object>(application ? application->scanWindowController() : nullptr))
    scannerObservations_.push_back(main->observe("currentScanDevice", foundation::ObservingOptions::None,
                                                 [this](const foundation::KeyValueChange&) { observeScanner(); }));
  // Run once by hand, since the observation above reports later changes only.
  observeScanner();
}

void SCScanWorkflowPreferenceController::observeScanner() {
  auto devices = availableDevices();
  auto device = devices.empty() ? nullptr : devices.back();
  // Slot 0 holds the observation of the main window's scanner and must survive; what follows
  // belongs to the former device. A size of 2 becomes 1, and a size of 0 stays 0.
  scannerObservations_.resize(std::min<std::size_t>(scannerObservations_.size(), 1));
  observedDevice_ = device;
  if (device)
    scannerObservations_.push_back(device->observe("workflowGroupObjects", foundation::ObservingOptions::None,
                                                   [this](const foundation::KeyValueChange&) { selectionDidChange(); }));
  foundation::ObjectArray content(devices.begin(), devices.end());
  scanners_->setContent(std::move(content));
  scanners_->setSelectionIndexes(devices.empty() ? std::vector<std::size_t>{} : std::vector<std::size_t>{0});
  // The first notice, and one for a scanner that replaced another.
  selectionDidChange();
}

void SCScanWorkflowPreferenceController::selectionDidChange() {
  if (!tree_) return;
  const auto selected = scanners_->selectedObjects();
  auto device = selected.empty() ? nullptr : std::dynamic_pointer_cast<SCPScanDevice>(selected.back());
  tree_->setContent(device ? device->workflowGroupObjects() : foundation::ObjectArray{});
  // An editor of the scanner's tasks ends as cancelled.
  if (editor_ && editor_->isWindowLoaded() && editor_->window()->sheetParent())
    editor_->closeWindowWithReturnCode(kSCScanTaskEditorCancel);
  // Order matters: the task rows exist only once their groups are expanded, and updateTooltips
  // measures the rows it finds.
  expandOutlineView();
  updateTooltips();
  updateButtons();
}

void SCScanWorkflowPreferenceController::expandOutlineView() {
  if (outlineView_) outlineView_->expandItem(nullptr, true);
}

void SCScanWorkflowPreferenceController::updateTooltips() {
  if (!outlineView_) return;
  // Old rectangles are dropped first, as rows may have moved or their packages gone; without this,
  // tooltips would pile up at each call.
  for (auto tag : tooltipTags_) outlineView_->removeToolTip(tag);
  tooltipTags_.clear();
  const long column = outlineView_->columnWithIdentifier(kSCIconColumnIdentifier);
  for (long row = 0; row < outlineView_->numberOfRows(); ++row) {
    auto item = outlineView_->itemAtRow(row);
    auto task = item && item->isLeaf ? std::dynamic_pointer_cast<SCScanWorkflow>(item->representedObject) : nullptr;
    // Only a task whose package is on disk gets a tooltip. The text is asked of this object
    // through viewStringForToolTip when it is needed.
    if (!task || !task->hasAutomatorWorkflowRepresentation()) continue;
    tooltipTags_.push_back(outlineView_->addToolTipRect(outlineView_->frameOfCellAtColumn(column, row), this, nullptr));
  }
}

std::string SCScanWorkflowPreferenceController::viewStringForToolTip(appkit::View&, appkit::ToolTipTag,
                                                                     foundation::Point, void*) {
  return SCLocalizedString(kOldWorkflowToolTipKey);
}

// ------------------------------------------------------------------ outline

std::optional<foundation::IndexSet> SCScanWorkflowPreferenceController::outlineViewSelectionIndexesForProposedSelection(
    appkit::OutlineView&, const foundation::IndexSet& proposed) {
  // The first row is the first group's title.
  if (proposed.contains(0)) return std::nullopt;
  return proposed;
}

void SCScanWorkflowPreferenceController::outlineViewWillDisplayCell(appkit::OutlineView&, appkit::OutlineCellState& cell,
                                                                    const appkit::OutlineColumn& column,
                                                                    const appkit::TreeNode& item) {
  if (column.identifier == kSCWorkflowsColumnIdentifier) cell.enabled = item.isLeaf;
}

// Gives null when nothing is selected and also when the selected row is a group, because the cast
// fails. With several rows selected the last one counts.
std::shared_ptr<SCScanWorkflow> SCScanWorkflowPreferenceController::selectedWorkflow() const {
  if (!tree_) return nullptr;
  const auto selected = tree_->selectedObjects();
  return selected.empty() ? nullptr : std::dynamic_pointer_cast<SCScanWorkflow>(selected.back());
}

// Searches the rows now shown, so a task inside a collapsed group is not found and the result is
// false.
bool SCScanWorkflowPreferenceController::selectWorkflow(const std::shared_ptr<SCScanWorkflow>& task) {
  if (!outlineView_) return false;
  for (long row = 0; row < outlineView_->numberOfRows(); ++row)
    if (outlineView_->itemAtRow(row)->representedObject == task)
      return outlineView_->selectRowIndexes(foundation::IndexSet(std::size_t(row)));
  return false;
}

void SCScanWorkflowPreferenceController::observeSelectedTask() {
  // Watches on the former task go first, so its changes no longer reach the buttons. With no task
  // selected, none are set up.
  taskObservations_.clear();
  if (auto task = selectedWorkflow())
    for (const char* key : {"canRestore", "canEdit", "canTest"})
      taskObservations_.push_back(task->observe(key, foundation::ObservingOptions::None,
                                                [this](const foundation::KeyValueChange&) { updateButtons(); }));
}

// Read by key, so a selected group can answer as well as a task. A running test makes it false
// whatever is selected, which keeps testing to one task at a time.
bool SCScanWorkflowPreferenceController::canTest() const {
  if (testingWorkflow_ || !tree_) return false;
  const auto selected = tree_->selectedObjects();
  return !selected.empty() && selected.back()->valueForKey("canTest").boolValue();
}

void SCScanWorkflowPreferenceController::updateButtons() {
  if (!restoreButton_) return;
  const auto selected = tree_ ? tree_->selectedObjects() : foundation::ObjectArray{};
  auto row = [&](const char* key) { return !selected.empty() && selected.back()->valueForKey(key).boolValue(); };
  restoreButton_->setEnabled(row("canRestore"));
  editButton_->setEnabled(row("canEdit"));
  testButton_->setEnabled(canTest());
}

void SCScanWorkflowPreferenceController::setTestingWorkflow(bool testing) {
  // Goes through setAutomatically instead of a plain assignment so that observers of
  // "testingWorkflow" are told; "canTest" follows through the affectedBy entry in keyValueClass.
  // The buttons are bound to neither, hence the direct call after it.
  setAutomatically("testingWorkflow", testingWorkflow_, testing);
  updateButtons();
}

const foundation::KeyValueClass& SCScanWorkflowPreferenceController::keyValueClass() const {
  using T = SCScanWorkflowPreferenceController;
  static const auto cls = foundation::KeyValueClass::describe<T>(appkit::ViewController::keyValueClass(), [](auto& c) {
    c.property("testingWorkflow", &T::isTestingWorkflow);
    c.property("canTest", &T::canTest);
    c.affectedBy("canTest", {"testingWorkflow"});
  });
  return cls;
}

// ------------------------------------------------------------------ commands

bool SCScanWorkflowPreferenceController::performAction(const std::string& action, foundation::Object* sender) {
  // Actions this pane does not know go to the base class, whose answer is passed on; the three
  // known ones return true even if the command found nothing to do.
  if (action == kRestoreAction) restoreWorkflow(sender);
  else if (action == kTestAction) testWorkflow(sender);
  else if (action == kEditAction) editWorkflow(sender);
  else return appkit::ViewController::performAction(action, sender);
  return true;
}

// No sheet opens when sc_alertWithError gives no alert. restoreSheetDidEnd and
// scanTaskEditorSheetDidEnd rely on this, as they pass their error on after success too.
void SCScanWorkflowPreferenceController::showError(const foundation::Error& error) {
  if (auto alert = sc_alertWithError(&error)) alert->beginSheetModalForWindow(mainWindow(), appkit::Alert::SheetEndHandler(), nullptr);
}

void SCScanWorkflowPreferenceController::restoreWorkflow(const void*) {
  auto task = selectedWorkflow();
  if (!task) return;
  auto alert = sc_restoreAlertForShortcutName(task->name().value_or(""));
  // The sheet can outlive the pane, so only a weak pointer to the pane is kept. The task is held
  // strongly: the answer applies to the task that was selected when the alert opened, even if the
  // selection has changed.
  std::weak_ptr<foundation::Object> weak = weak_from_this();
  alert->beginSheetModalForWindow(mainWindow(), [weak, task](appkit::Alert& a, appkit::ModalResponse code, void*) {
    if (auto strong = std::static_pointer_cast<SCScanWorkflowPreferenceController>(weak.lock()))
      strong->restoreSheetDidEnd(a, code, task);
  }, nullptr);
}

void SCScanWorkflowPreferenceController::restoreSheetDidEnd(appkit::Alert& alert, appkit::ModalResponse returnCode,
                                                            const std::shared_ptr<SCScanWorkflow>& task) {
  if (returnCode != appkit::kAlertDefaultReturn || !task) return;
  // The alert leaves the screen before the work starts, so a following error sheet finds the
  // window free.
  alert.window()->orderOut(nullptr);
  foundation::Error error;
  task->removeAutomatorWorkflowAndReturnError(&error);
  // A package that stays keeps the task file as it is.
  if (!task->hasAutomatorWorkflowRepresentation()) {
    // Removal can report an error and still have taken the document away, which counts as gone.
    // That error is dropped here so that the alert tells of the restore alone.
    error = foundation::Error();
    task->restoreWorkflowAndReturnError(&error);
  }
  updateTooltips();
  updateButtons();
  showError(error);
}

void SCScanWorkflowPreferenceController::testWorkflow(const void*) {
  auto task = selectedWorkflow();
  if (!task || testingWorkflow_) return;
  foundation::Error error;
  if (!task->executeError(&error)) {
    showError(error);
    return;
  }
  // The name is kept for the failure alert, because the selection may be different by then.
  testedWorkflowName_ = task->name().value_or("");
  setTestingWorkflow(true);
  monitor()->start();
}

// Created at the first test and then reused. The common modes keep its notices coming while a
// sheet or menu tracking runs the loop in another mode.
const std::shared_ptr<SCPremiumButtonHandlerMonitor>& SCScanWorkflowPreferenceController::monitor() {
  if (!monitor_) {
    monitor_ = std::make_shared<SCPremiumButtonHandlerMonitor>();
    monitor_->setDelegate(this);
    monitor_->scheduleInRunLoop(foundation::RunLoop::current(), foundation::kCommonRunLoopModes);
  }
  return monitor_;
}

// Each of the three outcomes clears the flag, which lets the Test button come back, and stops the
// monitor; only the failure shows an alert.
void SCScanWorkflowPreferenceController::didRetrieveScanWorkflowDidSucceedNotification() {
  setTestingWorkflow(false);
  monitor()->stop();
}

void SCScanWorkflowPreferenceController::didRetrieveScanWorkflowDidFailNotification() {
  setTestingWorkflow(false);
  monitor()->stop();
  showError(SCScanWorkflowError(SCScanWorkflowHandOffError, "ERROR_TESTING_SHORTCUT_TITLE", std::nullopt,
                                "ERROR_TESTING_SHORTCUT_DESC", testedWorkflowName_));
}

// Covers a run that ends without a success or failure notice, which would otherwise leave the pane
// in its testing state.
void SCScanWorkflowPreferenceController::didTrackPremiumButtonHandlerFinishRunning() {
  setTestingWorkflow(false);
  monitor()->stop();
}

void SCScanWorkflowPreferenceController::editWorkflow(const void*) {
  auto task = selectedWorkflow();
  if (!task) return;
  foundation::Error error;
  if (!task->prepareForEditingError(&error)) {
    showError(error);
    return;
  }
  if (!task->hasAutomatorWorkflowRepresentation()) {
    showEditorControllerForTask(task);
    return;
  }
  std::weak_ptr<foundation::Object> weak = weak_from_this();
  sc_migrationAlert()->beginSheetModalForWindow(mainWindow(), [weak, task](appkit::Alert& a, appkit::ModalResponse code, void*) {
    if (auto strong = std::static_pointer_cast<SCScanWorkflowPreferenceController>(weak.lock()))
      strong->migrationSheetDidEnd(a, code, task);
  }, nullptr);
}

void SCScanWorkflowPreferenceController::migrationSheetDidEnd(appkit::Alert& alert, appkit::ModalResponse returnCode,
                                                              const std::shared_ptr<SCScanWorkflow>& task) {
  // The alert goes away first because the editor is a sheet on the same window.
  alert.window()->orderOut(nullptr);
  // The default button opens the editor. The alternate one opens the package in Automator and then
  // the editor as well, or just shows the error if that fails. Any other code ends the command
  // with nothing changed.
  if (returnCode == appkit::kAlertDefaultReturn) {
    showEditorControllerForTask(task);
  } else if (returnCode == appkit::kAlertAlternateReturn) {
    foundation::Error error;
    if (task->openInAutomatorError(&error)) showEditorControllerForTask(task);
    else showError(error);
  }
}

void SCScanWorkflowPreferenceController::showEditorControllerForTask(const std::shared_ptr<SCScanWorkflow>& task) {
  // The member keeps the controller alive while its sheet is up, and lets selectionDidChange
  // cancel it. The factory may give null, in which case nothing opens.
  editor_ = SCScanTaskEditorController::scanTaskEditorControllerWithTask(task);
  if (!editor_) return;
  auto main = mainWindow();
  auto sheet = editor_->window();
  if (!main || !sheet) return;
  std::weak_ptr<foundation::Object> weak = weak_from_this();
  main->beginSheet(sheet, [weak, task](appkit::ModalResponse code) {
    if (auto strong = std::static_pointer_cast<SCScanWorkflowPreferenceController>(weak.lock()))
      strong->scanTaskEditorSheetDidEnd(code, task);
  });
}

void SCScanWorkflowPreferenceController::scanTaskEditorSheetDidEnd(appkit::ModalResponse returnCode,
                                                                   const std::shared_ptr<SCScanWorkflow>& task) {
  foundation::Error error;
  // Any code but save goes straight to closing, so after a cancel this method touches neither the
  // task file nor the package.
  if (returnCode == kSCScanTaskEditorSave && task) {
    // An editor that saved already (its folder was renamed) leaves the task
    // unmarked: only the old package goes.
    const bool saved = !task->isModified() || task->saveWorkflowAndConfigureError(&error);
    // A failed save keeps the old package, so the settings in it are not lost. The error then
    // carries the save failure to the alert at the end; after a successful save it can carry a
    // removal failure instead.
    if (saved) {
      task->removeAutomatorWorkflowAndReturnError(&error);
      updateTooltips();
    }
  }
  if (editor_) {
    // Closed before the error is shown, so the alert's sheet does not meet the editor's on the
    // same window.
    editor_->close();
    editor_.reset();
  }
  updateButtons();
  showError(error);
}
