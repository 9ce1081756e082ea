// The Preferences window: its toolbar, the panes and the window's resizing.
#include "lumiro/app/SCPreferenceWindowController.h"

#include <algorithm>

#include "appkit/animation.h"
#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/image.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCAppearanceController.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCScanWindowController.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/app/SCScanWorkflowPreferenceController.h"
#include "scancapture/SCPScanDevice.h"
#include "lumiro/app/SCScanWorkflowErrors.h"

namespace {

using foundation::Rect;

// Choosing a pane runs through the toolbar: performToolbarItemSelection sends the selected item's
// action, performAction maps it to a show method, and that method hands its view to
// setContentView, which resizes the window and then installs the view. Changes of the scanner
// enter through key-value observations and end in selectionDidChange, which rebuilds the toolbar
// and starts the same path at General. The shared state is the selected index, which must match
// the order of the toolbar's items. The window has to be loaded before a selection can take
// effect, because the toolbar is made during loading.
constexpr const char* kSelectedToolbarItemKey = "SelectedToolbarItem";
constexpr const char* kToolbarIdentifier = "PreferencesToolbar";
// These strings tie a toolbar item to its pane: the item carries one as its action and
// performAction compares against it.
constexpr const char* kShowAppearanceAction = "showAppearance:";
constexpr const char* kShowScanWorkflowEditAction = "showScanWorkflowEdit:";

std::shared_ptr<appkit::ToolbarItem> toolbarItemWithIdentifier(const std::string& identifier, const std::string& label,
                                                               const std::string& paletteLabel,
                                                               const std::string& toolTip,
                                                               std::shared_ptr<appkit::Image> image,
                                                               const std::shared_ptr<foundation::Object>& target,
                                                               const std::string& action) {
  auto item = appkit::ToolbarItem::create(identifier);
  item->setLabel(label);
  item->setPaletteLabel(paletteLabel);
  item->setToolTip(toolTip);
  item->setImage(std::move(image));
  item->setTarget(target);
  item->setAction(action);
  return item;
}

}  // namespace

bool SCPreferenceWindow::performKeyEquivalent(const appkit::Event& event) {
  if (event.type() == appkit::EventType::KeyDown && event.keyCode() == appkit::keycodes::kEscape) {
    // Ordering out only hides the window, so its panes and toolbar are kept for the next showing.
    // Returning true ends the handling of the key here.
    orderOut(this);
    return true;
  }
  return appkit::Window::performKeyEquivalent(event);
}

SCPreferenceWindowController::SCPreferenceWindowController(std::string windowNibName)
    : appkit::WindowController(std::move(windowNibName)) {
  registerDefaults();
}

SCPreferenceWindowController::~SCPreferenceWindowController() {
  // The observation callbacks hold a bare this pointer, so they go first. The toolbar is shared
  // with the toolbar view and may outlive this object, hence its delegate is cleared as well.
  observations_.clear();
  if (toolbar_) toolbar_->setDelegate({});
}

void SCPreferenceWindowController::registerDefaults() {
  // Registered values are fallbacks: they answer only while the user has no stored value for the
  // key, so registering again overwrites no choice.
  foundation::UserDefaults::standard().registerDefaults(
      foundation::Dictionary{{kSelectedToolbarItemKey, std::int64_t(0)}, {"SelectedRotationTag", std::int64_t(0)}});
  // The main window registers the same; the General pane may come first.
  foundation::UserDefaults::standard().registerDefaults(
      foundation::Dictionary{{"CanvasBackgroundColorFactor", std::int64_t(50)}});
}

std::vector<std::string> SCPreferenceWindowController::selectableToolbarIdentifiers() {
  // The order matters, as the selected index is used as a position in this list: 0 is General and
  // 1 is Scan to Computer, the same numbers the show methods store.
  return {kSCPreferencesGeneralIdentifier, kSCPreferencesScanToComputerIdentifier};
}

