/*
 * Drives the main window, switching it between a device mode, where the banner area shows the
 * scanner or a job's progress, and an image mode, where pages are viewed and edited. Scanned or
 * opened pages go into the document manager, whose key-value changes come back through
 * observeValueForKeyPath and refresh canvas, footer and thumbnails. A job runs from the banner's
 * request through initiateScanWithPreset and the capture controller's callbacks to
 * endScanningState. These paths share isScanInProgress_, currentWorkMode_ and scanDocumentList_.
 * After create, awakeFromNib must run to connect the views; teardown ends the observing.
 */
#include "lumiro/app/SCMainWindowController.h"

#include <algorithm>
#include <cmath>

#include "appkit/alert.h"
#include "appkit/application.h"
#include "appkit/screen.h"
#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/release_pool.h"
#include "foundation/undo_manager.h"
#include "foundation/user_defaults.h"
#include "imagecapture/errors.h"
#include "lumiro/app/SCDeviceBrowserController.h"
#include "lumiro/app/SCScanTasksEditRequestHandler.h"
#include "lumiro/app/SCScannedImageListTVController.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCImageDrawer.h"
#include "lumiro/pages/SCRightSideBarPaneController.h"
#include "lumiro/pages/SCSideBarInfoController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCUtilites.h"
#include "lumiro/pages/SSLog.h"
#include "scancapture/SCPConstants.h"

using foundation::Size;

namespace {

constexpr const char* kSelectedRotationTagKey = "SelectedRotationTag";
constexpr const char* kCanvasBackgroundColorFactorKey = "CanvasBackgroundColorFactor";
// In seconds. A page that vanishes sooner than this after the one before it is removed without
// another alert.
constexpr double kVanishedAlertInterval = 5.0;
constexpr double kZoomCoalescingDelay = 0.001;
constexpr double kThumbnailReloadDelay = 0.01;
constexpr double kInitialStateDelay = 0.1;

// The nine settings of the current page that the window follows.
constexpr const char* kGeometryKeys[] = {"cropRect", "bounds.straightenAngle", "bounds.rotationAngle"};
constexpr const char* kColorKeys[] = {"exposureValue",   "brightnessValue", "contrastValue",
                                      "saturationValue", "tempratureValue", "tintValue"};

std::string text(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

// Decides both the rotate button's image and its tooltip. A tag that was not stored reads as 0 and
// so means left; a value other than 0 means right.
bool rotatesRight() { return foundation::UserDefaults::standard().integerForKey(kSelectedRotationTagKey) != 0; }

appkit::Color darkGrey() { return appkit::Color::colorWithCalibratedWhite(1.0 / 3.0, 1); }
appkit::Color black() { return appkit::Color::colorWithCalibratedWhite(0, 1); }

Size mainScreenSize() { return appkit::Screen::mainScreen().frame().size; }

// Searches the same two tables that the observers are registered from, so a key added to a table
// is observed and recognised here without a further change.
bool isSettingsKey(const std::string& keyPath) {
  for (const char* k : kGeometryKeys)
    if (keyPath == k) return true;
  for (const char* k : kColorKeys)
    if (keyPath == k) return true;
  return false;
}

}  // namespace

// Builds the controller and its scan banner, and connects the two. The views of the layout are not
// touched yet; that is left to awakeFromNib, which needs the banner made here.
std::shared_ptr<SCMainWindowController> SCMainWindowController::create(std::shared_ptr<appkit::Window> window,
                                                                        SCMainWindowLayout layout,
                                                                        SCMainWindowNeighbours neighbours) {
  // Registered before awakeFromNib reads the factor, so a user without a stored value gets 50 and
  // not 0.
  foundation::UserDefaults::standard().registerDefaults(
      foundation::Dictionary{{kCanvasBackgroundColorFactorKey, std::int64_t(50)}});
  std::shared_ptr<SCMainWindowController> controller(
      new SCMainWindowController(std::move(window), std::move(layout), std::move(neighbours)));
  auto& c = *controller;
  c.scanBannerController_ = SCScanBannerController::create();
  // The three handlers capture the controller by plain reference, since a shared pointer would
  // make it keep itself alive. They must therefore end before it does: teardown, which the
  // destructor also runs, clears observations_.
  c.observations_.push_back(c.scanBannerController_->observe(
      "active", foundation::ObservingOptions::New, [&c](const foundation::KeyValueChange&) { c.bannerActiveDidChange(); }));
  // The window's title and the derived device keys follow the banner's scanner.
  c.observations_.push_back(c.scanBannerController_->observe(
      "currentScanDevice", foundation::ObservingOptions::None, [&c](const foundation::KeyValueChange&) {
        c.announceDerivedKeys({"scanWindowTitle", "currentScanDevice", "deviceSelected"});
        if (c.window_) c.window_->setTitle(c.scanWindowTitle());
        if (c.layout_.assistingView) c.layout_.assistingView->setDelegate(c.self());
      }));
  c.observations_.push_back(c.scanBannerController_->observe(
      "connecting", foundation::ObservingOptions::None, [&c](const foundation::KeyValueChange&) {
        c.announceDerivedKeys({"shouldHideAssistantElements"});
        c.updateAssistingView();
      }));
  return controller;
}

SCMainWindowController::SCMainWindowController(std::shared_ptr<appkit::Window> window, SCMainWindowLayout layout,
                                               SCMainWindowNeighbours neighbours)
    : window_(std::move(window)),
      layout_(std::move(layout)),
      neighbours_(std::move(neighbours)),
      footerTextColor_(darkGrey()),
      addButtonTitleTextColor_(darkGrey()) {}

SCMainWindowController::~SCMainWindowController() { teardown(); }

// Works only while a shared pointer owns the controller. It must not be called from the
// constructor or from the destructor's teardown, where shared_from_this throws.
std::shared_ptr<SCMainWindowController> SCMainWindowController::self() {
  return std::static_pointer_cast<SCMainWindowController>(shared_from_this());
}

// For keys whose value is computed from other state. The pair is sent after that state has
// changed, so nothing happens between the two calls and a value read at either of them is already
// the new one.
void SCMainWindowController::announceDerivedKeys(std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    willChangeValueForKey(key);
    didChangeValueForKey(key);
  }
}

// Connects the views, the document manager and the notifications, then sets the first visible
// state. A second call returns at once, because registering the observers again would deliver each
// change twice.
void SCMainWindowController::awakeFromNib() {
  if (awake_) return;
  awake_ = true;
  auto me = self();
  window_->setDelegate(me);
  // The canvas grey of the setting.
  const double factor = foundation::UserDefaults::standard().doubleForKey(kCanvasBackgroundColorFactorKey);
  if (layout_.canvasContainerView) layout_.canvasContainerView->setBackgroundColor(SCCanvasBackgroundColor(factor));

  auto manager = documentManager();
  // These observers are registered with the bare pointer of this controller, so teardown has to
  // remove them before the object goes.
  manager->addObserver(this, "scanDocuments", foundation::ObservingOptions::Old | foundation::ObservingOptions::New);
  manager->addObserver(this, "currentDocument", foundation::ObservingOptions::Old | foundation::ObservingOptions::New);
  if (layout_.canvasView) layout_.canvasView->addObserver(this, "zoomValue");

  auto& center = foundation::NotificationCenter::defaultCenter();
  // One handler serves both undo and redo; undoOperation asks the undo manager which of them is
  // running. The weak pointer keeps the notification centre from holding the controller alive.
  auto undo = [weak = std::weak_ptr<SCMainWindowController>(me)](const foundation::Notification&) {
    if (auto strong = weak.lock()) strong->undoOperation();
  };
  notificationObservers_.emplace_back(
      center, center.addObserverForName(foundation::kUndoManagerDidUndoChangeNotification, nullptr, undo));
  notificationObservers_.emplace_back(
      center, center.addObserverForName(foundation::kUndoManagerDidRedoChangeNotification, nullptr, undo));
  notificationObservers_.emplace_back(
      center, center.addObserverForName(appkit::kApplicationDidChangeScreenParametersNotification, nullptr,
                                        [weak = std::weak_ptr<SCMainWindowController>(me)](const foundation::Notification&) {
                                          if (auto strong = weak.lock()) strong->screenParametersWereChanged();
                                        }));

  for (const auto& button : std::vector<std::shared_ptr<SCButtonView>>{
           layout_.addButton, layout_.removeButton, layout_.batchButton, layout_.rotateButton, layout_.editButton,
           layout_.infoButton, layout_.sendButton})
    if (button) button->setDelegate(me);

  // The banner's state is restored before the window becomes its delegate further down, so
  // delegate calls made during the restore do not reach a window that is only half set up.
  scanBannerController_->restoreState();
  showScanBanner();
  disableFooterButtons();
  disableAddButton();

  bannerImage_ = appkit::Image::imageNamed("DefaultDeviceIcon");
  deleteButtonTitle_ = text("BUTTON_DELETE");
  setDeleteButtonTooltip(text("TOOLTIP_DELETE"));
  setRotateButtonTooltip(text(rotatesRight() ? "TOOLTIP_ROTATE_R" : "TOOLTIP_ROTATE_L"));
  // Kept as the window's own minimum. updateWindowMinSize later replaces the live value, which
  // could then no longer serve as the reference.
  storedMinSize_ = window_->minSize();
  setUpThumbnailList();

  scanBannerController_->setDelegate(this);
  setUpCommands();
  if (layout_.scanPreviewSplitView) layout_.scanPreviewSplitView->setDelegate(this);
  updateZoomViewLayout();
  if (layout_.assistingView) layout_.assistingView->setDelegate(me);
  // Sets the first visible area. It also asks for a preview, which does nothing while there is no
  // current page.
  setMaxPossibleVisibleArea(mainScreenSize());
  window_->setTitle(scanWindowTitle());
  updateAssistingView();
}

