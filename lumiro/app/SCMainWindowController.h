// Lumiro's main window controller: the scanner banner or the pages, the
// footer's enabling, the page list and the current page followed, preview
// sizes for the canvas, vanished page files, the window's close and quit
// sheet, and the scan job flow (one capture controller per job, the progress
// banner, the next-page and duplex questions, the manual-duplex interleave,
// Stop, errors and New Scan).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/image.h"
#include "appkit/menu.h"
#include "appkit/popover.h"
#include "appkit/responder.h"
#include "appkit/split_view.h"
#include "appkit/window.h"
#include "foundation/date.h"
#include "foundation/key_value.h"
#include "foundation/notification_center.h"
#include "foundation/run_loop.h"
#include "lumiro/app/SCButtonView.h"
#include "lumiro/app/SCMenu.h"
#include "lumiro/app/SCMainWindowLayout.h"
#include "lumiro/app/SCScanBannerController.h"
#include "lumiro/app/SCScanProgressBannerController.h"
#include "lumiro/app/SCScanWindowController.h"
#include "lumiro/app/SCUserAssistingView.h"
#include "lumiro/pages/SCCropViewController.h"
#include "lumiro/pages/SCScanDocumentManager.h"
#include "lumiro/pages/SCSideBarEditController.h"
#include "scancapture/SCPScanCaptureController.h"
#include "scancapture/SCPScanUpdatesDelegate.h"

class SCColorAdjustmentController;
class SCCropSettingsController;
class SCImageProperties;
class SCRightSideBarPaneController;
class SCScanTasksEditRequestHandler;
class SCDestinationController;
class SCDestinationControllerDelegate;
class SCStraightenController;
class SCScannedImageListTVController;
namespace appkit {
class PrintOperation;
}

inline constexpr const char* kSCDeviceInteractionMode = "DeviceInteractionMode";
inline constexpr const char* kSCImageInteractionMode = "ImageInteractionMode";

// End-of-job statuses of "Scan_Job_Status" as the job flow reads them.
enum SCScanJobStatus : std::int64_t {
  kSCScanJobStatusFlatbedPage = 3,
  kSCScanJobStatusDone = 4,
  kSCScanJobStatusFirstPassDone = 5,
  kSCScanJobStatusSecondPassDone = 6,
  kSCScanJobStatusStarted = 7,
};

// The largest preview the canvas asks for, in pixels.
inline constexpr double kSCMaxPreviewPixelCount = 7734103.999999999;

// Command tags of menu items and of the rotate control.
enum SCCommandTag : long {
  kSCRotateLeftTag = 6,
  kSCRotateRightTag = 7,
  kSCRotateLeftItemTag = 11,
  kSCRotateRightItemTag = 12,
  kSCCurrentPageCommandTag = 13,
  kSCRotateAllLeftTag = 16,
  kSCRotateAllRightTag = 17,
  kSCUndoTag = 18,
  kSCRedoTag = 19,
};

// The actions the window controller answers (menu items and controls).
inline constexpr const char* kSCRotateImageAction = "rotateImage:";
inline constexpr const char* kSCRotateAllImagesToLeftAction = "rotateAllImagesToLeft:";
inline constexpr const char* kSCRotateAllImagesToRightAction = "rotateAllImagesToRight:";
inline constexpr const char* kSCDeleteSelectedItemsAction = "deleteSelectedItems:";
inline constexpr const char* kSCDeleteAllImagesAction = "deleteAllImages:";
inline constexpr const char* kSCSaveAsAction = "saveAs:";
inline constexpr const char* kSCPrintAction = "print:";
inline constexpr const char* kSCZoomInCanvasAction = "zoomInCanvas:";
inline constexpr const char* kSCZoomOutCanvasAction = "zoomOutCanvas:";
inline constexpr const char* kSCZoomInClickedAction = "zoomInClicked:";
inline constexpr const char* kSCZoomOutClickedAction = "zoomOutClicked:";
inline constexpr const char* kSCZoomSliderAction = "zoomSliderChanged:";
inline constexpr const char* kSCCropMenuItemAction = "cropMenuItemClicked:";
inline constexpr const char* kSCAdjustMenuItemAction = "adjustMenuItemClicked:";
inline constexpr const char* kSCStraightenMenuItemAction = "straightenMenuItemClicked:";
inline constexpr const char* kSCItemInfoMenuItemAction = "itemInfoMenuItemClicked:";
inline constexpr const char* kSCAddNewItemAction = "addNewItem:";
inline constexpr const char* kSCScanNewItemAction = "scanNewItem:";
inline constexpr const char* kSCToggleFullScreenAction = "toggleFullScreen:";