bool SCPreferenceWindowController::isTestingWorkflow() {
  // The pane's controller does not exist until the pane is first shown, and until then the answer
  // is false.
  return scanWorkflowPreferenceController_ && scanWorkflowPreferenceController_->isTestingWorkflow();
}

std::shared_ptr<SCApplicationController> SCPreferenceWindowController::applicationController() const {
  return std::dynamic_pointer_cast<SCApplicationController>(appkit::Application::shared()->delegate());
}

std::vector<std::shared_ptr<SCPScanDevice>> SCAvailableScanDevices() {
  // Each step may come up empty: another kind of delegate, no main window controller or no current
  // scanner all lead to an empty list. Callers therefore test for empty before taking back().
  auto application = std::dynamic_pointer_cast<SCApplicationController>(appkit::Application::shared()->delegate());
  auto main = application ? application->scanWindowController() : nullptr;
  auto device = main ? main->currentScanDevice() : nullptr;
  if (!device) return {};
  return {device};
}

std::vector<std::shared_ptr<SCPScanDevice>> SCPreferenceWindowController::availableDevices() {
  return SCAvailableScanDevices();
}

// ------------------------------------------------------------------ window

void SCPreferenceWindowController::loadWindow() {
  // The window starts just high enough for the toolbar; setContentView gives it its real size when
  // the first pane is shown.
  auto window = appkit::Window::make<SCPreferenceWindow>(
      Rect(0, 0, 420, appkit::ToolbarView::kHeight),
      appkit::kWindowStyleTitled | appkit::kWindowStyleClosable | appkit::kWindowStyleMiniaturizable);
  auto content = window->contentView();
  toolbarView_ = std::make_shared<appkit::ToolbarView>(
      Rect(0, 0, content->frame().size.width, appkit::ToolbarView::kHeight));
  // The flexible lower margin keeps the toolbar at the top edge while the window changes height,
  // and the flexible width lets it follow the pane's width.
  toolbarView_->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewMinYMargin);
  content->addSubview(toolbarView_);
  setWindow(window);
}

void SCPreferenceWindowController::windowDidLoad() {
  // A negative stored index becomes 0 before the cast, which would otherwise turn it into a huge
  // unsigned number. An index that is too large is caught in performToolbarItemSelection.
  selectedToolbarItemIndex_ = static_cast<std::size_t>(
      std::max<std::int64_t>(0, foundation::UserDefaults::standard().integerForKey(kSelectedToolbarItemKey)));
  // Follows the main window's scanner and what is known of it; the first
  // notice comes at once, so the index read above gives way to General.
  auto application = applicationController();
  // This observation must be the first in the list, because observeCurrentDevice keeps entry 0 and
  // drops the rest when the scanner changes.
  if (auto main = std::dynamic_pointer_cast<foundation::Object>(application ? application->scanWindowController() : nullptr))
    observations_.push_back(main->observe("currentScanDevice", foundation::ObservingOptions::None,
                                          [this](const foundation::KeyValueChange&) {
                                            observeCurrentDevice();
                                            selectionDidChange();
                                          }));
  // The scanner that is already current is taken up by direct calls, in the same order as in the
  // callback above.
  observeCurrentDevice();
  selectionDidChange();
  showPreferencesToolbar();
  performToolbarItemSelection();
  window()->center();
}

void SCPreferenceWindowController::observeCurrentDevice() {
  auto devices = availableDevices();
  auto device = devices.empty() ? nullptr : devices.back();
  // An unchanged scanner keeps its observations, which also covers having none before and none
  // now.
  if (device == observedDevice_) return;
  // The first observation is that of the main window controller.
  observations_.resize(std::min<std::size_t>(observations_.size(), 1));
  observedDevice_ = device;
  if (!device) return;
  for (const char* key : {"scanShortcutInfo", "capabilities"})
    observations_.push_back(device->observe(key, foundation::ObservingOptions::None,
                                            [this](const foundation::KeyValueChange&) { selectionDidChange(); }));
}