// Cuts the ties through which others could still call this controller. It may be called early and
// runs again from the destructor, so the flag makes the second run do nothing.
void SCMainWindowController::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  tearDownCommands();
  observations_.clear();
  notificationObservers_.clear();
  if (thumbnailListController_) thumbnailListController_->teardown();
  // Delayed work that is still waiting is dropped here; its weak pointers alone would still let it
  // run while the controller lives on after teardown.
  previewUpdate_.cancel();
  thumbnailReload_.cancel();
  initialState_.cancel();
  if (scanCaptureController_) {
    // The delegate is cleared before the stop, so that whatever the stop reports no longer reaches
    // this controller. setScanCaptureController uses the opposite order.
    scanCaptureController_->setDelegate({});
    scanCaptureController_->stop();
    scanCaptureController_.reset();
  }
  if (documentManager_) {
    documentManager_->removeObserver(this);
    documentManager_->setDelegate(nullptr);
  }
  removeObserversFromScanDocument(observedDocument_);
  observedDocument_.reset();
  // The zoom observer exists only after awakeFromNib, so it is removed only if that has run.
  if (layout_.canvasView && awake_) layout_.canvasView->removeObserver(this, "zoomValue");
  if (scanProgressWC_) scanProgressWC_->setDelegate(nullptr);
  if (scanBannerController_) scanBannerController_->setDelegate(nullptr);
  for (const auto& button : std::vector<std::shared_ptr<SCButtonView>>{
           layout_.addButton, layout_.removeButton, layout_.batchButton, layout_.rotateButton, layout_.editButton,
           layout_.infoButton, layout_.sendButton})
    if (button) button->setDelegate(nullptr);
}

// ---------------------------------------------------------------- the shell's view

std::shared_ptr<SCScanDocumentManager> SCMainWindowController::documentManager() {
  // Created at first use, with this controller as its delegate. Const code such as currentDocument
  // reads the member directly instead and treats a missing manager as having no page.
  if (!documentManager_) {
    documentManager_ = std::make_shared<SCScanDocumentManager>();
    documentManager_->setDelegate(this);
  }
  return documentManager_;
}

// Caps each side of the stored minimum at the screen: 1000 x 700 on a screen of 800 x 900 gives
// 800 x 700. Because it starts from the stored size and not the current one, a larger screen
// brings the full minimum back.
void SCMainWindowController::updateWindowMinSize() {
  const Size screen = mainScreenSize();
  window_->setMinSize(Size{std::min(storedMinSize_.width, screen.width), std::min(storedMinSize_.height, screen.height)});
}

// Adds pages from outside to the list and marks the window as edited, as a scan does, so closing
// asks about saving.
void SCMainWindowController::openScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents) {
  if (window_->isMiniaturized()) window_->deminiaturize();
  auto manager = documentManager();
  manager->addDocumentsPreservingScanOrder(documents);
  // With the banner active the selection is left alone. Otherwise the last page of the whole list
  // is chosen, which need not be one of those just added.
  if (!scanBannerController_->isActive() && !manager->scanDocuments().empty())
    manager->selectDocumentAtIndex(manager->scanDocuments().size() - 1);
  isScanDocSave_ = false;
  setDocumentEdited(true);
}

// After the user chose to quit without saving, the window is still marked as edited; the second
// flag is what lets the application go in that case.
bool SCMainWindowController::canTerminateApplication() { return !isDocumentEdited() || quitWithoutSaving_; }

void SCMainWindowController::setDocumentEdited(bool edited) { window_->setDocumentEdited(edited); }
bool SCMainWindowController::isDocumentEdited() const { return window_->isDocumentEdited(); }

std::shared_ptr<SCPScanDevice> SCMainWindowController::currentScanDevice() {
  return scanBannerController_->currentScanDevice();
}

void SCMainWindowController::setCurrentScanDevice(const std::shared_ptr<SCPScanDevice>& device) {
  scanBannerController_->setCurrentScanDevice(device);
}

bool SCMainWindowController::isSheetAttached() const { return window_->attachedSheet() != nullptr; }

// ---------------------------------------------------------------- derived state

std::string SCMainWindowController::scanWindowTitle() const {
  std::string name = foundation::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleName").stringValue();
  if (name.empty()) name = "Lumiro";
  // With a device called "Flatbed" the title reads "Lumiro - Flatbed"; without one it is the name
  // alone.
  if (auto device = scanBannerController_->currentScanDevice()) name += " - " + device->deviceName();
  return name;
}

bool SCMainWindowController::isDeviceSelected() const { return scanBannerController_->currentScanDevice() != nullptr; }

// Derived from three sources: the banner, the canvas's drawer and the scan flag. Code that changes
// one of them has to announce this key, since it is not notified by itself.
bool SCMainWindowController::shouldHideAssistantElements() const {
  return scanBannerController_->isConnecting() || (layout_.canvasView && layout_.canvasView->drawer()) ||
         isScanInProgress_;
}

// The add button's image comes first, followed by the others in the order setFooterImageNames
// gives them: delete, batch, rotate, edit, info, send.
std::vector<std::string> SCMainWindowController::footerImageNames() const {
  std::vector<std::string> names{addButtonImageName_};
  names.insert(names.end(), footerImageNames_.begin(), footerImageNames_.end());
  return names;
}

std::shared_ptr<SCScanDocument> SCMainWindowController::currentDocument() const {
  return documentManager_ ? documentManager_->currentDocument() : nullptr;
}

void SCMainWindowController::setCurrentWorkMode(std::string mode) {
  // The argument is moved away here, so the lines below compare the member. Layout and hint are
  // updated even if the mode stays the same.
  setAutomatically("currentWorkMode", currentWorkMode_, std::move(mode));
  // The banner area shows in device mode, the pages' thumbnails in image mode.
  layout_.setBannerAreaShown(currentWorkMode_ == kSCDeviceInteractionMode);
  updateAssistingView();
}

void SCMainWindowController::setScanInProgress(bool inProgress) {
  if (inProgress == isScanInProgress_) return;
  // The derived key depends on the scan flag, so its announcement encloses the change. An observer
  // that asks for the old value then gets the one from before the switch.
  willChangeValueForKey("shouldHideAssistantElements");
  setAutomatically("isScanInProgress", isScanInProgress_, inProgress);
  didChangeValueForKey("shouldHideAssistantElements");
  updateAssistingView();
}

// The hint shows in the empty canvas.
void SCMainWindowController::updateAssistingView() {
  if (!layout_.assistingView) return;
  // A page hides the hint even when the canvas has no drawer, as happens when the banner is shown
  // over a list that still has pages.
  const bool hidden = shouldHideAssistantElements() || currentDocument() != nullptr;
  layout_.assistingView->setHidden(hidden);
  if (!hidden) layout_.assistingView->setNeedsDisplay(true);
  layout_.setThumbnailColumnShown(documentManager_ && !documentManager_->scanDocuments().empty());
}

// ---------------------------------------------------------------- work modes

