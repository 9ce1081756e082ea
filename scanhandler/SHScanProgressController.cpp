// The progress window of a scan, headless.
#include "scanhandler/SHScanProgressController.h"

#include "appkit/window.h"
#include "foundation/bundle.h"
#include "foundation/run_loop.h"
#include "lumiro/pages/SSLog.h"

namespace {

// Keeps a progress indicator, a status title and a cancel button in step with a scanner through
// key-value observation. Changes of the scanner's percentage or the cancel flag arrive under the
// binding context and are pushed into the indicator. The indicator's own switch to determinate
// arrives under the other context and changes the title to the scanning text. The observers are
// registered once the window has loaded, so startAnimation loads it before touching the indicator.
constexpr const char* kIndicatorContext = "SHScanProgressIndicatorContext";
constexpr const char* kBindingContext = "SHScanProgressBindingContext";
constexpr const char* kPercentKeyPath = "scannerDevice.selectedFunctionalUnit.scanProgressPercentDone";

std::string localized(const char* key) { return foundation::Bundle::mainBundle()->localizedString(key); }

// Runs the function directly when already on the main loop, because queueing it there and waiting
// would make the loop wait for itself.
void onMainWaiting(const std::function<void()>& fn) {
  auto main = foundation::RunLoop::main();
  if (main->isCurrent()) fn();
  else main->performAndWait(fn);
}

}  // namespace

SHScanProgressController::SHScanProgressController() : appkit::WindowController("ScanProgress") {}

std::shared_ptr<SHScanProgressController> SHScanProgressController::create() {
  return std::make_shared<SHScanProgressController>();
}

SHScanProgressController::~SHScanProgressController() {
  // The window shares ownership of the indicator, which may outlive this controller, so the
  // registration must go. The flag limits the removal to a registration that awakeFromNib really
  // made.
  if (indicator_ && observingIndicator_) indicator_->removeObserver(this, "indeterminate", kIndicatorContext);
  removeObserver(this);
}

void SHScanProgressController::loadWindow() {
  auto window = appkit::Window::create(foundation::Rect(0, 0, 360, 96), appkit::kWindowStyleTitled);
  window->setTitle("Scan");
  indicator_ = std::make_shared<appkit::ProgressIndicator>(foundation::Rect(20, 40, 320, 20));
  window->setContentView(indicator_);
  setWindow(window);
}

void SHScanProgressController::windowDidLoad() { awakeFromNib(); }

void SHScanProgressController::awakeFromNib() {
  if (auto w = window()) {
    w->center();
    w->setLevel(appkit::kFloatingWindowLevel);
  }
  setEnableCancelButton(true);
  setCancelButtonClicked(false);
  // The flag keeps a second call from registering the observers twice, which would handle each
  // change twice.
  if (indicator_ && !observingIndicator_) {
    indicator_->addObserver(this, "indeterminate", foundation::ObservingOptions::Old | foundation::ObservingOptions::New,
                            kIndicatorContext);
    observingIndicator_ = true;
    // The nib's bindings: the indicator follows the computed indeterminate
    // state and the unit's percentage.
    addObserver(this, "progressIndicatorIndeterminate", foundation::ObservingOptions::New, kBindingContext);
    addObserver(this, kPercentKeyPath, foundation::ObservingOptions::New, kBindingContext);
  }
}

void SHScanProgressController::observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                                                      const foundation::KeyValueChange& change,
                                                      const foundation::ObservationContext& context) {
  (void)change;
  // The context, not the key path, tells the two groups of observations apart.
  if (context == foundation::ObservationContext(kBindingContext)) {
    if (!indicator_) return;
    if (keyPath == "progressIndicatorIndeterminate") {
      // The state is computed afresh instead of being taken from the change. When the percentage
      // goes from 0 to 5 without a cancel, this sets the indicator to determinate, and that change
      // is what the indicator observation below reacts to.
      indicator_->setIndeterminate(isProgressIndicatorIndeterminate());
    } else {
      auto unit = scannerDevice_ ? scannerDevice_->selectedFunctionalUnit() : nullptr;
      indicator_->setDoubleValue(unit ? unit->scanProgressPercentDone() : 0);
    }
    return;
  }
  if (context != foundation::ObservationContext(kIndicatorContext)) return;
  auto* indicator = dynamic_cast<appkit::ProgressIndicator*>(object);
  // After a cancel the stopping text must stay and the button must remain disabled, so a late
  // switch to determinate is ignored.
  if (!indicator || indicator->isIndeterminate() || isCancelButtonClicked()) return;
  setScanProgressTitle(localized(kSHScanningText));
  setEnableCancelButton(true);
}