void SCPreferenceWindowController::selectionDidChange() {
  // The toolbar comes first, since the selection below indexes the items of the new one. Index 0
  // exists there as General, the default item, whereas the old index might point at an item that
  // is now gone.
  showPreferencesToolbar();
  selectedToolbarItemIndex_ = 0;
  performToolbarItemSelection();
}

void SCPreferenceWindowController::showPreferences() {
  // Asking for the window loads it on first use and so creates the toolbar;
  // performToolbarItemSelection would return without effect before that.
  auto window = this->window();
  performToolbarItemSelection();
  window->makeKeyAndOrderFront(this);
}

void SCPreferenceWindowController::showPreferencesToolbar() {
  // The toolbar being replaced must stop calling this controller, even if something else still
  // holds it.
  if (toolbar_) toolbar_->setDelegate({});
  toolbar_ = appkit::Toolbar::create(kToolbarIdentifier);
  // shared_from_this needs a controller already owned by a shared_ptr, so this method cannot be
  // called from the constructor.
  toolbar_->setDelegate(std::static_pointer_cast<SCPreferenceWindowController>(shared_from_this()));
  toolbar_->setVisible(true);
  if (toolbarView_) toolbarView_->setToolbar(toolbar_);
  if (shouldShowToolbarItemWithIdentifier(kSCPreferencesScanToComputerIdentifier)) {
    // back() has an element here, because the check above passes only with a scanner present. The
    // groups are refreshed before the pane can be opened.
    updateWorkflowGroupsForDevice(availableDevices().back());
    // Inserting at the current count appends the item: with General alone the count is 1, and the
    // new item gets index 1, as selectableToolbarIdentifiers expects.
    toolbar_->insertItemWithItemIdentifier(kSCPreferencesScanToComputerIdentifier, toolbar_->items().size());
  }
}

void SCPreferenceWindowController::performToolbarItemSelection() {
  // A remembered index may exceed the present toolbar. With index 1 and only General there, 1 >= 1
  // holds and the call leaves the selection and the pane as they are.
  if (!toolbar_ || selectedToolbarItemIndex_ >= toolbar_->items().size()) return;
  auto identifiers = selectableToolbarIdentifiers();
  if (selectedToolbarItemIndex_ < identifiers.size())
    toolbar_->setSelectedItemIdentifier(identifiers[selectedToolbarItemIndex_]);
  auto item = toolbar_->items()[selectedToolbarItemIndex_];
  // Marking the item as selected is separate from showing its pane; the action sent here does the
  // latter, by way of performAction.
  item->sendAction();
}

bool SCPreferenceWindowController::shouldShowToolbarItemWithIdentifier(const std::string& identifier) {
  // General answers false because it comes from the default item list and is not inserted
  // separately.
  if (identifier != kSCPreferencesScanToComputerIdentifier) return false;
  auto devices = availableDevices();
  // Only the presence of the information counts, so an empty table still shows the pane.
  return !devices.empty() && devices.back()->scanShortcutInfo().has_value();
}

// ------------------------------------------------------------------ task groups

bool SCPreferenceWindowController::updateWorkflowGroupsForDevice(const std::shared_ptr<SCPScanDevice>& device) {
  // False means that there was nothing to read, with no scanner or no shortcut information. True
  // means that a table was read, even if no group came of it.
  if (!device || !device->scanShortcutInfo()) return false;
  auto groups = workflowGroupsForDevice(device, *device->scanShortcutInfo());
  // A table of which no task could be made leaves the scanner's groups alone.
  if (groups.empty()) return true;
  // The new groups are stored before the scanner gets them, so that they have an owner once this
  // method returns. Assigning also lets go of the previous set.
  workflowGroups_.assign(groups.begin(), groups.end());
  device->setWorkflowGroupObjects(workflowGroups_);
  return true;
}