void SCMainWindowController::setBannerView(const std::shared_ptr<appkit::View>& view) {
  const auto& area = layout_.bannerContainer;
  if (!view || !area) return;
  // The list of subviews is copied into the loop's own variable; removing a view changes the
  // area's list, and iterating over that one directly would go wrong.
  for (auto subviews = area->subviews(); const auto& v : subviews) v->removeFromSuperview();
  view->setFrame(foundation::Rect(0, 0, area->bounds().width(), SCMainWindowLayout::kBannerHeight));
  view->setAutoresizingMask(appkit::kViewWidthSizable);
  area->addSubview(view);
  window_->layoutIfNeeded();
}

bool SCMainWindowController::isBannerViewShown(const std::shared_ptr<appkit::View>& view) const {
  // Compares the parent pointer only. A view counts as shown while it sits in the area, even in
  // image mode, when the layout hides the area.
  return view && layout_.bannerContainer && view->superviewPointer() == layout_.bannerContainer.get();
}

// Enters device mode. Editing and zoom are reset before the drawer is removed, and footer and
// thumbnail list are switched off, so the pages stay in the list but cannot be worked on.
void SCMainWindowController::showScanBanner() {
  resetImageEditing();
  resetZoom();
  if (layout_.canvasView) layout_.canvasView->setDrawer(nullptr);
  announceDerivedKeys({"shouldHideAssistantElements"});
  disableFooterButtons();
  setThumbnailListEnabled(false);
  // During a scan the area belongs to the progress view. Putting the scanner's view there would
  // remove it, so only the hint is brought up to date.
  if (!isScanInProgress_) {
    setBannerView(scanBannerController_->view());
    scanBannerController_->refreshControls();
    setCurrentWorkMode(kSCDeviceInteractionMode);
  } else {
    updateAssistingView();
  }
}

// Goes back to the pages: gives the canvas a drawer for the current page, enables the buttons and
// enters image mode. Without a page the two enabling steps have no effect, but the mode still
// changes.
void SCMainWindowController::hideScanBanner() {
  if (auto page = currentDocument()) {
    if (layout_.canvasView) layout_.canvasView->setDrawer(SCImageDrawer::drawerForDocument(page, 0));
    enableAddButton();
  }
  enableFooterButtons();
  hideBanner();
}

void SCMainWindowController::hideBanner() {
  turnOffAddButton();
  setCurrentWorkMode(kSCImageInteractionMode);
  // While a scan runs the list stays as it is and does not take the keyboard focus. The end of the
  // job comes through here again and makes up for it.
  if (!isScanInProgress_ && layout_.scanThumbnailView) {
    setThumbnailListEnabled(true);
    window_->makeFirstResponder(layout_.scanThumbnailView);
  }
}

// A toggle: from image mode it opens the banner, from device mode it returns to the pages.
void SCMainWindowController::addButtonClicked() {
  hideSidebarPanel();
  if (currentWorkMode_ == kSCImageInteractionMode)
    showScanBanner();
  else
    hideScanBanner();
}

void SCMainWindowController::performAddClick() {
  // Marks a scan that adds to the pages already in the list; 2 marks one that starts a new set.
  scanDocumentList_ = 1;
  addButtonClicked();
}

// The names are compared exactly, colon included: "performRotateClick:" is accepted, the same name
// without its colon is not. A new button command has to be listed here too.
bool SCMainWindowController::respondsToSelector(const std::string& selector) const {
  return selector == "performAddClick" || selector == "performRotateClick:" || selector == "performSendClick" ||
         selector == "performRemoveClick:" || selector == "performBatchClick:" || selector == "performEditClick" ||
         selector == "performInfoClick";
}

void SCMainWindowController::updateUIToInitialState() {
  hideSidebarPanel();
  showScanBanner();
}

void SCMainWindowController::resetZoom() {
  // Setting the zoom notifies observeValueForKeyPath, which then asks for a new preview. A value
  // that is already 1 within the tolerance is therefore left untouched.
  if (layout_.canvasView && std::abs(layout_.canvasView->zoomValue() - 1.0) > 0.0001) layout_.canvasView->setZoomValue(1.0);
}

// ---------------------------------------------------------------- footer

void SCMainWindowController::setFooterEnabled(bool enabled) {
  // The add button is not in this list, as it has its own pair of methods. Views that the layout
  // lacks are skipped.
  for (const auto& button : std::vector<std::shared_ptr<SCButtonView>>{layout_.removeButton, layout_.batchButton,
                                                                      layout_.rotateButton, layout_.editButton,
                                                                      layout_.infoButton, layout_.sendButton})
    if (button) {
      button->setIsEnabled(enabled);
      button->setNeedsDisplay(true);
    }
  for (const std::shared_ptr<appkit::Control>& zoom : std::vector<std::shared_ptr<appkit::Control>>{
           layout_.zoomSlider, layout_.zoomOutButton, layout_.zoomInButton})
    if (zoom) {
      zoom->setEnabled(enabled);
      zoom->setNeedsDisplay(true);
    }
  setAutomatically("footerTextColor", footerTextColor_, enabled ? black() : darkGrey());
  // Remembers the wanted state for windowDidBecomeKey and for updateRotateImage.
  enableBottomBarButtons_ = enabled;
  setFooterImageNames(enabled);
}

// Builds the six image names and hands them to the buttons. Disabled images end in "_D": with left
// rotation the third name is "BB_Rotate_L_D" when disabled and "BB_Rotate_L" when enabled.
void SCMainWindowController::setFooterImageNames(bool enabled) {
  const std::string suffix = enabled ? "" : "_D";
  std::vector<std::string> names;
  for (const char* base : {"BB_Delete", "BB_Batch", rotatesRight() ? "BB_Rotate_R" : "BB_Rotate_L", "BB_Edit",
                           "BB_Info", "BB_Send"})
    names.push_back(base + suffix);
  // Index 2 is the rotate entry in the list above. The names must keep the order of the buttons
  // below, because the loop pairs the two lists by position.
  rotateButtonImageName_ = names[2];
  footerImageNames_ = std::move(names);
  const std::vector<std::shared_ptr<SCButtonView>> buttons{layout_.removeButton, layout_.batchButton,
                                                           layout_.rotateButton, layout_.editButton,
                                                           layout_.infoButton, layout_.sendButton};
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i]) layout_.setButtonImageName(*buttons[i], footerImageNames_[i]);
}

void SCMainWindowController::setDeleteButtonTooltip(std::string tooltip) {
  deleteButtonTooltip_ = std::move(tooltip);
  if (layout_.removeButton) layout_.removeButton->setToolTip(deleteButtonTooltip_);
}

void SCMainWindowController::setRotateButtonTooltip(std::string tooltip) {
  rotateButtonTooltip_ = std::move(tooltip);
  if (layout_.rotateButton) layout_.rotateButton->setToolTip(rotateButtonTooltip_);
}

// To be called after the stored rotation tag changes: tooltip and image both read it again, while
// the enabled or disabled look is kept.
void SCMainWindowController::updateRotateImage() {
  setRotateButtonTooltip(text(rotatesRight() ? "TOOLTIP_ROTATE_R" : "TOOLTIP_ROTATE_L"));
  setFooterImageNames(enableBottomBarButtons_);
}

void SCMainWindowController::setAddButtonImageName(std::string name) {
  addButtonImageName_ = std::move(name);
  if (layout_.addButton) layout_.setButtonImageName(*layout_.addButton, addButtonImageName_);
}

// Refuses during a scan and without a current page, so callers need not check. It does not disable
// anything in those cases; the footer just stays as it was.
void SCMainWindowController::enableFooterButtons() {
  if (isScanInProgress_ || !currentDocument()) return;
  setFooterEnabled(true);
}

void SCMainWindowController::disableFooterButtons() { setFooterEnabled(false); }

void SCMainWindowController::enableAddButton() {
  // The early return also leaves shouldEnableAddButton_ alone, so a refused call does not alter
  // what windowDidBecomeKey will try to restore.
  if (isScanInProgress_ || !currentDocument()) return;
  if (layout_.addButton) layout_.addButton->setIsEnabled(true);
  shouldEnableAddButton_ = true;
  setAutomatically("addButtonTitleTextColor", addButtonTitleTextColor_, black());
  setAddButtonImageName("BB_Add");
}

void SCMainWindowController::disableAddButton() {
  if (layout_.addButton) layout_.addButton->setIsEnabled(false);
  shouldEnableAddButton_ = false;
  setAutomatically("addButtonTitleTextColor", addButtonTitleTextColor_, darkGrey());
  setAddButtonImageName("BB_Add_D");
}

