// The main window's page commands: rotating, deleting and zooming, the
// footer's popover menus, the side bar and the canvas background, the crop,
// straighten and adjust edit modes with their undo sessions, and the
// enabling of the menu items the window controller answers.
#include <algorithm>
#include <cmath>

#include "appkit/alert.h"
#include "appkit/clip_view.h"
#include "appkit/event.h"
#include "foundation/bundle.h"
#include "foundation/undo_manager.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCColorAdjustmentController.h"
#include "lumiro/pages/SCCropSettingsController.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageDrawer.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCImageProperties.h"
#include "lumiro/pages/SCRightSideBarPaneController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCSideBarInfoController.h"
#include "lumiro/pages/SCStraightenController.h"
#include "lumiro/pages/SCUtilites.h"

namespace {

constexpr double kMenuZoomStep = 0.4;
constexpr double kDefaultMaxZoom = 2.0;
constexpr double kCropAreaBorderThickness = 10.0;
// These two numbers are the drawing modes that setIsCorppingOn hands to
// SCImageDrawer::drawerForDocument, the first while cropping is on and the second when it goes
// off.
constexpr unsigned kCropDrawerMode = 2;
constexpr unsigned kNormalDrawerMode = 0;
constexpr const char* kCanvasBackgroundColorFactorKey = "CanvasBackgroundColorFactor";
constexpr const char* kSelectedRotationTagKey = "SelectedRotationTag";
constexpr const char* kGrayColorModel = "Gray";

std::string text(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

// A stored value of 0 means left and any other value means right. performRotateClick and
// toggleRotateImage both read the direction here, so the button's click and its picture rest on
// the same setting.
bool rotatesRight() { return foundation::UserDefaults::standard().integerForKey(kSelectedRotationTagKey) != 0; }

}  // namespace

// ---------------------------------------------------------------- set-up

void SCMainWindowController::setUpCommands() {
  auto me = self();
  if (layout_.zoomSlider) {
    layout_.zoomSlider->setTarget(me);
    layout_.zoomSlider->setAction(kSCZoomSliderAction);
    // The maximum goes in before the value, so the canvas's zoom is placed within the range in
    // force, which is 2.0 until a crop controller supplies its own.
    layout_.zoomSlider->setMaxValue(maxZoomValue());
    if (layout_.canvasView) layout_.zoomSlider->setDoubleValue(layout_.canvasView->zoomValue());
  }
  if (layout_.zoomInButton) {
    layout_.zoomInButton->setTarget(me);
    layout_.zoomInButton->setAction(kSCZoomInClickedAction);
  }
  if (layout_.zoomOutButton) {
    layout_.zoomOutButton->setTarget(me);
    layout_.zoomOutButton->setAction(kSCZoomOutClickedAction);
  }
  // The batch menu is built when its popover is first asked for, so the flag holds the state until
  // batchMenuPopover applies it to the new items.
  batchRotatesEnabled_ = true;
}

void SCMainWindowController::tearDownCommands() {
  // The observation of the crop controller's largest zoom ends before the controller is let go
  // below, so no change of that value reaches maxZoomValueDidChange during tear-down.
  commandObservations_.clear();
  closeMenuPopovers();
  if (cropViewController_) cropViewController_->setDelegate(nullptr);
  cropViewController_.reset();
  // performEditClick raises the flag when it makes this controller the edit pane's delegate.
  // Without the flag the delegate is left alone, since it was not set from here.
  if (sideBarController_ && editPaneDelegateSet_) sideBarController_->editController()->setDelegate(nullptr);
  for (const auto& menu : {batchMenu_, sendMenu_})
    if (menu) menu->setDelegate(nullptr);
}

// ---------------------------------------------------------------- actions

bool SCMainWindowController::performAction(const std::string& action, foundation::Object* sender) {
  // Actions are matched by name, and the result says only whether the name was known. A known
  // action returns true even when its command finds nothing to do, for example when a rotation is
  // chosen with no current page.
  if (action == kSCRotateImageAction) {
    rotateImage(sender);
  } else if (action == kSCRotateAllImagesToLeftAction) {
    rotateAllImagesToLeft();
  } else if (action == kSCRotateAllImagesToRightAction) {
    rotateAllImagesToRight();
  } else if (action == kSCDeleteSelectedItemsAction) {
    deleteSelectedItems();
  } else if (action == kSCDeleteAllImagesAction) {
    deleteAllImages();
  } else if (action == kSCSaveAsAction) {
    saveScannedImagesAndPerformBlock(nullptr);
  } else if (action == kSCPrintAction) {
    print(sender);
  } else if (action == kSCZoomInCanvasAction) {
    zoomInCanvas();
  } else if (action == kSCZoomOutCanvasAction) {
    zoomOutCanvas();
  } else if (action == kSCZoomInClickedAction) {
    zoomInClicked();
  } else if (action == kSCZoomOutClickedAction) {
    zoomOutClicked();
  } else if (action == kSCZoomSliderAction) {
    // The slider sends itself as the sender, and its value becomes the canvas's zoom. A sender of
    // another type is ignored, though the action still counts as handled.
    if (auto* slider = dynamic_cast<appkit::Slider*>(sender)) setZoomValue(slider->doubleValue());
  } else if (action == kSCCropMenuItemAction) {
    cropMenuItemClicked();
  } else if (action == kSCAdjustMenuItemAction) {
    adjustMenuItemClicked();
  } else if (action == kSCStraightenMenuItemAction) {
    straightenMenuItemClicked();
  } else if (action == kSCItemInfoMenuItemAction) {
    itemInfoMenuItemClicked();
  } else if (action == kSCAddNewItemAction) {
    addNewItem();
  } else if (action == kSCScanNewItemAction) {
    scanNewItem();
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- rotating

void SCMainWindowController::rotateImage(foundation::Object* sender) {
  // The direction comes from the sender's tag, so a null sender or one that is not a menu item
  // does nothing. Single-page tags need a current page, while the two all-pages tags go to the
  // batch methods, which take the page list themselves.
  auto* item = dynamic_cast<appkit::MenuItem*>(sender);
  if (!item) return;
  auto page = currentDocument();
  switch (item->tag()) {
    case kSCRotateLeftTag:
    case kSCRotateLeftItemTag:
      if (page) rotateItemsLeft({page});
      break;
    case kSCRotateRightTag:
    case kSCRotateRightItemTag:
      if (page) rotateItemsRight({page});
      break;
    case kSCRotateAllLeftTag:
      rotateAllImagesToLeft();
      break;
    case kSCRotateAllRightTag:
      rotateAllImagesToRight();
      break;
    default:
      break;
  }
}

void SCMainWindowController::performRotateClick(const appkit::Event& mouseUp) {
  auto page = currentDocument();
  if (!page) return;
  bool right = rotatesRight();
  // Option reverses the stored direction for this click only. With a stored 0 a plain click turns
  // the page left and an Option click turns it right; the preference itself does not change.
  if (mouseUp.modifierFlags() & appkit::kEventModifierOption) right = !right;
  if (right)
    rotateItemsRight({page});
  else
    rotateItemsLeft({page});
}

void SCMainWindowController::rotateItemsLeft(const std::vector<std::shared_ptr<SCScanDocument>>& pages) {
  // A left turn is a positive angle: a page at 0 goes to 90 here and to -90 in rotateItemsRight.
  // The undo name is set once after the loop, so a batch of pages carries one name.
  rotateItems(pages, 90.0);
  if (auto undo = window_->undoManager()) undo->setActionName(text("ROTATE_LEFT"));
}

void SCMainWindowController::rotateItemsRight(const std::vector<std::shared_ptr<SCScanDocument>>& pages) {
  rotateItems(pages, -90.0);
  if (auto undo = window_->undoManager()) undo->setActionName(text("ROTATE_RIGHT"));
}

void SCMainWindowController::rotateItems(const std::vector<std::shared_ptr<SCScanDocument>>& pages, double degree) {
  setDocumentEdited(true);
  for (const auto& page : pages) {
    auto geometry = page ? page->geometrySettings() : nullptr;
    // The turn is added to the page's present angle and the sum is passed on unreduced, so a left
    // turn from 270 hands over 360. A null page, or one without geometry or bounds, is skipped and
    // the rest still turn.
    if (auto bounds = geometry ? geometry->bounds() : nullptr) bounds->setRotationAngle(bounds->rotationAngle() + degree);
  }
}

void SCMainWindowController::rotateAllImagesToLeft() { rotateItemsLeft(documentManager()->scanDocuments()); }

void SCMainWindowController::rotateAllImagesToRight() { rotateItemsRight(documentManager()->scanDocuments()); }

void SCMainWindowController::setBatchRotatesEnabled(bool enabled) {
  // The flag is kept even when there is no menu yet, because batchMenuPopover and validateMenuItem
  // read it later.
  batchRotatesEnabled_ = enabled;
  if (!batchMenu_) return;
  // Positions 0 and 1 are the two rotate items because batchMenuPopover adds them first. Delete
  // All at position 2 stays enabled, so a change to the order of the items there must be matched
  // here.
  for (std::size_t i = 0; i < 2; ++i)
    if (auto item = batchMenu_->itemAtIndex(i)) item->setEnabled(enabled);
}

void SCMainWindowController::toggleRotateImage() {
  if (!layout_.rotateButton || !layout_.rotateButton->isEnabled()) return;
  // The button gets the picture and tooltip of the direction opposite to the stored one, which is
  // the turn performRotateClick makes while Option is held. A missing or disabled button is left
  // as it is.
  const bool right = rotatesRight();
  rotateButtonImageName_ = right ? "BB_Rotate_L" : "BB_Rotate_R";
  setRotateButtonTooltip(text(right ? "TOOLTIP_ROTATE_L" : "TOOLTIP_ROTATE_R"));
  layout_.setButtonImageName(*layout_.rotateButton, rotateButtonImageName_);
}

// ---------------------------------------------------------------- deleting

void SCMainWindowController::beginDeleteSheet(const std::string& messageKey, SCDeleteContext context) {
  // The sheet answers later, so this returns before anything is deleted. The message key is looked
  // up in the localized strings, and the context decides in sheetDidEndDelete whether one page or
  // all of them go.
  auto alert = appkit::Alert::alertWithMessageText(text(messageKey), text("DELETE_OK_BUTTON_TITLE"), "",
                                                   text("CRASH_CANCEL_BUTTON_TITLE"), text("DELETE_SCAN_TEXT"));
  // The handler holds the controller weakly, so an open sheet does not keep it alive, and does
  // nothing if the controller has gone. The context is captured by value because the caller has
  // returned by the time an answer comes.
  alert->beginSheetModalForWindow(
      window_, [weak = std::weak_ptr<SCMainWindowController>(self()), context](appkit::ModalResponse code) {
        if (auto strong = weak.lock()) strong->sheetDidEndDelete(code, context);
      });
}

void SCMainWindowController::deleteSelectedItems() { beginDeleteSheet("DELETE_SCAN_ITEM_TITLE", SCDeleteContext::CurrentPage); }

void SCMainWindowController::deleteAllImages() { beginDeleteSheet("DELETE_SCAN_TITLE", SCDeleteContext::AllPages); }

void SCMainWindowController::sheetDidEndDelete(appkit::ModalResponse returnCode, SCDeleteContext context) {
  // The sheet is taken off the window whatever the answer was, before the code is tested, so
  // cancelling dismisses it too. Only the default button goes on to delete.
  if (auto sheet = window_->attachedSheet()) sheet->orderOut();
  if (returnCode != appkit::kAlertDefaultReturn) return;
  auto manager = documentManager();
  if (context == SCDeleteContext::AllPages) {
    // The list is copied into a local first, so the pages to delete stay fixed while the manager
    // removes them from its own list.
    auto pages = manager->scanDocuments();
    manager->deleteDocuments(pages);
  } else if (auto page = currentDocument()) {
    manager->deleteDocuments({page});
  }
}

void SCMainWindowController::performRemoveClick(const appkit::Event& mouseUp) {
  // Option turns the click into deleting every page. Both branches open a confirming sheet, so
  // nothing is removed by the click itself.
  if (mouseUp.modifierFlags() & appkit::kEventModifierOption) {
    deleteAllImages();
    deleteButtonTitle_ = text("BUTTON_DELETE");
  } else {
    deleteSelectedItems();
  }
}

void SCMainWindowController::windowWillBeginSheet(const foundation::Notification&) {
  deleteButtonTitle_ = text("BUTTON_DELETE");
}

void SCMainWindowController::windowWillEnterFullScreen(const foundation::Notification&) {
  if (layout_.canvasView) layout_.canvasView->refreshImage();
}

// ---------------------------------------------------------------- zooming

double SCMainWindowController::maxZoomValue() const {
  // While a crop controller exists it sets the limit; otherwise the limit is 2.0. Code that
  // replaces cropViewController_ must therefore call maxZoomValueDidChange afterwards, as
  // setIsCorppingOn does.
  return cropViewController_ ? cropViewController_->maxViewScalingFactor() : kDefaultMaxZoom;
}

void SCMainWindowController::setZoomValue(double zoom) {
  if (layout_.canvasView) layout_.canvasView->setZoomValue(zoom);
}

// The slider shows the canvas's zoom.
void SCMainWindowController::zoomValueDidChange() {
  if (layout_.zoomSlider && layout_.canvasView) layout_.zoomSlider->setDoubleValue(layout_.canvasView->zoomValue());
}

// The slider's range follows the largest zoom; a zoom beyond it comes down.
void SCMainWindowController::maxZoomValueDidChange() {
  // The largest zoom is computed rather than stored and has already changed when this runs, so the
  // pair of calls only tells key-value observers to read it again.
  willChangeValueForKey("maxZoomValue");
  didChangeValueForKey("maxZoomValue");
  const double max = maxZoomValue();
  if (layout_.zoomSlider) layout_.zoomSlider->setMaxValue(max);
  // If the canvas stands at 2.0 and the limit falls to 1.5, the canvas is brought to 1.5, and the
  // slider is then set from the canvas. A zoom already within the limit is kept.
  if (layout_.canvasView && layout_.canvasView->zoomValue() > max) setZoomValue(max);
  zoomValueDidChange();
}

void SCMainWindowController::zoomInCanvas() {
  if (!layout_.canvasView || !layout_.zoomSlider) return;
  // Each menu step adds 0.4 and stops at the slider's maximum: with a limit of 2.0, a zoom of 1.4
  // goes to about 1.8, and the next step would pass the limit and so lands on 2.0.
  const double zoom = layout_.canvasView->zoomValue() + kMenuZoomStep;
  const double max = layout_.zoomSlider->maxValue();
  setZoomValue(zoom < max ? zoom : max);
}

void SCMainWindowController::zoomOutCanvas() {
  if (!layout_.canvasView || !layout_.zoomSlider) return;
  // This mirrors zoomInCanvas at the lower end: a step that would fall to or below the slider's
  // minimum sets exactly that minimum, so the zoom cannot step past it.
  const double zoom = layout_.canvasView->zoomValue() - kMenuZoomStep;
  const double min = layout_.zoomSlider->minValue();
  setZoomValue(zoom > min ? zoom : min);
}

void SCMainWindowController::zoomInClicked() {
  if (!layout_.canvasView || !layout_.zoomSlider) return;
  // Unlike the menu command, the button goes straight to the slider's maximum in one click, and
  // does nothing when the canvas is already there.
  const double max = layout_.zoomSlider->maxValue();
  if (layout_.canvasView->zoomValue() < max) setZoomValue(max);
}

double SCMainWindowController::viewScaleFactorForCropViewController(SCCropViewController&) {
  return layout_.canvasView ? layout_.canvasView->zoomValue() : 1.0;
}

void SCMainWindowController::cropViewController(SCCropViewController& controller, double factor,
                                                foundation::Point scalePoint) {
  if (!layout_.canvasView) return;
  // The factor multiplies the present zoom rather than replacing it, so 1.5 at a zoom of 1.2 asks
  // for 1.8. The visible rectangle is read after this, because the scroll position below depends
  // on what shows at the new scale.
  setZoomValue(layout_.canvasView->zoomValue() * factor);
  auto view = controller.view();
  const foundation::Rect visible = view ? view->visibleRect() : foundation::Rect();
  // The scaled point ends up in the middle of what shows.
  if (auto clip = layout_.canvasContainerView ? layout_.canvasContainerView->contentView() : nullptr)
    clip->scrollToPoint(foundation::Point{scalePoint.x * factor - visible.width() * 0.5,
                                          scalePoint.y * factor - visible.height() * 0.5});
}

// ---------------------------------------------------------------- popover menus

std::shared_ptr<appkit::Popover> SCMainWindowController::newPopoverWithController(const std::shared_ptr<SCMenu>& menu) {
  auto popover = std::make_shared<appkit::Popover>();
  if (menu) menu->view()->layoutSubtreeIfNeeded();
  popover->setContentViewController(menu);
  popover->setAppearance(appkit::PopoverAppearance::HUD);
  // A transient popover closes itself when the user clicks elsewhere, without any call from this
  // class. That is why the two menus reset their button's background in a close handler.
  popover->setBehavior(appkit::PopoverBehavior::Transient);
  return popover;
}

std::shared_ptr<appkit::Popover> SCMainWindowController::batchMenuPopover() {
  // The menu and its popover are built on first use and then kept, so the same popover is reused
  // on later clicks. The menu items send their actions back to this controller, where
  // performAction carries them out.
  if (!batchMenuPopover_) {
    auto me = self();
    batchMenu_ = SCMenu::menuWithTitle(text("APPLY_TO_ALL_ITEMS"));
    batchMenu_->addItem(SCMenuItem::menuItemWithTitle(text("ROTATE_ALL_LEFT"), appkit::Image::imageNamed("BM_Rotate_L"),
                                                      me, kSCRotateAllImagesToLeftAction));
    batchMenu_->addItem(SCMenuItem::menuItemWithTitle(text("ROTATE_ALL_RIGHT"), appkit::Image::imageNamed("BM_Rotate_R"),
                                                      me, kSCRotateAllImagesToRightAction));
    batchMenu_->addItem(SCMenuItem::menuItemWithTitle(text("DELETE_ALL"), appkit::Image::imageNamed("BM_Trash"), me,
                                                      kSCDeleteAllImagesAction));
    batchMenu_->setDelegate(me);
    batchMenuPopover_ = newPopoverWithController(batchMenu_);
    batchMenuPopover_->setOnClose([weak = std::weak_ptr<SCButtonView>(layout_.batchButton)] {
      if (auto button = weak.lock()) button->disableBackground();
    });
    // Cropping, straightening or an expanded adjust panel may have switched the batch rotations
    // off before this menu existed, so the remembered state is applied to the new items.
    setBatchRotatesEnabled(batchRotatesEnabled_);
  }
  return batchMenuPopover_;
}

std::shared_ptr<appkit::Popover> SCMainWindowController::sendMenuPopover() {
  if (!sendMenuPopover_) {
    auto me = self();
    sendMenu_ = SCMenu::menuWithTitle(text("SEND_SCANNED_ITEMS_TO"));
    sendMenu_->addItem(
        SCMenuItem::menuItemWithTitle(text("SEND_TO_FOLDER"), appkit::Image::imageNamed("SM_Finder"), me, kSCSaveAsAction));
    sendMenu_->addItem(
        SCMenuItem::menuItemWithTitle(text("SEND_TO_PRINTER"), appkit::Image::imageNamed("SM_Print"), me, kSCPrintAction));
    sendMenu_->setDelegate(me);
    sendMenuPopover_ = newPopoverWithController(sendMenu_);
    sendMenuPopover_->setOnClose([weak = std::weak_ptr<SCButtonView>(layout_.sendButton)] {
      if (auto button = weak.lock()) button->disableBackground();
    });
  }
  return sendMenuPopover_;
}

void SCMainWindowController::togglePopover(const std::shared_ptr<appkit::Popover>& popover,
                                           const std::shared_ptr<appkit::View>& view) {
  if (!popover || !view) return;
  // The same call opens and closes, so a second click on the footer button hides its menu. Without
  // a popover or an anchor view nothing happens.
  if (popover->isShown())
    popover->close();
  else
    popover->showRelativeToRect(view->bounds(), view, appkit::RectEdge::MaxY);
}

void SCMainWindowController::performBatchClick(SCButtonView&) { togglePopover(batchMenuPopover(), layout_.batchButton); }

void SCMainWindowController::performSendClick() { togglePopover(sendMenuPopover(), layout_.sendButton); }

void SCMainWindowController::menuDidSelectItem(SCMenu&, SCMenuItem&) { closeMenuPopovers(); }

void SCMainWindowController::closeMenuPopovers() {
  // The members are read directly, since going through batchMenuPopover or sendMenuPopover would
  // build menus only to find them closed. Popovers that were never opened are null and skipped.
  for (const auto& popover : {batchMenuPopover_, sendMenuPopover_})
    if (popover && popover->isShown()) popover->close();
}

bool SCMainWindowController::isAttachedWindowVisible() const {
  return (batchMenuPopover_ && batchMenuPopover_->isShown()) || (sendMenuPopover_ && sendMenuPopover_->isShown());
}

void SCMainWindowController::setButtonsBackgroundOff(std::initializer_list<SCButtonView*> buttons) {
  // Null buttons are accepted, so callers can pass the layout's pointers unchecked, and only a
  // button whose state is on is touched.
  for (auto* button : buttons)
    if (button && button->state()) button->disableBackground();
}

bool SCMainWindowController::hidePreviousOpenedView() {
  // One call closes at most one thing and returns true if it did: first the batch menu, then the
  // send menu, then the side bar. With both a menu and a pane open, the pane therefore needs a
  // second call.
  if (batchMenuPopover_ && batchMenuPopover_->isShown()) {
    batchMenuPopover_->close();
    setButtonsBackgroundOff({layout_.batchButton.get()});
    return true;
  }
  if (sendMenuPopover_ && sendMenuPopover_->isShown()) {
    sendMenuPopover_->close();
    setButtonsBackgroundOff({layout_.sendButton.get()});
    return true;
  }
  auto sideBar = sideBarController();
  if (!sideBar) return false;
  // State 2 is the info pane, 1 the edit pane and 0 a closed side bar. performInfoClick and
  // performEditClick toggle their pane, so calling them while it shows hides it.
  if (sideBar->sideBarState() == 2) {
    performInfoClick();
    setButtonsBackgroundOff({layout_.infoButton.get()});
    return true;
  }
  if (sideBar->sideBarState() == 1) {
    // In the edit pane an expanded section folds first and the pane stays open; only a call that
    // finds no section expanded closes the pane itself.
    if (sideBar->editController()->isAnyEditViewExpanded()) {
      sideBar->editController()->collapseAnyExpandedSubView();
    } else {
      performEditClick();
      setButtonsBackgroundOff({layout_.editButton.get()});
    }
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- side bar and background

std::shared_ptr<SCRightSideBarPaneController> SCMainWindowController::sideBarController() {
  // The side bar is created on first request and needs both its container and its width
  // constraint. Until both exist the result is null, so callers have to test it.
  if (!sideBarController_ && layout_.sideBarContainer && layout_.sideBarWidthConstraint)
    sideBarController_ =
        std::make_shared<SCRightSideBarPaneController>(layout_.sideBarContainer, layout_.sideBarWidthConstraint);
  return sideBarController_;
}

std::shared_ptr<SCImageProperties> SCMainWindowController::currentDocumentEditedProperties() const {
  auto page = currentDocument();
  auto original = page && page->originalImage() ? page->originalImage()->properties() : nullptr;
  if (!original) return nullptr;
  // Colour adjustments are applied first and the crop second, so the info pane describes the page
  // as edited. If the colour step yields nothing, the original properties go on to the crop, and a
  // page without an original image gives null.
  auto colored = original->propertiesByApplyingColorAdjustments(page->colorAdjustmentSettings());
  if (!colored) colored = original;
  auto geometry = page->geometrySettings();
  return colored->propertiesByCroppingToRect(geometry ? geometry->cropRect() : foundation::Rect());
}

void SCMainWindowController::performEditClick() {
  auto sideBar = sideBarController();
  if (!sideBar) return;
  // The panels follow the page list from the first time they show.
  if (!cropSettingsController_) {
    cropSettingsController_ = SCCropSettingsController::defaultController();
    cropSettingsController_->setDocumentManager(documentManager());
  }
  if (!straightenController_) {
    straightenController_ = SCStraightenController::defaultStraightenController();
    straightenController_->setDocumentManager(documentManager());
  }
  if (!colorAdjustController_) colorAdjustController_ = SCColorAdjustmentController::defaultColorAdjustController();
  // The panel is created once but takes the current page's settings on every click, because
  // another page may have become current since the pane was last shown.
  if (auto page = currentDocument()) colorAdjustController_->setImageAttributes(page->colorAdjustmentSettings());
  auto edit = sideBar->editController();
  edit->collapseAnyExpandedSubView();
  sideBar->toggleEditPane();
  edit->setDelegate(self());
  editPaneDelegateSet_ = true;
  setButtonsBackgroundOff({layout_.rotateButton.get(), layout_.infoButton.get(), layout_.sendButton.get()});
  // The background follows the side bar's state, so it is updated after the pane has been toggled;
  // before that it would be chosen for the old state.
  updateBackgroundColor();
  if (layout_.canvasView) layout_.canvasView->refreshImage();
}

void SCMainWindowController::performInfoClick() {
  auto sideBar = sideBarController();
  if (!sideBar) return;
  sideBar->editController()->collapseAnyExpandedSubView();
  if (currentDocument()) sideBar->infoController()->setImageProperties(currentDocumentEditedProperties());
  sideBar->toggleInfoPane();
  setButtonsBackgroundOff({layout_.rotateButton.get(), layout_.editButton.get(), layout_.sendButton.get()});
  updateBackgroundColor();
  if (layout_.canvasView) layout_.canvasView->refreshImage();
}

void SCMainWindowController::hideSidebarPanel() {
  // The member is tested instead of calling sideBarController, so hiding does not create a side
  // bar just to find it closed.
  if (!sideBarController_) return;
  if (sideBarController_->sideBarState() == 2) {
    performInfoClick();
    setButtonsBackgroundOff({layout_.infoButton.get()});
  } else if (sideBarController_->sideBarState() == 1) {
    performEditClick();
    setButtonsBackgroundOff({layout_.editButton.get()});
  }
}

void SCMainWindowController::showEditPanel() {
  auto sideBar = sideBarController();
  // performEditClick is a toggle, so an edit pane that already shows must return here or it would
  // be closed. From a closed side bar or the info pane it goes on and the edit button is lit.
  if (!sideBar || sideBar->sideBarState() == 1) return;
  performEditClick();
  if (layout_.editButton && !layout_.editButton->state()) layout_.editButton->enableBackground();
}

void SCMainWindowController::cropMenuItemClicked() {
  // When this has to open the pane, performEditClick folds the sections first, so the flip below
  // expands the crop section. With the pane already open, choosing the command again folds it.
  showEditPanel();
  if (auto box = sideBarController_ ? sideBarController_->editController()->cropView() : nullptr)
    box->setExpanded(!box->isExpanded());
}

void SCMainWindowController::adjustMenuItemClicked() {
  showEditPanel();
  if (auto box = sideBarController_ ? sideBarController_->editController()->adjustView() : nullptr)
    box->setExpanded(!box->isExpanded());
}

void SCMainWindowController::straightenMenuItemClicked() {
  showEditPanel();
  if (auto box = sideBarController_ ? sideBarController_->editController()->straightenView() : nullptr)
    box->setExpanded(!box->isExpanded());
}

void SCMainWindowController::itemInfoMenuItemClicked() {
  auto sideBar = sideBarController();
  if (!sideBar) return;
  if (auto& button = layout_.infoButton) {
    // The button is set before performInfoClick toggles the pane, so the state read here is the
    // old one: 2 means the pane is about to close and the background goes off, any other state
    // means it is about to show.
    if (sideBar->sideBarState() == 2) {
      if (button->state()) button->disableBackground();
    } else if (!button->state()) {
      button->enableBackground();
    }
  }
  performInfoClick();
}

void SCMainWindowController::changeBackgroundColor(double factor) {
  // While a pane is open the canvas stays black, so a new grey is ignored until the side bar
  // closes and updateBackgroundColor applies the stored factor.
  if (sideBarController_ && sideBarController_->sideBarState() != 0) return;
  const appkit::Color grey = SCCanvasBackgroundColor(factor);
  if (layout_.assistingView) layout_.assistingView->setBackgroundColor(grey);
  if (layout_.canvasContainerView) {
    layout_.canvasContainerView->setBackgroundColor(grey);
    layout_.canvasContainerView->setNeedsDisplay(true);
  }
}

void SCMainWindowController::updateBackgroundColor() {
  if (!sideBarController_ || sideBarController_->sideBarState() == 0) {
    changeBackgroundColor(foundation::UserDefaults::standard().doubleForKey(kCanvasBackgroundColorFactorKey));
    return;
  }
  const appkit::Color black = appkit::Color::colorWithCalibratedWhite(0, 1);
  if (layout_.assistingView) layout_.assistingView->setBackgroundColor(black);
  if (layout_.canvasContainerView) {
    layout_.canvasContainerView->setBackgroundColor(black);
    layout_.canvasContainerView->setNeedsDisplay(true);
  }
}

// ---------------------------------------------------------------- edit modes

void SCMainWindowController::resetImageEditing() {
  // The flag is on here, so toggling can only leave crop mode, and that branch does not call back
  // into this method. toggleCropping can therefore call resetImageEditing on its way in without
  // recursion.
  if (isCorppingOn_) processCropOperation();
  if (isStraightenModeActive_) exitStraightenMode();
}

void SCMainWindowController::setIsCorppingOn(bool on) {
  isCorppingOn_ = on;
  auto page = currentDocument();
  if (layout_.canvasView)
    layout_.canvasView->setDrawer(SCImageDrawer::drawerForDocument(page, on ? kCropDrawerMode : kNormalDrawerMode));
  std::shared_ptr<SCCropViewController> controller;
  if (on) {
    if (!cropSettingsController_) {
      cropSettingsController_ = SCCropSettingsController::defaultController();
      cropSettingsController_->setDocumentManager(documentManager());
    }
    // A crop controller needs both a page and a canvas. Without them the flag is still on but the
    // controller stays null, and the largest zoom falls back to 2.0.
    if (page && layout_.canvasView)
      controller = SCCropViewController::initWithCropViewContainer(layout_.canvasView, page->geometrySettings(),
                                                                   kCropAreaBorderThickness, self());
  } else if (cropViewController_) {
    cropViewController_->setDelegate(nullptr);
  }
  // The old observation belongs to the controller being replaced, so it is dropped before the new
  // one is stored and observed.
  commandObservations_.clear();
  cropViewController_ = controller;
  if (cropViewController_)
    commandObservations_.push_back(cropViewController_->observe(
        "maxViewScalingFactor", foundation::ObservingOptions::None,
        [weak = std::weak_ptr<SCMainWindowController>(self())](const foundation::KeyValueChange&) {
          if (auto strong = weak.lock()) strong->maxZoomValueDidChange();
        }));
  // This runs after the swap because maxZoomValue asks the current controller. On entering, the
  // slider takes the crop limit; on leaving, it returns to 2.0 and a larger canvas zoom is reduced
  // to that.
  maxZoomValueDidChange();
  setBatchRotatesEnabled(!on);
}

void SCMainWindowController::toggleCropping() {
  auto manager = documentManager();
  if (isCorppingOn_) {
    setIsCorppingOn(false);
    // The crop edits of the session become undo steps.
    manager->completeAllTemporaryUndoSessions();
    return;
  }
  // Cropping is off at this point, so this call ends only a straighten session, and two edit modes
  // do not run together. The zoom is reset before the crop controller is created on the canvas.
  resetImageEditing();
  resetZoom();
  setIsCorppingOn(true);
  if (auto page = currentDocument())
    if (auto geometry = page->geometrySettings()) manager->startTemporaryUndoSessionForCurrentDocumentSettings(*geometry);
}

void SCMainWindowController::processCropOperation() {
  toggleCropping();
  requestPreviewImageUpdate();
}

void SCMainWindowController::processStaightenOperation() {
  if (isStraightenModeActive_) {
    exitStraightenMode();
    return;
  }
  resetImageEditing();
  if (!straightenController_) {
    // performEditClick may have fetched the controller already; whichever comes first also gives
    // it the page list.
    straightenController_ = SCStraightenController::defaultStraightenController();
    straightenController_->setDocumentManager(documentManager());
  }
  doInitialStraightenSettings();
}

void SCMainWindowController::doInitialStraightenSettings() {
  // The flag changes before updateCanvas so that the canvas is refreshed in the new mode. The
  // method can run again while the mode is on, which is how a newly current page is taken up.
  isStraightenModeActive_ = true;
  setBatchRotatesEnabled(false);
  updateCanvas();
}

void SCMainWindowController::exitStraightenMode() {
  isStraightenModeActive_ = false;
  setBatchRotatesEnabled(true);
  updateCanvas();
}

void SCMainWindowController::processAdjustOperation() {
  if (!colorAdjustController_) colorAdjustController_ = SCColorAdjustmentController::defaultColorAdjustController();
  const auto& box = colorAdjustController_->adjustView();
  const bool expanded = box && box->isExpanded();
  if (expanded) {
    resetImageEditing();
    if (auto page = currentDocument()) {
      colorAdjustController_->setImageAttributes(page->colorAdjustmentSettings());
      auto properties = page->originalImage() ? page->originalImage()->properties() : nullptr;
      // The auxiliary view is hidden for a page whose colour model is Gray. A page without image
      // properties does not count as grey, so the view shows.
      const bool grey = properties && properties->colorModel() == kGrayColorModel;
      box->setShowsAuxiliaryView(!grey, false);
    }
  }
  // This must come last: leaving crop or straighten mode above switches the batch rotations back
  // on, and an expanded adjust panel has to switch them off again.
  setBatchRotatesEnabled(!expanded);
}

// What the edit modes, the panels and the info pane do when another page
// becomes current.
void SCMainWindowController::currentPageDidChangeForEditing() {
  auto page = currentDocument();
  if (page) {
    processAdjustOperation();
    if (sideBarController_) sideBarController_->infoController()->setImageProperties(currentDocumentEditedProperties());
    requestPreviewImageUpdate();
  } else {
    resetZoom();
    if (colorAdjustController_ && colorAdjustController_->adjustView() &&
        colorAdjustController_->adjustView()->isExpanded())
      colorAdjustController_->adjustView()->setExpanded(false, false);
  }
  const bool empty = documentManager()->scanDocuments().empty();
  if (isStraightenModeActive_ && empty) {
    // Nothing to straighten.
  } else if (isStraightenModeActive_) {
    // processAdjustOperation above may have enabled the batch rotations, as it looks only at the
    // adjust panel. Starting the straighten set-up again disables them and refreshes the canvas
    // for the new page.
    doInitialStraightenSettings();
  } else if (isCorppingOn_ && page) {
    // The new page enters crop mode with its own undo session.
    setIsCorppingOn(false);
    toggleCropping();
    updateCanvas();
  } else if (!isScanInProgress_) {
    updateCanvas();
  }
}

// ---------------------------------------------------------------- menu validation

bool SCMainWindowController::validateMenuItem(appkit::MenuItem& item) {
  const std::string& action = item.action();
  auto manager = documentManager();
  const bool hasPages = !manager->scanDocuments().empty();
  const bool hasPage = currentDocument() != nullptr;
  const bool overBanner = currentWorkMode_ == kSCDeviceInteractionMode;
  // The title is set before the early returns below, so it is right even when the item is then
  // disabled, for instance during a scan.
  if (action == kSCAddNewItemAction)
    item.setTitle(text(overBanner && hasPages ? "Return to Current Item" : "Add New Item..."));
  if (isScanInProgress_) return false;
  closeMenuPopovers();
  if (window_->isMiniaturized() || window_->attachedSheet()) return false;
  // With pages present and the device interaction showing, only scanning and the add item, which
  // then serves as the way back to the current item, stay enabled. Undo and the tagged commands
  // are refused here too, before their tags are looked at.
  if (overBanner && hasPages) return action == kSCScanNewItemAction || action == kSCAddNewItemAction;

  auto undo = SCUtilites::sharedUndoManager();
  if (!undo) undo = window_->undoManager();
  // Tags are judged before actions, so an item with one of these tags gets its answer here and its
  // action is not compared below.
  switch (item.tag()) {
    case kSCUndoTag:
      return undo && undo->canUndo() && hasPage;
    case kSCRedoTag:
      return undo && undo->canRedo() && hasPage;
    case kSCRotateLeftItemTag:
    case kSCRotateRightItemTag:
    case kSCCurrentPageCommandTag:
      return hasPage;
    case kSCRotateAllLeftTag:
    case kSCRotateAllRightTag:
      return hasPages;
    default:
      break;
  }
  // The slider's value as single precision, as the slider holds it.
  const double zoom = layout_.zoomSlider ? double(float(layout_.zoomSlider->doubleValue())) : 1.0;
  if (action == kSCAddNewItemAction) return hasPages;
  if (action == kSCScanNewItemAction) return true;
  if (action == kSCRotateAllImagesToRightAction || action == kSCRotateAllImagesToLeftAction)
    return hasPages && batchRotatesEnabled_;
  if (action == kSCDeleteAllImagesAction) return hasPages;
  if (action == kSCItemInfoMenuItemAction) return hasPage;
  if (action == kSCDeleteSelectedItemsAction) return hasPage;
  if (action == kSCPrintAction) return hasPages;
  if (action == kSCSaveAsAction) return hasPages && !isSaving();
  // The step commands go off at the ends of the range: at a zoom equal to the slider's maximum,
  // zooming in is disabled while zooming out stays available. Without a slider or without pages
  // both are disabled.
  if (action == kSCZoomInCanvasAction) return hasPages && layout_.zoomSlider && zoom < layout_.zoomSlider->maxValue();
  if (action == kSCZoomOutCanvasAction) return hasPages && layout_.zoomSlider && zoom > layout_.zoomSlider->minValue();
  if (action == kSCCropMenuItemAction || action == kSCAdjustMenuItemAction || action == kSCStraightenMenuItemAction)
    return hasPage;
  // An action not named above is disabled, so a new menu command needs a line here as well as a
  // branch in performAction.
  return false;
}
