/*
 * Builds the scan banner in code and keeps its text, bar and Stop button in step with a scan. A
 * progress report from the scanner makes the bar determinate; the observer on the bar's own
 * "indeterminate" key then changes the status line and enables Stop, so the progress code never
 * touches the button. The setters that have a control behind them publish the property first and
 * then copy it to the control, if the layout has made one. A press on Stop comes back through
 * performAction, which relabels the banner and leaves the cancelling itself to the delegate.
 */
#include "lumiro/app/SCScanProgressBannerController.h"

#include "appkit/button.h"
#include "appkit/image_view.h"
#include "appkit/text_field.h"
#include "foundation/bundle.h"
#include "lumiro/app/SCProgressIndicator.h"

namespace {

constexpr const char* kCancelScanAction = "cancelScan:";
constexpr double kBannerWidth = 640, kBannerHeight = 81;

std::string text(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

}  // namespace

// Builds the "ScanProgressBanner" view: the scanner's picture at the left,
// the status line over the bar, and the Stop button at the right.
struct SCScanProgressBannerLayout {
  static void build(appkit::ViewController& owner) {
    // The reference cast throws std::bad_cast if this layout is run for a controller of another
    // class.
    auto& banner = dynamic_cast<SCScanProgressBannerController&>(owner);
    using R = foundation::Rect;
    auto view = std::make_shared<appkit::View>(R{{0, 0}, {kBannerWidth, kBannerHeight}});
    // The title and the bar stretch with the banner, while the button keeps its width and lets its
    // left margin grow.
    view->setAutoresizingMask(appkit::kViewWidthSizable);
    banner.imageView_ = std::make_shared<appkit::ImageView>(R{{20, 8}, {64, 64}});
    banner.titleField_ = appkit::TextField::labelWithString(text("Preparing to scan…"));
    banner.titleField_->setFrame(R{{100, 44}, {400, 17}});
    banner.titleField_->setAutoresizingMask(appkit::kViewWidthSizable);
    banner.titleField_->setTextColor(appkit::Color::colorWithCalibratedWhite(0.85, 1));
    banner.indicator_ = std::make_shared<SCProgressIndicator>(R{{100, 22}, {400, 12}});
    banner.indicator_->setAutoresizingMask(appkit::kViewWidthSizable);
    banner.cancelButton_ = std::make_shared<appkit::Button>(R{{520, 25}, {110, 30}});
    banner.cancelButton_->setTitle(SCScanProgressBannerController::cancelButtonTitle());
    banner.cancelButton_->setAutoresizingMask(appkit::kViewMinXMargin);
    // Only the action is set here; awakeFromNib supplies the target.
    banner.cancelButton_->setAction(kCancelScanAction);
    for (const auto& v : std::vector<std::shared_ptr<appkit::View>>{banner.imageView_, banner.titleField_,
                                                                    banner.indicator_, banner.cancelButton_})
      view->addSubview(v);
    owner.setView(view);
  }
};

void SCScanProgressBannerController::registerLayout() {
  appkit::registerViewLayout("ScanProgressBanner", SCScanProgressBannerLayout::build);
}

std::shared_ptr<SCScanProgressBannerController> SCScanProgressBannerController::create() {
  registerLayout();
  // The constructor is private, so std::make_shared cannot reach it. Shared ownership is required,
  // because awakeFromNib calls shared_from_this().
  return std::shared_ptr<SCScanProgressBannerController>(new SCScanProgressBannerController());
}

SCScanProgressBannerController::SCScanProgressBannerController() : appkit::ViewController("ScanProgressBanner") {}

SCScanProgressBannerController::~SCScanProgressBannerController() {
  // The observers capture a plain this. Members are destroyed in reverse order, so indicator_
  // would go before the observation lists; clearing them first keeps a late notification from
  // reaching a half-destroyed banner.
  progressObservations_.clear();
  observations_.clear();
  if (indicator_) indicator_->stopAnimation();
}

void SCScanProgressBannerController::awakeFromNib() {
  cancelButton_->setTarget(shared_from_this());
  setEnableCancelButton(true);
  setCancelButtonClicked(false);
  // The Stop button keeps 20 points from the right edge.
  auto frame = cancelButton_->frame();
  // At the built width this gives 640 - 110 - 20 = 510 in place of the layout's 520, which leaves
  // 10 points at the right.
  frame.origin.x = view()->frame().width() - frame.width() - 20;
  cancelButton_->setFrame(frame);
  setBannerImage(nullptr);
  observations_.push_back(indicator_->observe("indeterminate", foundation::ObservingOptions::Old | foundation::ObservingOptions::New,
                                              [this](const foundation::KeyValueChange&) { indeterminateDidChange(); }));
}

void SCScanProgressBannerController::indeterminateDidChange() {
  // The change to indeterminate is ignored, so "Processing…" survives
  // updateStatusTextForAnalyzing. The clicked flag keeps "Stopping…" and the disabled button when
  // a progress report still arrives after the press.
  if (!indicator_->isIndeterminate() && !cancelButtonClicked_) {
    setScanProgressTitle(text("Scanning…"));
    setEnableCancelButton(true);
  }
}

void SCScanProgressBannerController::startAnimation() {
  setCancelButtonClicked(false);
  setEnableCancelButton(false);
  // The lines below use indicator_ without a null check, so the view has to exist by now.
  loadViewIfNeeded();
  indicator_->setUsesThreadedAnimation(true);
  startProgressAnimation();
  setScanProgressTitle(text("Preparing to scan…"));
}

void SCScanProgressBannerController::startProgressAnimation() { indicator_->startAnimation(); }

void SCScanProgressBannerController::stopAnimation() {
  // The bar is null until the view is loaded, so stopping an unused banner does nothing.
  if (indicator_) indicator_->stopAnimation();
}

void SCScanProgressBannerController::cancelScan() {
  // The banner changes first, so the delegate already finds cancelButtonClicked true and the
  // button disabled. Without a delegate only the banner changes.
  updateStatusTextForCanceling();
  if (delegate_) delegate_->scanProgressWindowControllerDidCancelScan(*this);
}

void SCScanProgressBannerController::updateStatusTextForAnalyzing() {
  setScanProgressTitle(text("Processing…"));
  indicator_->setUsesThreadedAnimation(true);
  // This notifies indeterminateDidChange, which leaves the title alone because the bar is now
  // indeterminate. The view must be loaded before this method is called.
  indicator_->setIndeterminate(true);
  indicator_->startAnimation();
}

void SCScanProgressBannerController::updateStatusTextForCanceling() {
  // The flag is set before the button and the title change, so observers of those two already see
  // the press.
  setCancelButtonClicked(true);
  setEnableCancelButton(false);
  setScanProgressTitle(text("Stopping…"));
}

std::string SCScanProgressBannerController::cancelButtonTitle() { return text("Stop Scanning"); }

void SCScanProgressBannerController::setScanProgressTitle(std::string title) {
  setAutomatically("scanProgressTitle", scanProgressTitle_, std::move(title));
  // The argument was given away on the line above, so the field is filled from the member.
  if (titleField_) titleField_->setStringValue(scanProgressTitle_);
}

void SCScanProgressBannerController::setEnableCancelButton(bool enable) {
  setAutomatically("enableCancelButton", enableCancelButton_, enable);
  if (cancelButton_) cancelButton_->setEnabled(enable);
}

void SCScanProgressBannerController::setCancelButtonClicked(bool clicked) {
  setAutomatically("cancelButtonClicked", cancelButtonClicked_, clicked);
}

void SCScanProgressBannerController::setBannerImage(std::shared_ptr<appkit::Image> image) {
  setAutomatically("bannerImage", bannerImage_, std::move(image));
  if (imageView_) imageView_->setImage(bannerImage_);
}

void SCScanProgressBannerController::setScannerDevice(std::shared_ptr<imagecapture::ScannerDevice> device) {
  setAutomatically("scannerDevice", scannerDevice_, std::move(device));
  // This comes after the property is set, because followProgress reads scannerDevice_.
  followProgress();
}

// The bar shows the scanner's progress: a report makes it determinate (which
// enables Stop unless it was pressed) and sets its value.
void SCScanProgressBannerController::followProgress() {
  // Dropping the old observation first means that a change of scanner never leaves two, and that a
  // null device leaves none.
  progressObservations_.clear();
  if (!scannerDevice_) return;
  auto update = [this] {
    // The unit is looked up on each call, since the device's selected unit can change or be
    // absent.
    auto unit = scannerDevice_ ? scannerDevice_->selectedFunctionalUnit() : nullptr;
    if (!unit || !indicator_) return;
    const double percent = unit->scanProgressPercentDone();
    // At 0 the bar stays indeterminate. A first report of 12 makes it determinate, which runs
    // indeterminateDidChange, and then sets the value to 12.
    if (percent <= 0) return;
    indicator_->setIndeterminate(false);
    indicator_->setDoubleValue(percent);
  };
  progressObservations_.push_back(scannerDevice_->observe("selectedFunctionalUnit.scanProgressPercentDone",
                                                          foundation::ObservingOptions::None,
                                                          [update](const foundation::KeyValueChange&) { update(); }));
}

bool SCScanProgressBannerController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == kCancelScanAction) {
    // The action counts as handled even while Stop is disabled, so it is not passed on to the base
    // class.
    if (enableCancelButton_) cancelScan();
    return true;
  }
  return appkit::ViewController::performAction(action, sender);
}

const foundation::KeyValueClass& SCScanProgressBannerController::keyValueClass() const {
  // Built on the first call and shared by all instances. The key strings have to match those the
  // setters pass to setAutomatically.
  static const auto cls = foundation::KeyValueClass::describe<SCScanProgressBannerController>(
      appkit::ViewController::keyValueClass(), [](auto& c) {
        c.property("scanProgressTitle", &SCScanProgressBannerController::scanProgressTitle);
        c.property("enableCancelButton", &SCScanProgressBannerController::isEnableCancelButton);
        c.property("cancelButtonClicked", &SCScanProgressBannerController::isCancelButtonClicked);
        c.property("scannerDevice", &SCScanProgressBannerController::scannerDevice);
      });
  return cls;
}