void SCMainWindowController::turnOnAddButton() {
  // The state is tested first, so repeated calls switch the highlight only once; turnOffAddButton
  // mirrors this.
  if (layout_.addButton && !layout_.addButton->state()) layout_.addButton->enableBackground();
}

void SCMainWindowController::turnOffAddButton() {
  if (layout_.addButton && layout_.addButton->state()) layout_.addButton->disableBackground();
}

void SCMainWindowController::windowDidResignKey(const foundation::Notification&) {
  // The disabling calls below overwrite both flags, so the values are saved here and put back
  // afterwards. The controls look disabled while the window is in the background, yet the flags
  // still tell what to restore.
  const bool footer = enableBottomBarButtons_, add = shouldEnableAddButton_;
  disableFooterButtons();
  disableAddButton();
  enableBottomBarButtons_ = footer;
  shouldEnableAddButton_ = add;
}

void SCMainWindowController::windowDidBecomeKey(const foundation::Notification&) {
  // The enabling methods check again for a running scan and a current page, so a control does not
  // come back if either has changed while the window was in the background.
  if (enableBottomBarButtons_) enableFooterButtons();
  if (shouldEnableAddButton_) enableAddButton();
}

// ---------------------------------------------------------------- layout

// The zoom controls are not in the footer yet; the split view's resize
// keeps the canvas's frame current.
void SCMainWindowController::updateZoomViewLayout() {
  if (layout_.canvasView) layout_.canvasView->updateFrame();
}

void SCMainWindowController::splitViewDidResizeSubviews(appkit::SplitView&) { updateZoomViewLayout(); }

bool SCMainWindowController::splitViewShouldCollapseSubviewForDoubleClickOnDivider(appkit::SplitView&, appkit::View&,
                                                                                   long) {
  // A double click on the divider leaves both panes open.
  return false;
}

// ---------------------------------------------------------------- page list

void SCMainWindowController::addObserversToScanDocument(const std::shared_ptr<SCScanDocument>& document) {
  if (!document) return;
  // Either settings object may be missing and is then skipped. Each registration here needs its
  // counterpart in removeObserversFromScanDocument, for the same page and the same keys.
  auto geometry = document->geometrySettings();
  auto colors = document->colorAdjustmentSettings();
  for (const char* key : kGeometryKeys)
    if (geometry) geometry->addObserver(this, key, foundation::ObservingOptions::None, document.get());
  for (const char* key : kColorKeys)
    if (colors) colors->addObserver(this, key, foundation::ObservingOptions::None, document.get());
}

void SCMainWindowController::removeObserversFromScanDocument(const std::shared_ptr<SCScanDocument>& document) {
  if (!document) return;
  if (auto geometry = document->geometrySettings())
    for (const char* key : kGeometryKeys) geometry->removeObserver(this, key);
  if (auto colors = document->colorAdjustmentSettings())
    for (const char* key : kColorKeys) colors->removeObserver(this, key);
}

// The single entry point for changes observed by key path. The manager's two keys are accepted
// only from this window's own manager; the zoom and the page settings are told by the key alone.
void SCMainWindowController::observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                                                    const foundation::KeyValueChange& change,
                                                    const foundation::ObservationContext&) {
  if (keyPath == "currentDocument" && object == documentManager_.get()) {
    currentDocumentDidChange(change);
  } else if (keyPath == "scanDocuments" && object == documentManager_.get()) {
    scanDocumentsDidChange(change);
  } else if (keyPath == "zoomValue") {
    zoomValueDidChange();
    // A burst of zoom steps asks for one preview.
    previewUpdate_.cancel();
    // Each step cancels the request before it, so only the last zoom value of a burst leads to a
    // preview. The timer holds the controller weakly.
    previewUpdate_ = foundation::RunLoop::main()->performAfterDelay(
        kZoomCoalescingDelay, [weak = std::weak_ptr<SCMainWindowController>(self())] {
          if (auto strong = weak.lock()) strong->requestPreviewImageUpdate();
        });
  } else if (isSettingsKey(keyPath)) {
    settingsDidChange(keyPath);
  }
}

void SCMainWindowController::currentDocumentDidChange(const foundation::KeyValueChange&) {
  auto page = currentDocument();
  // The key can be announced while the page stays the same; registering again would then double
  // the observers. observedDocument_ holds the page strongly, so its observers can still be
  // removed after the manager has let go of it.
  if (page != observedDocument_) {
    removeObserversFromScanDocument(observedDocument_);
    observedDocument_ = page;
    addObserversToScanDocument(page);
    currentPageDidChangeForEditing();
  }
  if (!page) {
    // Without a page there is nothing to edit, and no page view the add button could lead back to,
    // so all of them go off.
    disableFooterButtons();
    turnOffAddButton();
    disableAddButton();
  } else if (!scanBannerController_->isActive()) {
    enableFooterButtons();
    enableAddButton();
  } else {
    // The banner covers the pages, so a new current page, such as one arriving from a scan, must
    // not make the list usable yet.
    setThumbnailListEnabled(false);
  }
  updateAssistingView();
}

void SCMainWindowController::scanDocumentsDidChange(const foundation::KeyValueChange& change) {
  const auto& pages = documentManager_->scanDocuments();
  if (pages.empty()) {
    resetZoom();
    // The recorded actions concern pages that are no longer in the list, so the undo history ends
    // with them.
    if (auto undo = window_->undoManager()) undo->removeAllActions();
    if (sideBarController_) sideBarController_->infoController()->setImageProperties(nullptr);
    setDocumentEdited(false);
    initialState_.cancel();
    // The banner returns after a short delay and not from inside the list's own change
    // notification. Emptying the list again before that restarts the delay instead of queuing a
    // second reset.
    initialState_ = foundation::RunLoop::main()->performAfterDelay(
        kInitialStateDelay, [weak = std::weak_ptr<SCMainWindowController>(self())] {
          if (auto strong = weak.lock()) strong->updateUIToInitialState();
        });
  }
  if (change.kind == foundation::KeyValueChangeKind::Insertion && change.indexes) {
    // Walks from the first to the last inserted index, both included, and skips the gaps: for 2
    // and 5 it asks for those two previews, not for 3 and 4. The size test guards against indexes
    // past the current end.
    for (std::size_t i = change.indexes->first(); i <= change.indexes->last() && i < pages.size(); ++i)
      if (change.indexes->contains(i)) requestPreviewImageUpdateForDocument(pages[i], true);
  }
  updateThumbnails();
  updateAssistingView();
}

void SCMainWindowController::settingsDidChange(const std::string& keyPath) {
  // Comes before the early return below, so a change made while the banner is open or a scan is
  // running still counts as unsaved.
  setDocumentEdited(true);
  auto page = currentDocument();
  if (sideBarController_ && page) sideBarController_->infoController()->setImageProperties(currentDocumentEditedProperties());
  if (scanBannerController_->isActive() || isScanInProgress_) return;
  if (page && page->isValid() && isCorppingOn_ && keyPath == "cropRect") {
    // The overlay shows the new crop; only the thumbnail is built again.
    page->setThumbnailImage(nullptr);
  } else {
    // An edit made outside crop mode brings the pages to the front, so the refreshed image can be
    // seen.
    hideBanner();
    if (layout_.canvasView) layout_.canvasView->refreshImage();
  }
  updateThumbnails();
}

// When the banner turns inactive and no connection is under way, a current page makes the add
// button usable again. It is highlighted only in device mode, where it leads back to the pages.
void SCMainWindowController::bannerActiveDidChange() {
  if (currentDocument() && !scanBannerController_->isActive() && !scanBannerController_->isConnecting()) {
    enableAddButton();
    if (currentWorkMode_ == kSCDeviceInteractionMode) turnOnAddButton();
  }
}

// ---------------------------------------------------------------- canvas and preview

void SCMainWindowController::updateCanvas() {
  auto page = currentDocument();
  if (layout_.canvasView) layout_.canvasView->setDrawer(SCImageDrawer::drawerForDocument(page, 0));
  announceDerivedKeys({"shouldHideAssistantElements"});
  if (page) {
    hideBanner();
    // Drops the stored thumbnail so that the reload requested next does not show the earlier
    // picture.
    page->setThumbnailImage(nullptr);
    updateThumbnails();
  }
  updateAssistingView();
}

// Callers may ask as often as they like: each call cancels the waiting reload and starts the delay
// again, so ten calls in a row give one reload.
void SCMainWindowController::updateThumbnails() {
  thumbnailReload_.cancel();
  thumbnailReload_ = foundation::RunLoop::main()->performAfterDelay(
      kThumbnailReloadDelay, [weak = std::weak_ptr<SCMainWindowController>(self())] {
        if (auto strong = weak.lock()) strong->reloadThumbnailList();
      });
}

