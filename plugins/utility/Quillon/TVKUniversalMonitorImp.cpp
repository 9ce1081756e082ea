// The universal monitor.
#include "plugins/utility/Quillon/TVKUniversalMonitorImp.h"

#include "foundation/class_registry.h"
#include "utilityhost/TVKDeviceImageTool.h"
#include "utilityhost/TVKNotifications.h"

namespace {

// Runs the two-line status display and passes control between host and polling monitor.
// Initialization creates the polling monitor, start and stop drive it, and its reports come back
// through the host operations. Two separate flags matter: state_ says whether the monitor is
// started, isUIUpdatingStopped_ whether its display is paused. A paused monitor still counts as
// started.
const foundation::ClassRegistration<TVKUniversalMonitorImp> kUniversalMonitorImpClass{
    {.name = "TVKUniversalMonitorImp",
     .superclass = "TVKMonitor",
     .initializers = {{kTVKMonitorInitializer, TVKMonitor::initializerFor<TVKUniversalMonitorImp>()}}}};

}  // namespace

TVKUniversalMonitorImp::TVKUniversalMonitorImp() : TVKUniversalMonitorImp(kMonitorViewLayout) {}

// Lets a derived variant bring its own view layout.
TVKUniversalMonitorImp::TVKUniversalMonitorImp(std::string layoutName) : TVKMonitor(std::move(layoutName)) {}

TVKUniversalMonitorImp::~TVKUniversalMonitorImp() {
  // The polling monitor is stopped while it still exists, then released. In a destructor this call
  // reaches this class's stop, not a derived one.
  stop();
  monitorImplementor_.reset();
  alertWindowController_.reset();
  TVKDeviceImageTool::sharedTool()->cancelRequestForTarget(this);
}

bool TVKUniversalMonitorImp::initWithPrinterConnection(const std::shared_ptr<TVKPrinterConnection>& connection) {
  if (!TVKMonitor::initWithPrinterConnection(connection)) return false;
  // Done here rather than in the constructor, where the virtual call could not reach a derived
  // class's override.
  monitorImplementor_ = newMonitorImplementor();
  state_ = 0;
  return true;
}

std::shared_ptr<TVKMonitorProtocol> TVKUniversalMonitorImp::newMonitorImplementor() { return nullptr; }

void TVKUniversalMonitorImp::viewDidLoad() {
  auto content = outlets_.contentView.lock();
  auto deviceCaption = outlets_.deviceStateCaption.lock();
  auto suppliesCaption = outlets_.suppliesStateCaption.lock();
  auto deviceField = outlets_.deviceStateField.lock();
  auto suppliesField = outlets_.suppliesStateField.lock();
  // If one of these views is missing, nothing is set up and no picture is requested.
  if (!content || !deviceCaption || !suppliesCaption || !deviceField || !suppliesField) return;
  QuillonApplyGradient(*content);
  deviceField->accessibility().roleDescription = "Device State";
  suppliesField->accessibility().roleDescription = "Supplies State";
  // Both lines read as unknown until the first state is reported.
  suppliesField->setStringValue(QuillonLocalizedString("SuppliesStatusUnknown"));
  deviceField->setStringValue(QuillonLocalizedString("DeviceStatusUnknown"));
  const std::string deviceTitle = QuillonLocalizedString("PrinterStatusTitleTextFieldValue");
  QuillonSetCaption(*deviceCaption, deviceTitle);
  // The field carries its caption's text as description, so assistive technology can tell what the
  // bare state refers to.
  deviceField->cell()->accessibility().description = deviceTitle;
  const std::string suppliesTitle = QuillonLocalizedString("SuppliesTitleTextFieldValue");
  QuillonSetCaption(*suppliesCaption, suppliesTitle);
  suppliesField->cell()->accessibility().description = suppliesTitle;
  // Has to precede the placing below, which starts each field from its caption's final width.
  QuillonSizeCaptionsAlike(*deviceCaption, *suppliesCaption);
  QuillonPlaceField(*deviceField, *deviceCaption, *content, 15);
  QuillonPlaceField(*suppliesField, *suppliesCaption, *content, 15);
  deviceCaption->setAlignment(appkit::TextAlignment::Right);
  suppliesCaption->setAlignment(appkit::TextAlignment::Right);
  if (auto picture = outlets_.deviceImageView.lock())
    QuillonShowDevicePicture(*picture, _printerConnection->modelName(), shared_from_this());
}

void TVKUniversalMonitorImp::retrieveIconDidFinish(const std::shared_ptr<appkit::Image>& resultIcon) {
  if (!resultIcon) return;
  // Asks the virtual accessor instead of outlets_, so a variant with another layout gets the
  // picture in its own view.
  if (auto picture = devicePictureView()) picture->setImage(resultIcon);
}

void TVKUniversalMonitorImp::start() {
  // Pausing leaves state_ at 1, so a start during a pause returns here and the pause stays.
  if (state_ == 1) return;
  // Set before the polling monitor starts; a stop called from within that start would otherwise be
  // ignored.
  state_ = 1;
  isUIUpdatingStopped_ = false;
  updateWindowTitle();
  if (monitorImplementor_) monitorImplementor_->start();
}

void TVKUniversalMonitorImp::stop() {
  if (state_ == 0) return;
  if (monitorImplementor_) monitorImplementor_->stop();
  state_ = 0;
}

void TVKUniversalMonitorImp::setDeviceState(const std::string& state) {
  // A state that arrives during a pause is dropped, not kept for later.
  if (isUIUpdatingStopped_) return;
  if (auto field = outlets_.deviceStateField.lock()) textField(*field, state);
}

void TVKUniversalMonitorImp::setSuppliesState(const std::string& state) {
  if (isUIUpdatingStopped_) return;
  if (auto field = outlets_.suppliesStateField.lock()) textField(*field, state);
}

// Has no pause check: the title may change while the lines are held. With neither a window device
// name nor a printer name the title stays as it is.
void TVKUniversalMonitorImp::updateWindowTitle() {
  std::optional<std::string> name = QuillonWindowDeviceName(*this);
  if (!name) name = _printerConnection->printerName();
  if (!name) return;
  QuillonSetHostWindowTitle(*this, *name);
}

std::shared_ptr<TVKUniversalAlertWindowController> TVKUniversalMonitorImp::alertWindowController() const {
  if (isUIUpdatingStopped_) return nullptr;
  return alertWindowController_;
}

void TVKUniversalMonitorImp::postDeviceStatusDidChangeNotificationWithUserInfo(
    const foundation::PropertyDictionary& userInfo) {
  if (isUIUpdatingStopped_) return;
  QuillonPostForHostWindow(*this, kTVKDeviceStatusDidChangeNotification, userInfo);
}

void TVKUniversalMonitorImp::notifyAboutDeviceIsNotReachable() {
  // Stopping first lets observers of the notification find the monitor stopped, so they can start
  // it again. The post itself goes out even during a pause.
  stop();
  QuillonPostForHostWindow(*this, TVKDeviceIsUnreachableNotification);
}

void TVKUniversalMonitorImp::notifyAboutPauseUpdatingUI() {
  // Set before the polling monitor stops, so anything it reports while stopping is already
  // dropped.
  isUIUpdatingStopped_ = true;
  if (monitorImplementor_) monitorImplementor_->stop();
}

void TVKUniversalMonitorImp::notifyAboutContinueUpdatingUI() {
  // Cleared before the polling monitor starts, so states it reports from within its start are
  // shown.
  isUIUpdatingStopped_ = false;
  if (monitorImplementor_) monitorImplementor_->start();
}