void SHScanProgressController::setScannerDevice(std::shared_ptr<imagecapture::ScannerDevice> device) {
  setAutomatically("scannerDevice", scannerDevice_, std::move(device));
}

void SHScanProgressController::setScanProgressTitle(std::string title) {
  // The comparison has to come before the title is moved from below. A repeated title is not
  // logged again.
  if (title != scanProgressTitle_) SSLog(7, "ScanProgress: %@", title);
  setAutomatically("scanProgressTitle", scanProgressTitle_, std::move(title));
}

void SHScanProgressController::setEnableCancelButton(bool enable) {
  setAutomatically("enableCancelButton", enableCancelButton_, enable);
}

void SHScanProgressController::setCancelButtonClicked(bool clicked) {
  setAutomatically("cancelButtonClicked", cancelButtonClicked_, clicked);
}

// Without a selected unit, or at 0 percent, the answer is true. At 40 percent it is false, until a
// cancel makes it true again.
bool SHScanProgressController::isProgressIndicatorIndeterminate() const {
  auto unit = scannerDevice_ ? scannerDevice_->selectedFunctionalUnit() : nullptr;
  if (!unit || unit->scanProgressPercentDone() <= 0) return true;
  return isCancelButtonClicked();
}

bool SHScanProgressController::isWindowVisible() const {
  auto* self = const_cast<SHScanProgressController*>(this);
  // The loaded check comes first, since asking for the window would load it.
  return self->isWindowLoaded() && self->window()->isVisible();
}

void SHScanProgressController::startAnimation() {
  setCancelButtonClicked(false);
  setEnableCancelButton(true);
  // Loading the window creates the indicator, so this has to finish before the next line can
  // configure it.
  onMainWaiting([this] { window(); });
  if (indicator_) indicator_->setUsesThreadedAnimation(true);
  // Started from the main run loop without waiting, as a perform would.
  std::weak_ptr<SHScanProgressController> weak =
      std::static_pointer_cast<SHScanProgressController>(shared_from_this());
  // The block holds only a weak reference: a controller released before the loop gets to it is not
  // kept alive, and nothing is started.
  foundation::RunLoop::main()->perform([weak] {
    if (auto self = weak.lock()) self->startProgressAnimation();
  });
  setScanProgressTitle(localized(kSHPreparingToScanText));
}

void SHScanProgressController::startProgressAnimation() {
  if (indicator_) indicator_->startAnimation();
}

void SHScanProgressController::stopAnimation() {
  if (indicator_) indicator_->stopAnimation();
}

// The display and the cancel flag change before the delegate is told, so the delegate already sees
// the cancelled state. Without a delegate only the display changes.
void SHScanProgressController::cancelScan(const void*) {
  updateStatusTextForCanceling();
  if (auto d = delegate()) d->scanProgressWindowControllerDidCancelScan(*this);
}

void SHScanProgressController::updateStatusTextForAnalyzing() {
  setEnableCancelButton(false);
  setScanProgressTitle(localized(kSHProcessingText));
  if (indicator_) {
    indicator_->setUsesThreadedAnimation(true);
    // Set directly on the indicator, whatever the percentage says. The observer ignores a switch
    // to indeterminate, so the processing text stays.
    indicator_->setIndeterminate(true);
  }
  startProgressAnimation();
}

void SHScanProgressController::updateStatusTextForCanceling() {
  // The flag goes first: it makes the computed state indeterminate and stops the observer from
  // bringing back the scanning text and the enabled button.
  setCancelButtonClicked(true);
  setEnableCancelButton(false);
  setScanProgressTitle(localized(kSHStoppingText));
}

const foundation::KeyValueClass& SHScanProgressController::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SHScanProgressController>(
      foundation::Object::keyValueClass(), [](auto& c) {
        c.property("scannerDevice", &SHScanProgressController::scannerDevice);
        c.property("scanProgressTitle", &SHScanProgressController::scanProgressTitle);
        c.property("enableCancelButton", &SHScanProgressController::isEnableCancelButton);
        c.property("cancelButtonClicked", &SHScanProgressController::isCancelButtonClicked);
        c.property("progressIndicatorIndeterminate", &SHScanProgressController::isProgressIndicatorIndeterminate);
        // Nothing sets the computed property directly. This dependency is what notifies its
        // observers when the cancel flag or the percentage changes; without it the indicator would
        // not follow.
        c.affectedBy("progressIndicatorIndeterminate", {"cancelButtonClicked", kPercentKeyPath});
      });
  return cls;
}