void SCMainWindowController::requestPreviewImageUpdate() {
  // Crop mode shows the whole original.
  if (auto page = currentDocument()) requestPreviewImageUpdateForDocument(page, !isCorppingOn_);
}

void SCMainWindowController::setMaxPossibleVisibleArea(Size size) {
  // Returns if both sides are equal within the tolerance, so a screen notification that leaves the
  // size unchanged does not cause a new preview.
  if (std::abs(size.width - maxPossibleVisibleArea_.width) < 0.0001 &&
      std::abs(size.height - maxPossibleVisibleArea_.height) < 0.0001)
    return;
  maxPossibleVisibleArea_ = size;
  requestPreviewImageUpdate();
}

void SCMainWindowController::screenParametersWereChanged() { setMaxPossibleVisibleArea(mainScreenSize()); }

// Gathers the sizes for previewRequestSize. Whatever the page lacks goes in as a zero size, which
// that method answers with the original size.
Size SCMainWindowController::previewSizeForDocument(const SCScanDocument& document, bool align) const {
  auto originalProperties = document.originalImage() ? document.originalImage()->properties() : nullptr;
  const Size original = originalProperties ? originalProperties->sizeRespectingOrientation() : Size{};
  // Without alignment neither crop nor zoom matters: the answer is the original size, reduced only
  // if it exceeds the pixel limit.
  if (!align) return previewRequestSize(original, {}, {}, {}, 1, false);
  auto preview = document.previewImage();
  auto previewProperties = preview ? preview->properties() : nullptr;
  // geometrySettings cannot be called on a const page, hence the cast; only the crop rectangle is
  // read from it.
  auto geometry = const_cast<SCScanDocument&>(document).geometrySettings();
  return previewRequestSize(original, previewProperties ? previewProperties->sizeRespectingOrientation() : Size{},
                            geometry ? geometry->cropRect().size : Size{}, maxPossibleVisibleArea_,
                            layout_.canvasView ? layout_.canvasView->zoomValue() : 1.0, true);
}

// Finds how large the whole page must be rendered for its crop to fill the visible area. With an
// original of 4000 x 3000, a crop of 2000 x 1500 and a visible area of 1000 x 1000 at zoom 1, the
// scale is min(0.5, 0.67) = 0.5 and the answer 2000 x 1500. At zoom 2 the scale is 1 and the full
// original is requested.
Size SCMainWindowController::previewRequestSize(Size original, Size preview, Size crop, Size visibleArea, double zoom,
                                                bool align) {
  Size requested = original;
  const Size visible{visibleArea.width * zoom, visibleArea.height * zoom};
  // A zero dimension leaves the aligned size undefined: the original then.
  if (align && preview.width > 0 && preview.height > 0 && crop.width > 0 && crop.height > 0 && visible.width > 0 &&
      visible.height > 0) {
    // 256 preview pixels, in original pixels.
    const double k = std::min(original.width / preview.width, original.height / preview.height);
    const Size square{256 * k, 256 * k};
    // Keeps a tiny crop from demanding a huge preview. With an original of 4000 x 3000 and a
    // preview of 1000 x 750, k is 4 and the square 1024 wide. A crop of 256 x 128 grows by min(4,
    // 8) = 4 to 1024 x 512. In a visible area of 1024 x 1024 the scale is then 1, where the crop
    // as given would lead to 4.
    if (crop.width < square.width && crop.height < square.height) {
      const double up = std::min(square.width / crop.width, square.height / crop.height);
      crop = Size{crop.width * up, crop.height * up};
    }
    // The resolution at which the crop area fills the screen at this zoom.
    const double scale = std::min(visible.width / crop.width, visible.height / crop.height);
    requested = Size{original.width * scale, original.height * scale};
  }
  if (requested.width * requested.height > kSCMaxPreviewPixelCount && requested.height > 0) {
    SSLog(7, "The proposed preview size %@ contains %f points that is larger than max allowed %f points.",
          foundation::toString(requested), double(float(requested.width * requested.height)), 7734104.0);
    // Keeps the proportions and makes width times height equal to the limit. If the limit were
    // 100, a size of 40 x 10 would become sqrt(40 * 100 / 10) = 20 wide and 100 / 20 = 5 high.
    const double width = std::sqrt(requested.width * kSCMaxPreviewPixelCount / requested.height);
    requested = Size{width, kSCMaxPreviewPixelCount / width};
    SSLog(7, "Using adjusted preview size (%@) to fit max allowed points count", foundation::toString(requested));
  }
  return requested;
}

void SCMainWindowController::requestPreviewImageUpdateForDocument(const std::shared_ptr<SCScanDocument>& document,
                                                                  bool align) {
  if (!document) return;
  ++previewRequests_;
  const Size size = previewSizeForDocument(*document, align);
  // Page and window are both captured weakly, so a preview still in work keeps neither of them
  // alive.
  document->requestPreviewImageUpdateWithMaxSize(
      size, [weak = std::weak_ptr<SCMainWindowController>(self()), page = std::weak_ptr<SCScanDocument>(document)] {
        auto strong = weak.lock();
        if (!strong) return;
        // The user may have moved to another page or opened the banner by the time the preview is
        // ready. The canvas is refreshed only if this page is still the one in view; the
        // thumbnails are updated either way.
        if (strong->currentWorkMode_ == kSCImageInteractionMode && page.lock() == strong->currentDocument() &&
            strong->layout_.canvasView)
          strong->layout_.canvasView->refreshImage();
        strong->updateThumbnails();
      });
}

// ---------------------------------------------------------------- vanished files

void SCMainWindowController::documentManager(SCScanDocumentManager&, const std::shared_ptr<SCScanDocument>& document) {
  // A save's end removes what vanished meanwhile (updateDocuments).
  if (isSaving()) return;
  // The order matters: the canvas is redrawn, then the reported page is removed, and at the end
  // updateDocuments looks for others that vanished with it, for instance from the same disk.
  if (!scanBannerController_->isActive()) updateCanvas();
  handleDocumentDidBecomeInvalid(document);
  updateDocuments();
}

// Removes one page whose file is gone and tells the user, though not once for each page when many
// vanish together.
void SCMainWindowController::handleDocumentDidBecomeInvalid(const std::shared_ptr<SCScanDocument>& document) {
  if (!document) return;
  auto url = document->originalImage() ? document->originalImage()->URL() : std::nullopt;
  SSLog(7, "On file notification removed document: %@", url ? url->absoluteString() : std::string());
  const foundation::Date now = foundation::Date::now();
  if (!lastDocumentInvalidationDate_ || now.timeIntervalSince(*lastDocumentInvalidationDate_) >= kVanishedAlertInterval)
    showItemDidBecomeInacessibleAlert();
  // Stored even when no alert was shown, so the interval counts from the latest loss. Pages
  // vanishing at 0, 3 and 7 seconds give a single alert, because 7 - 3 is still below 5.
  lastDocumentInvalidationDate_ = now;
  documentManager()->deleteDocuments({document});
}

void SCMainWindowController::showItemDidBecomeInacessibleAlert() {
  auto alert = appkit::Alert::create();
  alert->setAlertStyle(appkit::Alert::Style::Critical);
  alert->setMessageText(text("One or more images will be removed from the list"));
  alert->addButtonWithTitle(text("OK"));
  alert->setInformativeText(
      text("The application cannot locate some of the scanned items. They may have been moved, renamed, or "
           "deleted, or the disk or removable media containing them may have been disconnected."));
  alert->runModal();
}

void SCMainWindowController::updateDocuments() {
  // The invalid pages are collected first, because handling one deletes it from the list that the
  // loop is reading.
  std::vector<std::shared_ptr<SCScanDocument>> invalid;
  for (const auto& page : documentManager()->scanDocuments())
    if (!page->isValid()) invalid.push_back(page);
  for (const auto& page : invalid) handleDocumentDidBecomeInvalid(page);
}

// Runs after each undo or redo and brings the edited mark in line with the undo history.
void SCMainWindowController::undoOperation() {
  updateThumbnails();
  auto undo = window_->undoManager();
  if (!undo) return;
  // A redo that can be undone again means there are changes. With nothing left to undo, the window
  // counts as unedited only if isScanDocSave_ is set; in other cases the mark stays as it is.
  if (undo->canUndo() && undo->isRedoing())
    setDocumentEdited(true);
  else if (!undo->canUndo() && isScanDocSave_)
    setDocumentEdited(false);
}