std::vector<std::shared_ptr<SCScanWorkflowGroup>> SCPreferenceWindowController::workflowGroupsForDevice(
    const std::shared_ptr<SCPScanDevice>& device, const foundation::Dictionary& dictionary) {
  std::vector<std::shared_ptr<SCScanWorkflowGroup>> groups;
  for (const auto& [nameID, actions] : dictionary) {
    const auto* table = actions.dictionary();
    // An entry whose value is not itself a table is skipped, and the others still count: of {"G":
    // {"a": "x"}, "H": 5} only "G" is tried.
    if (!table) continue;
    if (auto group = SCScanWorkflowGroup::groupWithNameID(nameID, workflowsForDevice(device, *table)))
      groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<std::shared_ptr<SCScanWorkflow>> SCPreferenceWindowController::workflowsForDevice(
    const std::shared_ptr<SCPScanDevice>& device, const foundation::Dictionary& dictionary) {
  std::vector<std::shared_ptr<SCScanWorkflow>> workflows;
  for (const auto& [actionID, shortcutNameID] : dictionary) {
    // A name that is not a string is passed on as absent rather than dropping the task;
    // workflowWithActionID decides whether a task can be made, and a null result is left out.
    std::optional<std::string> name;
    if (shortcutNameID.isString()) name = shortcutNameID.stringValue();
    if (auto workflow = SCScanWorkflow::workflowWithActionID(actionID, name, device))
      workflows.push_back(std::move(workflow));
  }
  return workflows;
}

// ------------------------------------------------------------------ toolbar delegate

std::vector<std::string> SCPreferenceWindowController::toolbarDefaultItemIdentifiers(appkit::Toolbar&) {
  // Scan to Computer is left out of the defaults because it depends on the scanner;
  // showPreferencesToolbar adds it when needed.
  return {kSCPreferencesGeneralIdentifier};
}

std::vector<std::string> SCPreferenceWindowController::toolbarAllowedItemIdentifiers(appkit::Toolbar&) {
  return selectableToolbarIdentifiers();
}

std::vector<std::string> SCPreferenceWindowController::toolbarSelectableItemIdentifiers(appkit::Toolbar&) {
  return selectableToolbarIdentifiers();
}

std::shared_ptr<appkit::ToolbarItem> SCPreferenceWindowController::toolbarItemForItemIdentifier(
    appkit::Toolbar&, const std::string& identifier, bool) {
  auto me = std::static_pointer_cast<foundation::Object>(shared_from_this());
  if (identifier == kSCPreferencesGeneralIdentifier) {
    const std::string label = SCLocalizedString("GENERAL_TOOLBARITEM_LABEL");
    return toolbarItemWithIdentifier(identifier, label, label, SCLocalizedString("GENERAL_TOOLBARITEM_TOOLTIP"),
                                     appkit::Image::imageNamed("pref-general"), me, kShowAppearanceAction);
  }
  if (identifier == kSCPreferencesScanToComputerIdentifier) {
    const std::string label = SCLocalizedString("SCANTOCOMPUTER_TOOLBARITEM_LABEL");
    return toolbarItemWithIdentifier(identifier, label, label, SCLocalizedString("SCANTOCOMPUTER_TOOLBARITEM_TOOLTIP"),
                                     appkit::Image::imageNamed("ScanToComputer"), me, kShowScanWorkflowEditAction);
  }
  // An unknown identifier gets no item.
  return nullptr;
}

bool SCPreferenceWindowController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == kShowAppearanceAction) {
    showAppearance(sender);
  } else if (action == kShowScanWorkflowEditAction) {
    showScanWorkflowEdit(sender);
  } else {
    // Actions other than the two pane actions go to the base class, whose answer says whether they
    // were handled.
    return appkit::WindowController::performAction(action, sender);
  }
  return true;
}

// ------------------------------------------------------------------ panes