// Which deletion a delete sheet asks about.
enum class SCDeleteContext { CurrentPage, AllPages };

// What the controller reaches outside the window; empty entries are skipped.
struct SCMainWindowNeighbours {
  // The application delegate's handler of scan-task edit requests.
  std::function<std::shared_ptr<SCScanTasksEditRequestHandler>()> scanTasksEditRequestHandler;
  // Asks the application to terminate (the quit sheet's answers).
  std::function<void()> terminate;
  // Closes the Preferences window when it is loaded (the window closes).
  std::function<void()> closePreferencesWindow;
};

// Contract.
// - Main thread only. Create with create(), then awakeFromNib() once the
//   window is built; teardown() (or destruction) ends every observation and
//   detaches the capture controller.
// - Observable: "isScanInProgress", "currentWorkMode", "scanWindowTitle",
//   "currentScanDevice", "deviceSelected", "shouldHideAssistantElements",
//   "maxZoomValue".
// - Saving goes through the destination controller (made on first use):
//   a save that fails keeps the pages, the edited mark and the pending
//   completion unrun (SCMainWindowControllerSaving.cpp).
// - The zoom slider of the layout shows the canvas zoom and sets it; its
//   maximum follows maxZoomValue (a larger zoom comes down to it).
class SCMainWindowController : public SCScanWindowController,
                               public foundation::Object,
                               public foundation::KeyValueObserver,
                               public SCScanBannerControllerDelegate,
                               public SCScanProgressBannerControllerDelegate,
                               public SCScanDocumentManagerDelegate,
                               public SCUserAssistingViewDelegate,
                               public SCButtonViewDelegate,
                               public SCPScanUpdatesDelegate,
                               public appkit::WindowDelegate,
                               public appkit::SplitViewDelegate,
                               public appkit::ActionTarget,
                               public appkit::MenuItemValidator,
                               public SCCropViewControllerDelegate,
                               public SCSideBarEditControllerDelegate,
                               public SCMenuDelegate {
 public:
  static std::shared_ptr<SCMainWindowController> create(std::shared_ptr<appkit::Window> window,
                                                        SCMainWindowLayout layout,
                                                        SCMainWindowNeighbours neighbours = {});
  ~SCMainWindowController() override;
  void awakeFromNib();
  void teardown();

  // ---- SCScanWindowController
  std::shared_ptr<SCScanDocumentManager> documentManager() override;
  void updateWindowMinSize() override;
  void openScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents) override;
  bool canTerminateApplication() override;
  void setIsScanDocSave(bool isScanDocSave) override { isScanDocSave_ = isScanDocSave; }
  void setDocumentEdited(bool edited) override;
  std::shared_ptr<SCPScanDevice> currentScanDevice() override;
  void setCurrentScanDevice(const std::shared_ptr<SCPScanDevice>& device) override;
  bool isScanInProgress() override { return isScanInProgress_; }
  bool scanInProgress() const { return isScanInProgress_; }
  void saveScannedImagesAndPerformBlock(std::function<void()> completion) override;
  void closeMenuPopovers() override;

  // ---- state
  const std::shared_ptr<appkit::Window>& scanWindow() const { return window_; }
  const SCMainWindowLayout& layout() const { return layout_; }
  const std::shared_ptr<SCScanBannerController>& scanBannerController() const { return scanBannerController_; }
  std::shared_ptr<SCScanProgressBannerController> scanProgressWC();
  const std::shared_ptr<SCPScanCaptureController>& scanCaptureController() const { return scanCaptureController_; }
  void setScanCaptureController(const std::shared_ptr<SCPScanCaptureController>& controller);
  const std::string& currentWorkMode() const { return currentWorkMode_; }
  void setCurrentWorkMode(std::string mode);
  bool isDocumentEdited() const;
  bool isScanDocSave() const { return isScanDocSave_; }
  bool quitWithoutSaving() const { return quitWithoutSaving_; }
  void setQuitWithoutSaving(bool quit) { quitWithoutSaving_ = quit; }
  bool isSheetAttached() const;
  std::int64_t scanJobStatus() const { return scanJobStatus_; }
  std::int64_t totalImageCount() const { return totalImageCount_; }
  std::int64_t scanPageCount() const { return scanPageCount_; }
  std::int64_t pageInsertionIndex() const { return pageInsertionIndex_; }
  int scanDocumentList() const { return scanDocumentList_; }
  bool isHandlingScanTaskEditRequest() const { return handlingScanTaskEditRequest_; }
  const std::shared_ptr<appkit::Image>& bannerImage() const { return bannerImage_; }
  bool enableBottomBarButtons() const { return enableBottomBarButtons_; }
  bool shouldEnableAddButton() const { return shouldEnableAddButton_; }
  const appkit::Color& footerTextColor() const { return footerTextColor_; }
  const appkit::Color& addButtonTitleTextColor() const { return addButtonTitleTextColor_; }
  // The footer images' names ("BB_Delete", "BB_Delete_D", ...), in the
  // order add, delete, batch, rotate, edit, info, send.
  std::vector<std::string> footerImageNames() const;
  const std::string& deleteButtonTitle() const { return deleteButtonTitle_; }
  const std::string& deleteButtonTooltip() const { return deleteButtonTooltip_; }
  const std::string& rotateButtonTooltip() const { return rotateButtonTooltip_; }
  // Preferences changed the rotation direction or the canvas grey: the
  // footer's rotate image and tooltip, or the canvas background, follow.
  void updateRotateImage() override;
  void changeBackgroundColor(double factor) override;
  void storeState() override;
  std::string scanWindowTitle() const;
  bool isDeviceSelected() const override;
  bool shouldHideAssistantElements() const;
  foundation::Size maxPossibleVisibleArea() const { return maxPossibleVisibleArea_; }
  std::optional<foundation::Date> lastDocumentInvalidationDate() const { return lastDocumentInvalidationDate_; }

  // ---- work modes and footer
  void setBannerView(const std::shared_ptr<appkit::View>& view);
  void showScanBanner();
  void hideScanBanner();
  void hideBanner();
  void addButtonClicked();
  void updateUIToInitialState();
  void enableFooterButtons();
  void disableFooterButtons();
  void enableAddButton();
  void disableAddButton();
  void turnOnAddButton();
  void turnOffAddButton();
  void resetZoom();

  // ---- pages and canvas
  void updateCanvas();
  void updateThumbnails();
  void requestPreviewImageUpdate();
  void requestPreviewImageUpdateForDocument(const std::shared_ptr<SCScanDocument>& document, bool align);
  // The size requestPreviewImageUpdateForDocument asks the page for.
  foundation::Size previewSizeForDocument(const SCScanDocument& document, bool align) const;
  // The size to ask for a page whose original, current preview and crop have
  // these sizes, on a screen of visibleArea at this zoom: with alignment,
  // the original at the scale that makes the crop (at least 256 preview
  // pixels square) fill the screen; without, the original. At most
  // kSCMaxPreviewPixelCount pixels, same proportions (logged at level 7).
  static foundation::Size previewRequestSize(foundation::Size original, foundation::Size preview,
                                             foundation::Size crop, foundation::Size visibleArea, double zoom,
                                             bool align);
  void setMaxPossibleVisibleArea(foundation::Size size);
  void screenParametersWereChanged();
  void handleDocumentDidBecomeInvalid(const std::shared_ptr<SCScanDocument>& document);
  void showItemDidBecomeInacessibleAlert();
  void updateDocuments();
  void undoOperation();
  // How many preview requests and thumbnail reloads were made (for tests and
  // diagnostics).
  std::size_t previewRequestCount() const { return previewRequests_; }
  std::size_t thumbnailReloadCount() const { return thumbnailReloads_; }

  // ---- job flow
  void cancelScanning();
  void scanNewItem();
  void addNewItem();
  void startNewSession();
  void doneButtonClicked();
  void scanNextItemButtonClicked();
  void handleFlatbedCompletion();
  appkit::ModalResponse displayScanCompletionDialog();
  appkit::ModalResponse displayManualDuplexInstractionsDialog();

  // ---- closing
  void askToSave();

  // ---- page commands, edit modes and menus (SCMainWindowControllerCommands.cpp)
  bool performAction(const std::string& action, foundation::Object* sender) override;
  // Enabling of the menu items sent to the controller, in this order: the
  // add item's title, off during a scan, popovers closed, off while the
  // window is miniaturised or has a sheet, only scan and add over the
  // scanner banner with pages, then by tag and by action.
  bool validateMenuItem(appkit::MenuItem& item) override;
  // Rotating: tags 6/11 the current page left, 7/12 right, 16/17 every
  // page; senders other than menu items and the rotate control are ignored.
  void rotateImage(foundation::Object* sender);
  void rotateItemsLeft(const std::vector<std::shared_ptr<SCScanDocument>>& pages);
  void rotateItemsRight(const std::vector<std::shared_ptr<SCScanDocument>>& pages);
  void rotateItems(const std::vector<std::shared_ptr<SCScanDocument>>& pages, double degree);
  void rotateAllImagesToLeft();
  void rotateAllImagesToRight();
  bool isBatchRotatesEnabled() const { return batchRotatesEnabled_; }
  void setBatchRotatesEnabled(bool enabled);
  // The rotate button shows the opposite direction (Option held).
  void toggleRotateImage();
  const std::string& rotateButtonImageName() const { return rotateButtonImageName_; }
  // Deleting, through a sheet on the window.
  void deleteSelectedItems();
  void deleteAllImages();
  void sheetDidEndDelete(appkit::ModalResponse returnCode, SCDeleteContext context);
  void setDeleteButtonTitle(std::string title) { deleteButtonTitle_ = std::move(title); }
  // The footer buttons show them as their tool tips.
  void setDeleteButtonTooltip(std::string tooltip);
  void setRotateButtonTooltip(std::string tooltip);
  // Zooming: the menu steps by 0.4, the buttons jump to either end.
  void zoomInCanvas();
  void zoomOutCanvas();
  void zoomInClicked();
  void zoomOutClicked() { resetZoom(); }
  // 2.0, or in crop mode the crop view controller's largest zoom.
  double maxZoomValue() const;
  // The popover menus of the footer.
  std::shared_ptr<appkit::Popover> batchMenuPopover();
  std::shared_ptr<appkit::Popover> sendMenuPopover();
  std::shared_ptr<appkit::Popover> newPopoverWithController(const std::shared_ptr<SCMenu>& menu);
  void togglePopover(const std::shared_ptr<appkit::Popover>& popover, const std::shared_ptr<appkit::View>& view);
  bool isAttachedWindowVisible() const;
  // Escape: closes the first of the batch popover, the send popover, the
  // info pane, the edit pane's open section, the edit pane; false when
  // nothing was open.
  bool hidePreviousOpenedView();
  // The side bar and the canvas background.
  void hideSidebarPanel();
  void showEditPanel();
  void cropMenuItemClicked();
  void adjustMenuItemClicked();
  void straightenMenuItemClicked();
  void itemInfoMenuItemClicked();
  void updateBackgroundColor();
  std::shared_ptr<SCRightSideBarPaneController> sideBarController();
  // The current page's original properties with its colour settings and
  // crop applied (none without a current page).
  std::shared_ptr<SCImageProperties> currentDocumentEditedProperties() const;
  // Edit modes.
  void resetImageEditing();
  bool isCorppingOn() const { return isCorppingOn_; }
  void setIsCorppingOn(bool on);
  void toggleCropping();
  bool isStraightenModeActive() const { return isStraightenModeActive_; }
  void doInitialStraightenSettings();
  void exitStraightenMode();
  const std::shared_ptr<SCCropViewController>& cropViewController() const { return cropViewController_; }
  // The delegates' operations.
  void performRotateClick(const appkit::Event& mouseUp) override;
  void performRemoveClick(const appkit::Event& mouseUp) override;
  void performBatchClick(SCButtonView& buttonView) override;
  void performSendClick() override;
  void performEditClick() override;
  void performInfoClick() override;
  void menuDidSelectItem(SCMenu& menu, SCMenuItem& item) override;
  void processAdjustOperation() override;
  void processStaightenOperation() override;
  void processCropOperation() override;
  bool answersScalingRequest() const override { return true; }
  void cropViewController(SCCropViewController& controller, double didRequestViewScalingBy,
                          foundation::Point scalePoint) override;
  bool answersViewScaleFactor() const override { return true; }
  double viewScaleFactorForCropViewController(SCCropViewController& controller) override;
  void windowWillBeginSheet(const foundation::Notification& notification) override;
  // The canvas draws its image again for the new size.
  void windowWillEnterFullScreen(const foundation::Notification& notification) override;

  // ---- delegates
  void scanBannerControllerDidRequestScanFromDevice(SCScanBannerController& banner,
                                                    const std::shared_ptr<SCPScanDevice>& device,
                                                    const std::shared_ptr<SCPScanPreset>& preset) override;
  void scanBannerControllerWillUpdateDevice(SCScanBannerController& banner,
                                            const std::shared_ptr<SCPScanDevice>& device) override;
  void scanBannerControllerDidUpdateDevice(SCScanBannerController& banner, const std::shared_ptr<SCPScanDevice>& device,
                                           const foundation::Error* error) override;
  void scanProgressWindowControllerDidCancelScan(SCScanProgressBannerController& banner) override;
  void documentManager(SCScanDocumentManager& manager, const std::shared_ptr<SCScanDocument>& document) override;
  bool answersDocumentDidBecomeInvalid() const override { return true; }
  bool respondsToSelector(const std::string& selector) const override;
  void performAddClick() override;
  void willBeginScanJob(SCPScanCaptureController& controller) override;
  void scanCaptureControllerDidStartProcessingImage(SCPScanCaptureController& controller) override;
  void didScanImage(SCPScanCaptureController& controller, const foundation::Dictionary& info) override;
  std::optional<bool> scanCaptureControllerShouldStartManualDuplexSecondPassScan(
      SCPScanCaptureController& controller) override;
  void willCancelScan(SCPScanCaptureController& controller) override;
  void didEndScanJob(SCPScanCaptureController& controller, const foundation::Dictionary& info) override;
  void scanCaptureControllerDidCompleteScanWithError(SCPScanCaptureController& controller,
                                                    const foundation::Error* error,
                                                    const foundation::Dictionary& info) override;
  bool windowShouldClose(appkit::Window& window) override;
  void windowWillClose(const foundation::Notification& notification) override;
  void windowDidBecomeKey(const foundation::Notification& notification) override;
  void windowDidResignKey(const foundation::Notification& notification) override;
  void splitViewDidResizeSubviews(appkit::SplitView& splitView) override;
  bool splitViewShouldCollapseSubviewForDoubleClickOnDivider(appkit::SplitView& splitView, appkit::View& subview,
                                                             long dividerIndex) override;
  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;

  const foundation::KeyValueClass& keyValueClass() const override;

  // ---- printing (SCMainWindowControllerPrinting.cpp)
  // Every page in list order, one sheet each, fitted and centred, through the
  // print panel as a sheet on the window; nothing without pages.
  void print(const void* sender = nullptr);
  // The print operation ended: what it made is let go.
  void printOperationDidRun(appkit::PrintOperation& operation, bool success, void* contextInfo);

 private:
  SCMainWindowController(std::shared_ptr<appkit::Window> window, SCMainWindowLayout layout,
                         SCMainWindowNeighbours neighbours);
  std::shared_ptr<SCMainWindowController> self();
  void setScanInProgress(bool inProgress);
  void prepareForScanning();
  void scanFromDevice(const std::shared_ptr<SCPScanDevice>& device, const std::shared_ptr<SCPScanPreset>& preset);
  void initiateScanWithPreset(const std::shared_ptr<SCPScanPreset>& preset,
                              const std::shared_ptr<SCPScanDevice>& device);
  void loadScanProgressWindow();
  void unloadScanProgressWindow();
  void endScanningState();
  void saveWarningSheetDidEnd(appkit::ModalResponse returnCode);
  void terminateWarningSheetDidEnd(appkit::ModalResponse returnCode);
  void currentDocumentDidChange(const foundation::KeyValueChange& change);
  void scanDocumentsDidChange(const foundation::KeyValueChange& change);
  void settingsDidChange(const std::string& keyPath);
  void bannerActiveDidChange();
  void addObserversToScanDocument(const std::shared_ptr<SCScanDocument>& document);
  void removeObserversFromScanDocument(const std::shared_ptr<SCScanDocument>& document);
  void setFooterEnabled(bool enabled);
  void setFooterImageNames(bool enabled);
  void setAddButtonImageName(std::string name);
  void updateAssistingView();
  void updateZoomViewLayout();
  bool isBannerViewShown(const std::shared_ptr<appkit::View>& view) const;
  std::shared_ptr<SCScanDocument> currentDocument() const;
  void announceDerivedKeys(std::initializer_list<const char*> keys);
  // Page commands, edit modes and menus (SCMainWindowControllerCommands.cpp).
  void setUpCommands();
  void tearDownCommands();
  void setZoomValue(double zoom);
  void zoomValueDidChange();
  void maxZoomValueDidChange();
  void beginDeleteSheet(const std::string& messageKey, SCDeleteContext context);
  void setButtonsBackgroundOff(std::initializer_list<SCButtonView*> buttons);
  void currentPageDidChangeForEditing();

  std::shared_ptr<appkit::Window> window_;
  SCMainWindowLayout layout_;
  SCMainWindowNeighbours neighbours_;
  std::shared_ptr<SCScanBannerController> scanBannerController_;
  std::shared_ptr<SCScanDocumentManager> documentManager_;
  std::shared_ptr<SCScanProgressBannerController> scanProgressWC_;
  std::shared_ptr<SCPScanCaptureController> scanCaptureController_;
  std::shared_ptr<SCScanDocument> observedDocument_;
  std::shared_ptr<appkit::Image> bannerImage_;
  std::vector<foundation::KeyValueObservation> observations_;
  std::vector<foundation::ScopedNotificationObserver> notificationObservers_;

  std::string currentWorkMode_;
  bool isScanInProgress_ = false;
  bool isScanDocSave_ = false;
  bool quitWithoutSaving_ = false;
  bool enableBottomBarButtons_ = false;
  bool shouldEnableAddButton_ = false;
  bool handlingScanTaskEditRequest_ = false;
  bool connectingBannerShouldBeHidden_ = false;
  bool flatbedQuestionPending_ = false;  // status 3 came, its question is queued
  bool awake_ = false;
  bool tornDown_ = false;
  std::int64_t scanJobStatus_ = kSCScanJobStatusStarted;
  std::int64_t totalImageCount_ = 0;
  std::int64_t scanPageCount_ = 0;
  std::int64_t pageInsertionIndex_ = 0;
  int scanDocumentList_ = 0;
  std::optional<foundation::Date> lastDocumentInvalidationDate_;
  foundation::Size maxPossibleVisibleArea_;
  foundation::Size storedMinSize_;
  appkit::Color footerTextColor_;
  appkit::Color addButtonTitleTextColor_;
  std::string addButtonImageName_;
  std::vector<std::string> footerImageNames_;
  std::string deleteButtonTitle_, deleteButtonTooltip_, rotateButtonTooltip_;
  double scanPercentageDoneValue_ = 100.0;
  foundation::PerformHandle previewUpdate_, thumbnailReload_, initialState_;
  std::size_t previewRequests_ = 0, thumbnailReloads_ = 0;

  // ---- saving (SCMainWindowControllerSaving.cpp)
 public:
  void saveAs();
  // The destination controller, made on first use with this controller as
  // its delegate.
  const std::shared_ptr<SCDestinationController>& destinationController();
  bool isSaving() const;
  // What the destination controller's delegate answers for this window.
  std::shared_ptr<appkit::Window> documentWindow();
  void destinationControllerWillSave(SCDestinationController& controller);
  void destinationControllerDidSaveWithError(SCDestinationController& controller, const foundation::Error* error);

 private:
  std::shared_ptr<SCDestinationController> destinationController_;
  std::shared_ptr<SCDestinationControllerDelegate> destinationDelegate_;
  std::function<void()> saveCompletionBlock_;


  // Page commands, edit modes and menus.
  bool isCorppingOn_ = false;
  bool isStraightenModeActive_ = false;
  bool batchRotatesEnabled_ = true;
  bool editPaneDelegateSet_ = false;
  std::string rotateButtonImageName_;
  std::shared_ptr<SCCropViewController> cropViewController_;
  std::shared_ptr<SCCropSettingsController> cropSettingsController_;
  std::shared_ptr<SCColorAdjustmentController> colorAdjustController_;
  std::shared_ptr<SCStraightenController> straightenController_;
  std::shared_ptr<SCRightSideBarPaneController> sideBarController_;
  std::shared_ptr<SCMenu> batchMenu_, sendMenu_;
  std::shared_ptr<appkit::Popover> batchMenuPopover_, sendMenuPopover_;
  std::vector<foundation::KeyValueObservation> commandObservations_;
  // ---- the thumbnail list: its data source, its enabling, its reloads
 public:
  const std::shared_ptr<SCScannedImageListTV>& scanThumbnailView() const { return layout_.scanThumbnailView; }
  const std::shared_ptr<SCScannedImageListTVController>& thumbnailListController() const {
    return thumbnailListController_;
  }

 private:
  void setUpThumbnailList();
  void setThumbnailListEnabled(bool enabled);
  void reloadThumbnailList();
  std::shared_ptr<SCScannedImageListTVController> thumbnailListController_;
};