// ---------------------------------------------------------------- closing

bool SCMainWindowController::windowShouldClose(appkit::Window&) {
  // The sheet is not modal to this call, so an edited window refuses to close now and
  // terminateWarningSheetDidEnd carries on once the user has answered.
  if (!isDocumentEdited()) return true;
  askToSave();
  return false;
}

// Shows the save question as a sheet on the window. The answer arrives later, and the weak pointer
// makes it a no-op if the controller has gone by then.
void SCMainWindowController::askToSave() {
  auto alert = appkit::Alert::alertWithMessageText(text("QUIT_ALERT_TITLE"), text("QUIT_DEFAULT_BUTTON"),
                                                   text("QUIT_ALTERNATE_BUTTON"), text("QUIT_THIRD_BUTTON"),
                                                   text("QUIT_ALERT_MSG"));
  alert->setAlertStyle(appkit::Alert::Style::Informational);
  alert->beginSheetModalForWindow(window_, [weak = std::weak_ptr<SCMainWindowController>(self())](appkit::ModalResponse code) {
    if (auto strong = weak.lock()) strong->terminateWarningSheetDidEnd(code);
  });
}

void SCMainWindowController::terminateWarningSheetDidEnd(appkit::ModalResponse returnCode) {
  // The default button saves and hands the quit to the save as its block. The function is copied
  // into the block, which therefore does not depend on this controller.
  if (returnCode == appkit::kAlertDefaultReturn) {
    saveScannedImagesAndPerformBlock([terminate = neighbours_.terminate] {
      if (terminate) terminate();
    });
    return;
  }
  // The third button cancels: the window stays open, and still edited.
  if (returnCode == appkit::kAlertOtherReturn) return;
  isScanDocSave_ = false;
  // Must be set before terminate is called, since canTerminateApplication would otherwise refuse
  // because of the edited mark.
  quitWithoutSaving_ = true;
  if (neighbours_.terminate) neighbours_.terminate();
}

void SCMainWindowController::storeState() { scanBannerController_->storeState(); }

// Closes what hangs on the window, the first child window and the preferences, and then stores the
// banner's state.
void SCMainWindowController::windowWillClose(const foundation::Notification&) {
  if (!window_->childWindows().empty()) window_->childWindows().front()->performClose();
  if (neighbours_.closePreferencesWindow) neighbours_.closePreferencesWindow();
  scanBannerController_->storeState();
  // Remembers whether the window closed without unsaved changes; undoOperation uses this later to
  // decide if the edited mark may be cleared.
  isScanDocSave_ = !isDocumentEdited();
}

// ---------------------------------------------------------------- job flow

void SCMainWindowController::scanBannerControllerDidRequestScanFromDevice(SCScanBannerController&,
                                                                          const std::shared_ptr<SCPScanDevice>& device,
                                                                          const std::shared_ptr<SCPScanPreset>& preset) {
  hideSidebarPanel();
  // With an empty list the scan starts a new set (2), otherwise it adds to the pages present (1).
  // scanFromDevice clears the edited mark only for a new set.
  scanDocumentList_ = documentManager()->scanDocuments().empty() ? 2 : 1;
  prepareForScanning();
  scanFromDevice(device, preset);
}

// Locks the window for a job. The scan flag goes first: from then on the enabling methods refuse,
// so nothing turns the buttons on again before endScanningState.
void SCMainWindowController::prepareForScanning() {
  setScanInProgress(true);
  disableFooterButtons();
  disableAddButton();
  turnOffAddButton();
}

void SCMainWindowController::scanFromDevice(const std::shared_ptr<SCPScanDevice>& device,
                                            const std::shared_ptr<SCPScanPreset>& preset) {
  resetImageEditing();
  // Bringing the window to the front also takes it out of the miniaturised state, so the progress
  // can be seen.
  if (window_->isMiniaturized()) window_->makeKeyAndOrderFront();
  if (scanDocumentList_ == 2) setDocumentEdited(false);
  if (scanDocumentList_ == 1 || scanDocumentList_ == 2) initiateScanWithPreset(preset, device);
}

void SCMainWindowController::initiateScanWithPreset(const std::shared_ptr<SCPScanPreset>& preset,
                                                    const std::shared_ptr<SCPScanDevice>& device) {
  // Tells a job that never got going from one that reported an end: the completion callback looks
  // for this value. The counters are reset with it, as they may still hold the positions of an
  // earlier two-sided job.
  scanJobStatus_ = kSCScanJobStatusStarted;
  totalImageCount_ = scanPageCount_ = pageInsertionIndex_ = 0;
  setCurrentWorkMode(kSCDeviceInteractionMode);
  loadScanProgressWindow();
  // The progress view is in place and the delegate set before capture is called, so even the
  // earliest callbacks find both.
  setScanCaptureController(SCPScanCaptureController::initWithScanPreset(preset, device));
  scanCaptureController_->capture();
}

// Replaces the capture controller of the last job. The same object is left alone, since the steps
// below would stop it.
void SCMainWindowController::setScanCaptureController(const std::shared_ptr<SCPScanCaptureController>& controller) {
  if (controller == scanCaptureController_) return;
  if (scanCaptureController_) {
    // The delegate is still set during the stop, so reports sent from within it arrive here; only
    // afterwards is the old controller cut off.
    scanCaptureController_->stop();
    scanCaptureController_->setDelegate({});
  }
  scanCaptureController_ = controller;
  if (scanCaptureController_) scanCaptureController_->setDelegate(self());
}

// Made at the first job and then reused. Its view is loaded at once, because callers put it into
// the banner area or set texts and images right after.
std::shared_ptr<SCScanProgressBannerController> SCMainWindowController::scanProgressWC() {
  if (!scanProgressWC_) {
    scanProgressWC_ = SCScanProgressBannerController::create();
    scanProgressWC_->setDelegate(this);
    scanProgressWC_->loadViewIfNeeded();
  }
  return scanProgressWC_;
}

void SCMainWindowController::loadScanProgressWindow() {
  auto banner = scanProgressWC();
  // A second pass or a further page finds the view already in place, and it is not taken out and
  // put back.
  if (!isBannerViewShown(banner->view())) setBannerView(banner->view());
  auto device = scanBannerController_->currentScanDevice();
  auto icon = device && device->icDeviceRep() ? deviceIcon(*device->icDeviceRep()) : nullptr;
  // Without an icon for the device the last picture is used: the default one from awakeFromNib, or
  // the one that willBeginScanJob kept from a scanner.
  banner->setBannerImage(icon ? icon : bannerImage_);
  banner->startAnimation();
}

void SCMainWindowController::unloadScanProgressWindow() {
  // Only the animation ends. The view stays in the area until showScanBanner replaces it or image
  // mode hides the area.
  if (scanProgressWC_ && isBannerViewShown(scanProgressWC_->view())) scanProgressWC_->stopAnimation();
}

void SCMainWindowController::scanProgressWindowControllerDidCancelScan(SCScanProgressBannerController&) {
  // Only asks the job to stop. The window is unlocked later, when the capture controller reports
  // the end.
  if (scanCaptureController_) scanCaptureController_->stop();
}

void SCMainWindowController::cancelScanning() {
  // Goes through the banner's own cancel so that it takes the same path as its button, and only
  // while that button is enabled.
  if (isScanInProgress_ && scanProgressWC_ && scanProgressWC_->isEnableCancelButton()) scanProgressWC_->cancelScan();
}

void SCMainWindowController::willBeginScanJob(SCPScanCaptureController& controller) {
  resetZoom();
  auto device = controller.device();
  auto scanner = device ? device->icDeviceRep() : nullptr;
  // Without a scanner behind the device, icon and name from an earlier job stay on the banner.
  if (!scanner) return;
  if (auto icon = deviceIcon(*scanner)) {
    icon->setSize(Size{64, 64});
    // Kept as the fallback picture for loadScanProgressWindow.
    bannerImage_ = icon;
    scanProgressWC()->setBannerImage(icon);
  }
  scanProgressWC()->setScannerDevice(scanner);
}

void SCMainWindowController::scanCaptureControllerDidStartProcessingImage(SCPScanCaptureController&) {
  scanProgressWC()->updateStatusTextForAnalyzing();
}