void SCPreferenceWindowController::showAppearance(const void*) {
  // The title is set before setContentView, which reads it.
  windowTitle_ = SCLocalizedString("PREFERENCES");
  // Storing the index here keeps it right when the user clicks the item directly, without passing
  // through performToolbarItemSelection.
  selectedToolbarItemIndex_ = 0;
  // The controller is kept after its first use, so later showings return the same view, and
  // setContentView can recognise it by its pointer.
  if (!scanAppearanceController_) {
    scanAppearanceController_ = std::make_shared<SCAppearanceController>();
    scanAppearanceController_->loadViewIfNeeded();
  }
  setContentView(scanAppearanceController_->view());
}

void SCPreferenceWindowController::showScanWorkflowEdit(const void*) {
  windowTitle_ = SCLocalizedString("PREFERENCES");
  // This index is the pane's position in selectableToolbarIdentifiers.
  selectedToolbarItemIndex_ = 1;
  if (!scanWorkflowPreferenceController_) {
    scanWorkflowPreferenceController_ = std::make_shared<SCScanWorkflowPreferenceController>();
    scanWorkflowPreferenceController_->loadViewIfNeeded();
  }
  setContentView(scanWorkflowPreferenceController_->view());
}

void SCPreferenceWindowController::setContentView(const std::shared_ptr<appkit::View>& view) {
  auto window = this->window();
  window->setTitle(windowTitle_);
  // The title is already updated at this point. A null view or the pane already shown causes no
  // resize, so choosing the same item again does not restart the animation.
  if (!view || view == paneView_) return;
  view->setFrameOrigin({0, 0});
  const foundation::Size size = view->frame().size;
  const double toolbarHeight = toolbar_ && toolbar_->isVisible() ? appkit::ToolbarView::kHeight : 0;
  const Rect old = window->frame();
  // The origin is the lower-left corner, so a height change has to move y as well. From y 300 and
  // height 200 to height 350, the new y is 300 + 200 - 350 = 150, and the top edge stays at 500.
  const double height = size.height + toolbarHeight;
  // The top-left corner stays where it is.
  const Rect target(old.origin.x, old.origin.y + old.size.height - height, size.width, height);

  // An empty placeholder of the new pane's size while the window resizes.
  auto content = window->contentView();
  if (paneView_) paneView_->removeFromSuperview();
  auto placeholder = std::make_shared<appkit::View>(Rect({0, 0}, size));
  content->addSubview(placeholder);
  // The new pane is recorded before the animation ends, so that a repeated request for it returns
  // early and a pending install can tell whether it has been superseded.
  paneView_ = view;
  std::weak_ptr<appkit::Window> weakWindow = window;
  std::weak_ptr<appkit::View> weakPlaceholder = placeholder;
  auto install = [weakWindow, weakPlaceholder, view, this] {
    auto strongWindow = weakWindow.lock();
    // The placeholder goes before the check below, so a superseded change still clears its own. If
    // pane B is chosen while A's resize runs, A's install removes A's placeholder and then stops.
    if (auto strong = weakPlaceholder.lock()) strong->removeFromSuperview();
    // A later pane may have taken the place meanwhile.
    if (!strongWindow || paneView_ != view) return;
    // The pane enters the window only after the resize, so the intermediate sizes do not stretch
    // it.
    strongWindow->contentView()->addSubview(view);
  };
  appkit::AnimationContext::runAnimationGroup(
      [&](appkit::AnimationContext&) {
        // The value t runs from 0 to 1 and blends all four frame numbers by the same share, which
        // holds the top edge still throughout. Halfway through the example above, y is 225 and the
        // height 275, again 500 together.
        appkit::AnimationContext::animate(this, "frame", 0, 1, [weakWindow, old, target](double t) {
          if (auto strong = weakWindow.lock())
            strong->setFrame(Rect(old.origin.x + (target.origin.x - old.origin.x) * t,
                                  old.origin.y + (target.origin.y - old.origin.y) * t,
                                  old.size.width + (target.size.width - old.size.width) * t,
                                  old.size.height + (target.size.height - old.size.height) * t));
        });
      },
      install);
}