void SCMainWindowController::didScanImage(SCPScanCaptureController&, const foundation::Dictionary& info) {
  auto page = SCScanDocument::documentWithAnalysisData(info);
  // Data that gives no page is ignored before the window is marked as edited.
  if (!page) return;
  isScanDocSave_ = false;
  setDocumentEdited(true);
  auto manager = documentManager();
  if (scanDocumentList_ == 1 || scanDocumentList_ == 2) {
    if (scanJobStatus_ == kSCScanJobStatusFirstPassDone) {
      // Backs arrive last sheet first: each goes right after its front. A
      // position past the end of the list (pages went meanwhile) is the end.
      const std::int64_t i = pageInsertionIndex_, t = totalImageCount_, p = scanPageCount_;
      // With three fronts in an empty list, t is 3 + 2 = 5 and p is 3. The backs come as i = 1, 2,
      // 3, so a is 4, 3, 2 and they go in at 3, 2 and 1. The list ends as front 1, back 1, front
      // 2, back 2, front 3, back 3.
      const std::int64_t a = i <= p ? t - i : t - 1 - p;
      pageInsertionIndex_ = i + 1;
      const std::int64_t at = std::clamp<std::int64_t>(a - 1, 0, std::int64_t(manager->scanDocuments().size()));
      manager->insertDocument(page, std::size_t(at));
    } else {
      manager->addDocuments({page});
    }
  }
  // Each page of a first or single pass is selected as it arrives. Backs are put in between
  // others, so the selection rests until doneButtonClicked sets it.
  if (scanJobStatus_ != kSCScanJobStatusFirstPassDone && !manager->scanDocuments().empty())
    manager->selectDocumentAtIndex(manager->scanDocuments().size() - 1);
}

std::optional<bool> SCMainWindowController::scanCaptureControllerShouldStartManualDuplexSecondPassScan(
    SCPScanCaptureController&) {
  // An answer other than the first button, Escape included, declines the second pass.
  if (displayManualDuplexInstractionsDialog() != appkit::kAlertFirstButtonReturn) return false;
  // The banner restarts once the answer is back with the framework.
  foundation::DispatchQueue::main()->async([weak = std::weak_ptr<SCMainWindowController>(self())] {
    if (auto strong = weak.lock()) strong->scanProgressWC()->startAnimation();
  });
  return true;
}

void SCMainWindowController::willCancelScan(SCPScanCaptureController&) {
  if (scanProgressWC_ && isBannerViewShown(scanProgressWC_->view())) scanProgressWC_->updateStatusTextForCanceling();
}

// Moves the window on according to how the pass ended: ask for the next page, finish, wait for the
// backs, or just unlock.
void SCMainWindowController::didEndScanJob(SCPScanCaptureController&, const foundation::Dictionary& info) {
  const std::int64_t status = info.get(kSCMScanJobStatusKey).integerValue();
  if (status != kSCScanJobStatusFirstPassDone) unloadScanProgressWindow();
  // Stored before the switch, because doneButtonClicked reads it to find the page to select.
  scanJobStatus_ = status;
  switch (status) {
    case kSCScanJobStatusFlatbedPage:
      // Tells scanCaptureControllerDidCompleteScanWithError, which may arrive before the question
      // is asked, that it must not unlock the window.
      flatbedQuestionPending_ = true;
      // The question comes once the framework has this callback back.
      foundation::DispatchQueue::main()->async([weak = std::weak_ptr<SCMainWindowController>(self())] {
        if (auto strong = weak.lock()) strong->handleFlatbedCompletion();
      });
      break;
    case kSCScanJobStatusDone:
      doneButtonClicked();
      break;
    case kSCScanJobStatusFirstPassDone:
      // Fixes the numbers that didScanImage uses to place the backs. They are taken once, since
      // the list grows with each back.
      totalImageCount_ = std::int64_t(documentManager()->scanDocuments().size()) + 2;
      scanPageCount_ = info.get(kSCMScanPageCountKey).integerValue();
      pageInsertionIndex_ = 1;
      break;
    case kSCScanJobStatusSecondPassDone:
      doneButtonClicked();
      break;
    default:
      // A status without a case of its own still has to release the window, or the buttons would
      // stay off.
      endScanningState();
      break;
  }
}

void SCMainWindowController::endScanningState() {
  // First, because showScanBanner and the enabling methods called by hideScanBanner do nothing
  // useful while a scan counts as running.
  setScanInProgress(false);
  if (!documentManager()->scanDocuments().empty())
    hideScanBanner();
  else
    showScanBanner();
}

void SCMainWindowController::scanCaptureControllerDidCompleteScanWithError(SCPScanCaptureController& controller,
                                                                          const foundation::Error* error,
                                                                          const foundation::Dictionary& info) {
  // The job is over, and the next one is given a new capture controller, so nothing more is wanted
  // from this one.
  controller.setDelegate({});
  // A cancel, reported under either of the two codes, is the user's own doing and brings no alert.
  if (error && error->code() != imagecapture::kErrorScanOperationCanceled && error->code() != kSCMScanCanceledErrorCode) {
    auto alert = appkit::Alert::create();
    const std::string title = error->userInfo().get(kSCMErrorTitleKey).stringValue();
    // Without a title in the error's user info, the description serves as both headline and text.
    alert->setMessageText(title.empty() ? error->localizedDescription() : title);
    alert->setInformativeText(error->localizedDescription());
    alert->setAlertStyle(appkit::Alert::Style::Warning);
    alert->runModal();
  }
  if (flatbedQuestionPending_) {
    // The job goes on with the next-page question, which is queued.
  } else if (!info.get(kSCMInitiateScanErrorKey).boolValue()) {
    // The job had started, so its pages are already in the list; the footer comes back only if
    // there is a current page.
    setScanInProgress(false);
    enableFooterButtons();
  } else if (isScanInProgress_ && scanJobStatus_ == kSCScanJobStatusStarted) {
    // The job never began and no end-of-job report came for it: the window
    // must not stay locked.
    unloadScanProgressWindow();
    endScanningState();
  }
}

void SCMainWindowController::doneButtonClicked() {
  if (layout_.scanThumbnailView) layout_.scanThumbnailView->setAllowsEmptySelection(false);
  auto manager = documentManager();
  const std::int64_t count = std::int64_t(manager->scanDocuments().size());
  // After a two-sided job this is the first page of that job: with two older pages and three
  // fronts, 7 - 3 - 2 = 2. In other cases it is the last page of the list.
  const std::int64_t index =
      scanJobStatus_ == kSCScanJobStatusSecondPassDone ? totalImageCount_ - scanPageCount_ - 2 : count - 1;
  // Covers an empty list, where the index is -1, and pages removed during the job.
  if (index >= 0 && index < count) manager->selectDocumentAtIndex(std::size_t(index));
  endScanningState();
}

// Continues with another page from the flatbed. It starts the job directly and not through
// scanFromDevice, so the edited mark is kept.
void SCMainWindowController::scanNextItemButtonClicked() {
  if (layout_.scanThumbnailView) layout_.scanThumbnailView->setAllowsEmptySelection(false);
  auto manager = documentManager();
  if (!manager->scanDocuments().empty()) manager->selectDocumentAtIndex(manager->scanDocuments().size() - 1);
  if (layout_.canvasView) layout_.canvasView->setDrawer(SCImageDrawer::drawerForDocument(currentDocument(), 0));
  scanDocumentList_ = 1;
  prepareForScanning();
  // Preset and device are read from the banner again, so the next page uses what is selected there
  // now.
  initiateScanWithPreset(scanBannerController_->currentScanPreset(), scanBannerController_->currentScanDevice());
}

// Asks whether another page follows. The scan flag is still set at this point, so the window stays
// locked until one of the two answers goes on.
void SCMainWindowController::handleFlatbedCompletion() {
  foundation::ReleasePool pool;
  flatbedQuestionPending_ = false;
  if (displayScanCompletionDialog() == appkit::kAlertFirstButtonReturn)
    scanNextItemButtonClicked();
  else
    doneButtonClicked();
}

appkit::ModalResponse SCMainWindowController::displayScanCompletionDialog() {
  auto alert = appkit::Alert::create();
  alert->addButtonWithTitle(text("BUTTON_SCAN_NEXT_ITEM"));
  // The order of the buttons fixes the return codes: scanning on is the first button, which
  // handleFlatbedCompletion tests. Escape picks Done.
  alert->setKeyEquivalentOfButton(alert->addButtonWithTitle(text("BUTTON_DONE")), "\x1b");
  alert->setMessageText(text("SCAN_COMPLETED_BANNER_TITLE"));
  alert->setInformativeText(text("SCAN_COMPLETED_BANNER_MESSAGE"));
  return alert->runModal();
}

appkit::ModalResponse SCMainWindowController::displayManualDuplexInstractionsDialog() {
  auto alert = appkit::Alert::create();
  alert->addButtonWithTitle(text("Continue"));
  // Escape stops here; continuing is the first button, the one the second-pass callback tests for.
  alert->setKeyEquivalentOfButton(alert->addButtonWithTitle(text("STOP_SCANNING")), "\x1b");
  alert->setMessageText(text("ASSISTED_DUPLEX_MESSAGE"));
  alert->setInformativeText(text("ASSISTED_DUPLEX_TEXT"));
  return alert->runModal();
}

// Without unsaved changes the list is cleared at once. Otherwise the user is asked first, and the
// answer comes to saveWarningSheetDidEnd.
void SCMainWindowController::scanNewItem() {
  scanDocumentList_ = 2;
  if (!isDocumentEdited()) {
    startNewSession();
    return;
  }
  auto alert = appkit::Alert::alertWithMessageText(text("QUIT_ALERT_TITLE"), text("QUIT_DEFAULT_BUTTON"),
                                                   text("QUIT_ALTERNATE_BUTTON"), text("QUIT_THIRD_BUTTON"),
                                                   text("QUIT_ALERT_MSG"));
  alert->setAlertStyle(appkit::Alert::Style::Informational);
  alert->beginSheetModalForWindow(window_, [weak = std::weak_ptr<SCMainWindowController>(self())](appkit::ModalResponse code) {
    if (auto strong = weak.lock()) strong->saveWarningSheetDidEnd(code);
  });
}

// The alternate button throws the pages away, the default one saves them and clears the list from
// the save's block, and the rest leaves the pages as they are.
void SCMainWindowController::saveWarningSheetDidEnd(appkit::ModalResponse returnCode) {
  if (returnCode == appkit::kAlertAlternateReturn) {
    startNewSession();
  } else if (returnCode == appkit::kAlertDefaultReturn) {
    saveScannedImagesAndPerformBlock([weak = std::weak_ptr<SCMainWindowController>(self())] {
      if (auto strong = weak.lock()) strong->startNewSession();
    });
    setScanInProgress(false);
  } else {
    setScanInProgress(false);
    // After a cancel in image mode the buttons are offered again; in device mode they belong to
    // the banner's state and are not touched.
    if (currentWorkMode_ == kSCImageInteractionMode) {
      enableFooterButtons();
      enableAddButton();
    }
  }
}

void SCMainWindowController::startNewSession() {
  auto manager = documentManager();
  if (!manager->scanDocuments().empty()) {
    // A copy, since the manager's own list shrinks during the deletion. Emptying the list makes
    // scanDocumentsDidChange bring the banner back shortly after.
    auto pages = manager->scanDocuments();
    manager->deleteDocuments(pages);
    setDocumentEdited(false);
  }
  hideSidebarPanel();
}

void SCMainWindowController::addNewItem() {
  scanDocumentList_ = 1;
  turnOnAddButton();
  // A toggle, so with the banner already open this returns to the pages and the highlight goes off
  // again.
  addButtonClicked();
}

void SCMainWindowController::scanBannerControllerWillUpdateDevice(SCScanBannerController& banner,
                                                                  const std::shared_ptr<SCPScanDevice>& device) {
  // Cleared first, so the mark of an earlier update cannot carry over to a device without a
  // handler or with an address that cannot be parsed.
  handlingScanTaskEditRequest_ = false;
  if (auto handler = neighbours_.scanTasksEditRequestHandler ? neighbours_.scanTasksEditRequestHandler() : nullptr;
      handler && device)
    if (auto url = foundation::Url::fromString(device->uri()))
      handlingScanTaskEditRequest_ = handler->isHandlingRequestOfDeviceURL(*url);
  if (handlingScanTaskEditRequest_) {
    SSLog(7, "%@ %@: %@", "SCScanWindowController", "scanBannerController:willUpdateDevice:",
          device ? device->deviceName() : std::string());
    if (window_->isMiniaturized()) window_->makeKeyAndOrderFront();
  }
  if (banner.isConnecting() && currentWorkMode_ == kSCImageInteractionMode) {
    setCurrentWorkMode(kSCDeviceInteractionMode);
    // Remembers that the pages were in view, so the matching did-update call can return to them. A
    // banner that was already open is left open.
    connectingBannerShouldBeHidden_ = true;
    hideSidebarPanel();
    showScanBanner();
  }
  if (banner.isConnecting() && currentDocument()) {
    // Stops the user from leaving the banner while a connection is being made.
    turnOffAddButton();
    disableAddButton();
  }
}

void SCMainWindowController::scanBannerControllerDidUpdateDevice(SCScanBannerController& banner,
                                                                 const std::shared_ptr<SCPScanDevice>& device,
                                                                 const foundation::Error* error) {
  if (handlingScanTaskEditRequest_) {
    SSLog(7, "%@ %@: device: %@ shortcut info:%@ error:%@", "SCScanWindowController",
          "scanBannerController:didUpdateDevice:error:", device ? device->deviceName() : std::string(),
          device && device->scanShortcutInfo() ? foundation::Value(*device->scanShortcutInfo()).description() : std::string("(null)"),
          error ? error->description() : std::string("(null)"));
    if (auto handler = neighbours_.scanTasksEditRequestHandler ? neighbours_.scanTasksEditRequestHandler() : nullptr) {
      // The code alone could belong to another domain, so both are compared. Other errors complete
      // the request just as a success does; only a cancelled update cancels it.
      if (error && error->code() == kSCMDeviceUpdateCanceledErrorCode && error->domain() == kSCMDeviceManagerErrorDomain)
        handler->cancelHandlingRequestForDevice(device);
      else
        handler->completeHandlingRequestForDevice(device);
    }
    handlingScanTaskEditRequest_ = false;
  }
  if (banner.isConnecting() && currentDocument()) {
    turnOnAddButton();
    enableAddButton();
  }
  if (connectingBannerShouldBeHidden_) {
    // Reset before the banner is hidden, so one connection leads to one return to the pages.
    connectingBannerShouldBeHidden_ = false;
    hideScanBanner();
  }
}

// ---------------------------------------------------------------- observing

const foundation::KeyValueClass& SCMainWindowController::keyValueClass() const {
  // Built once, at the first call, and then shared by the instances of the class.
  static const auto cls =
      foundation::KeyValueClass::describe<SCMainWindowController>(foundation::Object::keyValueClass(), [](auto& c) {
        c.property("isScanInProgress", &SCMainWindowController::scanInProgress);
        c.property("currentWorkMode", &SCMainWindowController::currentWorkMode);
        c.property("scanWindowTitle", &SCMainWindowController::scanWindowTitle);
        c.property("deviceSelected", &SCMainWindowController::isDeviceSelected);
        c.property("shouldHideAssistantElements", &SCMainWindowController::shouldHideAssistantElements);
        c.property("maxZoomValue", &SCMainWindowController::maxZoomValue);
        // Keys marked manual are notified only where code announces them, as announceDerivedKeys
        // and setScanInProgress do. Code that alters what such a value is computed from has to
        // announce it as well.
        c.manual("scanWindowTitle");
        c.manual("deviceSelected");
        c.manual("shouldHideAssistantElements");
        c.manual("maxZoomValue");
      });
  return cls;
}

// ---------------------------------------------------------------- the thumbnail list

void SCMainWindowController::setUpThumbnailList() {
  // Does nothing without a thumbnail view, and a second call keeps the list controller that
  // exists.
  if (!layout_.scanThumbnailView || thumbnailListController_) return;
  thumbnailListController_ = SCScannedImageListTVController::create();
  thumbnailListController_->setThumbnailView(layout_.scanThumbnailView);
  thumbnailListController_->setScanWindowController(std::static_pointer_cast<SCScanWindowController>(self()));
  // Comes last, after the view and the window controller have been given to the list controller.
  thumbnailListController_->awakeFromNib();
}

void SCMainWindowController::setThumbnailListEnabled(bool enabled) {
  // Switches only the view's response to input; its contents stay and can still be reloaded.
  if (layout_.scanThumbnailView) layout_.scanThumbnailView->setEnabled(enabled);
}

// Reached through the delayed call in updateThumbnails, which merges requests. Calling it directly
// reloads at once, without that merging.
void SCMainWindowController::reloadThumbnailList() {
  ++thumbnailReloads_;
  if (layout_.scanThumbnailView) layout_.scanThumbnailView->reloadData();
}
